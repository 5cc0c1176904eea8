#pragma once

// Fonts of the drawn controls. The designs name Windows faces (宋体, 黑体, Arial); each is given
// with fall-backs that exist on a plain Linux desktop and carry the Chinese glyphs.

#include <QFont>

namespace dsptuner {

inline QFont ControlFont(const QStringList& families, double size, bool pixels,
                         int weight = QFont::Normal) {
    QFont font;
    font.setFamilies(families);
    if (pixels) {
        font.setPixelSize(static_cast<int>(size + 0.5));
    } else {
        font.setPointSizeF(size);
    }
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// 宋体: the Chinese text face.
inline QFont SongFont(double size, bool pixels = true) {
    return ControlFont({"SimSun", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "DejaVu Sans"}, size,
                       pixels);
}

// 黑体: the heavy display face.
inline QFont HeiFont(double size, bool pixels = true) {
    return ControlFont({"SimHei", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "DejaVu Sans"}, size,
                       pixels, QFont::Bold);
}

// Arial: numbers and axis labels.
inline QFont ArialFont(double size, bool pixels = false, int weight = QFont::Normal) {
    return ControlFont({"Arial", "Liberation Sans", "DejaVu Sans", "WenQuanYi Micro Hei"}, size,
                       pixels, weight);
}

// Axis labels: Arial where it exists, else a condensed face so "+15dB" fits the 36 px margin.
inline QFont GridFont(double size) {
    return ControlFont({"Arial", "Liberation Sans Narrow", "DejaVu Sans Condensed", "DejaVu Sans"},
                       size, false);
}

}  // namespace dsptuner
