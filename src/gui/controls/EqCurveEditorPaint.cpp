// Painting of the curve editor: the cached grid and its labels, the band and sum curves, the
// markers and their read-outs, and the measurement overlay. State changes and input are in
// EqCurveEditor.cpp; both map through the one EqAxis.

#include "gui/controls/EqCurveEditor.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/model/EqSets.h"
#include "gui/controls/ControlFonts.h"
#include "gui/controls/PaintHelpers.h"

namespace dsptuner {

namespace {

constexpr QRgb kBackground = 0xFF141414;
constexpr QRgb kGridLine = 0xFF404040;
constexpr QRgb kGridText = 0xFF808080;
constexpr QRgb kSumColor = 0xFF00C8FF;

// Both lists hold values in dB or Hz that m_axis maps to pixels at draw time. Each frequency here
// gets a vertical line, but only those in kHzLabels can get a text.
constexpr double kGridDb[] = {-15, -12, -9, -6, -3, -0.0, 3, 6, 9, 12, 15};
constexpr double kGridHz[] = {18,   20,   30,   40,   50,   60,   70,   80,    90,    100,
                              200,  300,  400,  500,  600,  700,  800,  900,   1000,  2000,
                              3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000, 23000};
struct HzLabel {
    double hz;
    const char* text;
};
constexpr HzLabel kHzLabels[] = {{20, "20Hz"},     {50, "50Hz"},    {100, "100Hz"}, {200, "200Hz"},
                                 {500, "500Hz"},   {1000, "1kHz"},  {2000, "2kHz"}, {5000, "5kHz"},
                                 {10000, "10kHz"}, {20000, "20kHz"}};

QColor withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

}  // namespace

// ---- geometry and painting ----------------------------------------------------------------------

void EqCurveEditor::resizeEvent(QResizeEvent*) {
    // The layout comes first because RecomputeBand works with the plot width. Clearing the pixmap
    // makes the next paintEvent rebuild the grid for the new size.
    layoutPlot();
    m_grid = QPixmap();
    for (int i = 0; i < m_count; ++i) {
        RecomputeBand(i);  // the curve's forced centre point depends on the plot width
    }
}

// Draws what does not change with the bands into m_grid, so paintEvent only has to copy it. The
// title is part of the pixmap, so a change of m_set or m_language shows up only once m_grid is
// cleared or its size no longer matches.
void EqCurveEditor::rebuildGrid() {
    const qreal dpr = devicePixelRatioF();
    // The pixmap is allocated in device pixels and then told its ratio, so the drawing below stays
    // in widget coordinates. At a ratio of 1.5 a 400x200 widget gets 600x300 pixels.
    m_grid = QPixmap(size() * dpr);
    m_grid.setDevicePixelRatio(dpr);
    m_grid.fill(QColor::fromRgba(kBackground));
    QPainter p(&m_grid);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF plot = m_axis.plot;

    // Title, right-aligned, its baseline just above the plot.
    p.setFont(SongFont(13));
    p.setPen(QColor(255, 230, 0));
    const QString title = SetTitle(m_set, m_language);
    const QFontMetricsF titleMetrics(p.font());
    // This overload takes the left end of the baseline, so right alignment is done by subtracting
    // the text's advance from the right edge, less 2 px.
    p.drawText(QPointF(plot.right() - 2 - titleMetrics.horizontalAdvance(title), plot.top() - 1),
               title);

    const QFont labelFont = GridFont(8.4);
    p.setFont(labelFont);
    const QFontMetricsF fm(labelFont);
    const QPen gridPen(QColor::fromRgba(kGridLine), 1);
    for (double db : kGridDb) {
        // Rounding and then adding a half centres the one-pixel pen on a pixel row: 57.3 becomes
        // 57.5, which covers row 57.
        const double y = std::round(m_axis.yAtDb(db)) + 0.5;
        p.setPen(gridPen);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        // The zero line carries negative zero, so its label reads "-0dB" like the others' signs.
        const QString text = QString::asprintf("%+-.0fdB", db);
        p.setPen(QColor::fromRgba(kGridText));
        // The box is one font height tall and centred on the line, so the label stays level with
        // it; its right edge ends 3 px before the plot.
        p.drawText(QRectF(0, y - fm.height() / 2, plot.left() - 3, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, text);
    }
    for (double hz : kGridHz) {
        const double x = std::round(m_axis.xAtHz(hz)) + 0.5;
        p.setPen(gridPen);
        p.drawLine(QPointF(x, plot.top() + 1), QPointF(x, plot.bottom()));
    }
    p.setPen(QColor::fromRgba(kGridText));
    // The places are worked out with the metrics of the font set above. A different font here
    // would make the spacing checks wrong.
    for (const auto& [text, rect] : hzLabelPlaces(fm)) {
        p.drawText(rect, Qt::AlignCenter, text);
    }
}

// Places labels greedily: each candidate is centred on its frequency and kept only if it fits the
// widget and clears the labels already accepted. The result is ordered left to right, and fm must
// belong to the font the labels are drawn in.
std::vector<std::pair<QString, QRectF>> EqCurveEditor::hzLabelPlaces(
    const QFontMetricsF& fm) const {
    // A narrow editor has no room for every label: the decades are placed first, the others
    // only where they keep a gap to their neighbours, so no two ever run into each other.
    constexpr double kLabelGap = 6;
    std::vector<std::pair<QString, QRectF>> places;
    const auto place = [&](const HzLabel& label) {
        const double x = m_axis.xAtHz(label.hz);
        const QString text = QString::fromLatin1(label.text);
        const double w = fm.horizontalAdvance(text);
        const double left = x - w / 2;
        const double right = x + w / 2;
        // A label that would cross the widget's edge is dropped, not shifted, since a shifted one
        // would no longer sit under its line. The limit is the widget, not the plot, so a label
        // may overhang the plot.
        if (left < 0 || right > width()) {
            return;
        }
        for (const auto& [other, rect] : places) {
            // Stored rectangles are 2 px wider than their text on both sides, so that padding is
            // taken off before the gap is applied. Text at 100..130 is stored as 98..132, and a
            // new label passes only if it starts at 136 or later or ends at 94 or earlier.
            if (left < rect.right() - 2 + kLabelGap && right > rect.left() + 2 - kLabelGap) {
                return;
            }
        }
        places.emplace_back(text, QRectF(left - 2, m_axis.plot.bottom() + 4, w + 4, fm.height()));
    };
    const auto isDecade = [](const HzLabel& label) {
        return label.hz == 100 || label.hz == 1000 || label.hz == 10000;
    };
    for (const HzLabel& label : kHzLabels) {
        if (isDecade(label)) {
            place(label);
        }
    }
    for (const HzLabel& label : kHzLabels) {
        if (!isDecade(label)) {
            place(label);
        }
    }
    // Placing the decades first leaves the list out of order. The accepted labels do not overlap,
    // so sorting by left edge restores frequency order.
    std::sort(places.begin(), places.end(),
              [](const auto& a, const auto& b) { return a.second.left() < b.second.left(); });
    return places;
}

// Stores marker positions relative to the plot's top left corner; paintMarkers and paintLabels add
// that corner back. Whoever moves the origin must change all three.
void EqCurveEditor::updateMarkers() {
    for (int i = 0; i < m_count; ++i) {
        EqBand& b = at(i);
        b.markerX = m_axis.xAtHz(b.frequencyHz) - m_axis.plot.left();
        b.markerY = m_axis.yAtDb(b.gainDb) - m_axis.plot.top();
    }
}

void EqCurveEditor::paintEvent(QPaintEvent*) {
    // Comparing sizes in device pixels also catches a change of pixel ratio, such as a move to
    // another screen. rebuildGrid sizes the pixmap with the same expression, so the rounding
    // agrees and the grid is not rebuilt on every paint.
    if (m_grid.isNull() || m_grid.size() != size() * devicePixelRatioF()) {
        rebuildGrid();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_grid);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Must run before paintMarkers and paintLabels, which read markerX and markerY; refreshing
    // them on each paint keeps them in step with the bands and the axis.
    updateMarkers();

    const QRectF plot = m_axis.plot;
    // Pixels per curve point: with 512 points, a plot 1024 px wide gives a step of 2 px.
    const double step = plot.width() / eqmath::kCurvePoints;

    p.save();
    // The clip reaches one pixel past the right and bottom edges, so a stroke lying on those edges
    // is not cut away.
    p.setClipRect(plot.adjusted(0, 0, 1, 1));
    if (validBand(m_selected)) {
        const EqBand& b = band(m_selected);
        // A copy, because the linked bands are added to it and the band's own curve must stay as
        // it is. Responses in dB add up for filters in series: +3 dB and -1 dB at one point give
        // +2 dB. Links with an invalid index or type 0 are skipped.
        eqmath::BandCurve area = b.curve;
        for (int i = 0; i < b.linkCount; ++i) {
            if (validBand(b.links[i]) && band(b.links[i]).type != 0) {
                const EqBand& link = band(b.links[i]);
                for (int k = 0; k < eqmath::kCurvePoints; ++k) {
                    area[k] += link.curve[k];
                }
            }
        }
        // Deep stop bands lie far below the plot; holding them just under its edge keeps the
        // spline's tangents (and the fill) sane without changing anything visible.
        const double floorY = plot.bottom() + 20;
        QVector<QPointF> points;
        points.reserve(eqmath::kCurvePoints);
        for (int j = 1; j <= eqmath::kCurvePoints; ++j) {
            points.append({plot.left() + j * step, std::min(floorY, m_axis.yAtDb(area[j - 1]))});
        }
        // By default the fill is closed along the 0 dB line, so a boost is shaded below its curve
        // and a cut above it. Pass types are closed along floorY instead, which shades everything
        // under their curve.
        QPointF first(plot.left(), m_axis.yAtDb(0));
        QPointF last(plot.left() + plot.width(), m_axis.yAtDb(0));
        if (IsPassType(b.type)) {
            first = {points.first().x(), floorY};
            last = {points.last().x(), floorY};
        }
        QPainterPath areaPath = CardinalSpline(points, 0.5, false);
        // The spline ends at the right, so the outline goes to the right base point first and then
        // back to the left one. The reverse order would make the outline cross itself.
        areaPath.lineTo(last);
        areaPath.lineTo(first);
        areaPath.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(BandColor(m_selected), 0x20));
        p.drawPath(areaPath);
    }

    // The range is drawn only while picking is on and only if it is positive and in ascending
    // order, as a logarithmic axis has no place for zero. Ends outside the plot are pulled to its
    // edges.
    if (m_rangePicking && m_fitRange.first > 0.0 && m_fitRange.second > m_fitRange.first) {
        const double x0 = std::clamp(m_axis.xAtHz(m_fitRange.first), plot.left(), plot.right());
        const double x1 = std::clamp(m_axis.xAtHz(m_fitRange.second), plot.left(), plot.right());
        const QRectF band(QPointF(x0, plot.top()), QPointF(x1, plot.bottom()));
        p.fillRect(band, QColor(120, 170, 255, 28));
        p.setPen(QPen(QColor(120, 170, 255, 140), 1, Qt::DotLine));
        p.drawLine(band.topLeft(), band.bottomLeft());
        p.drawLine(band.topRight(), band.bottomRight());
    }
    // Computed once and passed to paintOverlay, so the predicted layer uses the same values as the
    // sum curve. The overlay is painted first and lies under that curve.
    const eqmath::BandCurve sum = sumCurve();
    if (m_hasOverlay) {
        paintOverlay(p, sum);
    }
    QVector<QPointF> sumPoints;
    sumPoints.reserve(eqmath::kCurvePoints);
    for (int i = 0; i < eqmath::kCurvePoints; ++i) {
        // Values beyond the plot are held 20 px outside it. The curve then visibly leaves through
        // the edge instead of running flat along it, and extreme values cannot distort the spline.
        sumPoints.append({plot.left() + i * step,
                          std::clamp(m_axis.yAtDb(sum[i]), plot.top() - 20, plot.bottom() + 20)});
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgba(kSumColor), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(CardinalSpline(sumPoints, 0.1, false));
    // Ends the clip before the markers are drawn, so one at the plot's edge is shown whole and
    // read-outs may extend past it.
    p.restore();

    paintMarkers(p);

    // A visible hovered band takes the read-out from the selected one. The status line belongs to
    // the second case only, so it is absent during such a hover; a hovered band that is not
    // visible falls through to the selection.
    if (validBand(m_hover) && band(m_hover).visible) {
        paintLabels(p, band(m_hover));
    } else if (validBand(m_selected)) {
        paintLabels(p, band(m_selected));
        paintStatus(p, band(m_selected));
    }

    if (m_bypass) {
        p.setFont(HeiFont(72));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("BYPASS"));
    }
}

// Draws a numbered marker for each visible band whose type is not 0: a disc with a broken ring for
// type 1, a dashed square for the rest. Later bands cover earlier ones, which is why paintLabels
// repeats the hovered number.
void EqCurveEditor::paintMarkers(QPainter& p) {
    const QRectF plot = m_axis.plot;
    const QFont numberFont = ArialFont(8);
    for (int i = 0; i < m_count; ++i) {
        const EqBand& b = band(i);
        if (b.type == 0 || !b.visible) {
            continue;
        }
        const QPointF c(plot.left() + b.markerX, plot.top() + b.markerY);
        const QColor color = BandColor(i);
        const bool selected = i == m_selected;
        const int fillAlpha = selected ? 0x50 : 0x25;
        if (b.type == 1) {
            p.setPen(QPen(withAlpha(color, 0x7F), 2));
            p.setBrush(Qt::NoBrush);
            const QRectF ring(c.x() - 9, c.y() - 9, 18, 18);
            // Qt counts arc angles in sixteenths of a degree. The two arcs run from 15 to 165 and
            // from 195 to 345 degrees, leaving gaps of 30 degrees at the right and left of the
            // disc.
            p.drawArc(ring, 15 * 16, 150 * 16);
            p.drawArc(ring, 195 * 16, 150 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(color, fillAlpha));
            p.drawEllipse(c, 7, 7);
        } else {
            QPen pen(withAlpha(color, 0x7F), 1.5, Qt::DashLine);
            p.setPen(pen);
            p.setBrush(withAlpha(color, fillAlpha));
            p.drawRect(QRectF(c.x() - 7, c.y() - 7, 14, 14));
            // The square marker of a selected band also gets a vertical line through the whole
            // plot height at its frequency.
            if (selected) {
                p.setPen(QPen(QColor(255, 40, 40), 1.5, Qt::DashLine));
                p.drawLine(QPointF(c.x(), plot.top()), QPointF(c.x(), plot.bottom()));
            }
        }
        p.setFont(numberFont);
        p.setPen(color);
        p.drawText(QRectF(c.x() - 10, c.y() - 8, 20, 16), Qt::AlignCenter, QString::number(i + 1));
    }
}

// Writes frequency, gain and Q as three rows next to the band's marker. It relies on markerX and
// markerY from updateMarkers and sets its own font, pens and brush.
void EqCurveEditor::paintLabels(QPainter& p, const EqBand& b) {
    const QPointF c(m_axis.plot.left() + b.markerX, m_axis.plot.top() + b.markerY);
    if (b.index == m_hover) {
        // The hovered band's number is drawn again on top, bright, so it reads over other markers.
        p.setFont(ArialFont(8, false, QFont::Bold));
        p.setPen(Qt::white);
        p.drawText(QRectF(c.x() - 10, c.y() - 8, 20, 16), Qt::AlignCenter,
                   QString::number(b.index + 1));
    }
    const QString values[3] = {QString::asprintf("%.0fHz", b.frequencyHz),
                               QString::asprintf("%+-.1fdB", b.gainDb),
                               QString::asprintf("%.2f", b.q)};
    const char* const names[3] = {"F:", "G:", "Q:"};
    // Cuts get their text above the marker and everything else below it, so the text lies towards
    // the middle of the plot. A gain of -6 dB puts the rows at -46, -35 and -24 px, while 0 dB or
    // +6 dB puts them at 17, 28 and 39 px. A gain of -0.005 dB still counts as zero.
    const bool above = b.gainDb < -0.01;
    const double offsets[3] = {above ? -46.0 : 17.0, above ? -35.0 : 28.0, above ? -24.0 : 39.0};
    const QFont font = ArialFont(10, true);
    const QFontMetricsF fm(font);
    p.setFont(font);
    double widest = 0;
    for (const QString& v : values) {
        widest = std::max(widest, fm.horizontalAdvance(v));
    }
    // A dark plate behind the three lines keeps them readable over curves and grid.
    const double left = c.x() - (widest + 13) / 2;
    const QRectF plate(left - 4, c.y() + offsets[0] - 2, widest + 13 + 8, 3 * 11 + 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 10, 10, 0xB0));
    p.drawRoundedRect(plate, 3, 3);
    for (int i = 0; i < 3; ++i) {
        const double y = c.y() + offsets[i];
        p.setPen(QColor(180, 180, 180));
        p.drawText(QRectF(left, y, 13, 11), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(names[i]));
        p.setPen(QColor(16, 255, 16));
        p.drawText(QRectF(left + 13, y, widest + 4, 11), Qt::AlignLeft | Qt::AlignVCenter,
                   values[i]);
    }
}

// Writes the band's values in one line at the top of the widget. The text is split in two because
// the gain has its own colour; the second part starts where the advance of the first one ends.
void EqCurveEditor::paintStatus(QPainter& p, const EqBand& b) {
    const QString head =
        m_language == 0
            ? QString::asprintf("EQ号=%d    频率=%.0fHz    Q值=%.2f     增益=", b.index + 1,
                                b.frequencyHz, b.q)
            : QString::asprintf("Index=%d     Frequency=%.0fHz    Q=%.2f     Gain=", b.index + 1,
                                b.frequencyHz, b.q);
    const QString gain = QString::asprintf("%+-.1fdB ", b.gainDb);
    const double magnitude = std::fabs(b.gainDb);
    // The colour follows the size of the gain, not its sign: 6.0 dB is still green, 10.0 dB is
    // yellow and 12 dB is red.
    const QColor gainColor = magnitude <= 6.0   ? QColor(16, 255, 16)
                             : magnitude < 10.1 ? QColor(255, 230, 0)
                                                : QColor(255, 50, 50);
    const QFont font = SongFont(12);
    const QFontMetricsF fm(font);
    p.setFont(font);
    const double baseline = 3 + fm.ascent();
    p.setPen(QColor(16, 255, 16));
    p.drawText(QPointF(kInsetLeft, baseline), head);
    p.setPen(gainColor);
    p.drawText(QPointF(kInsetLeft + fm.horizontalAdvance(head), baseline), gain);
}

// ---- Measurement overlay ---------------------------------------------------------------------

void EqCurveEditor::setOverlay(const Overlay& overlay) {
    // Resamples the measurement to the editor's curve points and shifts it by its mean, so
    // paintOverlay can work index by index like the band curves. The frequencies must be positive
    // and strictly ascending, because they are searched and interpolated on a logarithmic scale.
    m_overlay = overlay;
    // Arrays of unequal length are used up to the shorter one, and fewer than two points cannot be
    // interpolated. A target shorter than that is ignored as a whole.
    const size_t n = std::min(overlay.frequencyHz.size(), overlay.measuredDb.size());
    m_hasOverlay = n >= 2;
    const bool hasTarget = overlay.targetDb.size() >= n && n >= 2;
    // The mean over the fitting range: the measurement is drawn around it.
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (overlay.frequencyHz[i] >= overlay.f0 && overlay.frequencyHz[i] <= overlay.f1 &&
            std::isfinite(overlay.measuredDb[i])) {
            sum += overlay.measuredDb[i];
            ++count;
        }
    }
    // With no finite value between f0 and f1 the mean is 0 and the measurement is drawn at its own
    // level.
    const double mean = count > 0 ? sum / count : 0.0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < eqmath::kCurvePoints; ++k) {
        const double f = LogAxisFrequency(k, eqmath::kCurvePoints);
        // NaN marks a point without data; paintOverlay interrupts its line there.
        m_overlayMeasured[k] = nan;
        m_overlayTarget[k] = nan;
        // The flag is tested first because front() and n - 1 are valid only when there are points.
        if (!m_hasOverlay || f < overlay.frequencyHz.front() || f > overlay.frequencyHz[n - 1]) {
            continue;
        }
        const auto it =
            std::upper_bound(overlay.frequencyHz.begin(), overlay.frequencyHz.begin() + n, f);
        // f is not below the first frequency, so the search returns at least 1 and j - 1 is valid.
        // At the last frequency it returns n and is held at n - 1: for 100, 200 and 400 Hz, f =
        // 400 gives j = 2, i = 1 and t = 1.
        const size_t j = std::min(static_cast<size_t>(it - overlay.frequencyHz.begin()), n - 1);
        const size_t i = j - 1;
        // Interpolates evenly along the logarithmic axis: about 141.4 Hz lies halfway between 100
        // and 200 Hz, so levels of 2 and 4 dB give 3 dB before the mean is subtracted.
        const double t = std::log(f / overlay.frequencyHz[i]) /
                         std::log(overlay.frequencyHz[j] / overlay.frequencyHz[i]);
        m_overlayMeasured[k] = static_cast<float>(
            overlay.measuredDb[i] + (overlay.measuredDb[j] - overlay.measuredDb[i]) * t - mean);
        if (hasTarget) {
            // The target is shifted by the measurement's mean, not its own, so the distance
            // between the two curves is kept.
            m_overlayTarget[k] = static_cast<float>(
                overlay.targetDb[i] + (overlay.targetDb[j] - overlay.targetDb[i]) * t - mean);
        }
    }
    update();
}

void EqCurveEditor::clearOverlay() {
    // The resampled arrays keep their old values; paintEvent does not draw them while this flag is
    // false.
    m_hasOverlay = false;
    m_overlay = {};
    update();
}

void EqCurveEditor::setOverlayLayers(int layers) {
    // A bit mask: paintOverlay tests it against the layer constants for both the curves and the
    // legend.
    m_overlayLayers = layers;
    update();
}

void EqCurveEditor::paintOverlay(QPainter& p, const eqmath::BandCurve& sum) {
    const QRectF plot = m_axis.plot;
    const double step = plot.width() / eqmath::kCurvePoints;
    // Runs of drawable points: the overlay is absent outside the measured range.
    auto draw = [&](auto valueAt, const QPen& pen) {
        // A point after a gap starts a new subpath with moveTo. Joining it with lineTo would draw
        // a line across frequencies that have no data.
        QPainterPath path;
        bool open = false;
        for (int i = 0; i < eqmath::kCurvePoints; ++i) {
            const double v = valueAt(i);
            if (!std::isfinite(v)) {
                open = false;
                continue;
            }
            const QPointF point(plot.left() + i * step,
                                std::clamp(m_axis.yAtDb(v), plot.top() - 20, plot.bottom() + 20));
            if (open) {
                path.lineTo(point);
            } else {
                path.moveTo(point);
                open = true;
            }
        }
        p.setPen(pen);
        // The painter may still hold the brush of the shaded band area, which would fill the open
        // path.
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    const QColor measuredColor(150, 150, 150, 170);
    const QColor predictedColor(255, 170, 40, 230);
    const QColor targetColor(120, 220, 120, 200);
    if (m_overlayLayers & TargetLayer) {
        draw([&](int i) { return m_overlayTarget[i]; }, QPen(targetColor, 1.2, Qt::DashLine));
    }
    if (m_overlayLayers & MeasuredLayer) {
        draw([&](int i) { return m_overlayMeasured[i]; }, QPen(measuredColor, 1.0));
    }
    if (m_overlayLayers & PredictedLayer) {
        // The prediction is the measurement plus the EQ's response in dB. NaN plus a number stays
        // NaN, so it has the same gaps as the measurement.
        draw([&](int i) { return m_overlayMeasured[i] + sum[i]; }, QPen(predictedColor, 1.5));
    }
    // Legend, top left inside the plot, only for the layers shown.
    const bool zh = m_language == 0;
    struct Entry {
        int layer;
        QString text;
        QColor color;
        Qt::PenStyle style;
    };
    const Entry entries[] = {
        {MeasuredLayer,
         (zh ? QStringLiteral("测量: ") : QStringLiteral("Measured: ")) + m_overlay.name,
         measuredColor, Qt::SolidLine},
        {PredictedLayer, zh ? QStringLiteral("预测") : QStringLiteral("Predicted"), predictedColor,
         Qt::SolidLine},
        {TargetLayer, zh ? QStringLiteral("目标") : QStringLiteral("Target"), targetColor,
         Qt::DashLine},
    };
    // A pixel size keeps the text in step with the fixed 14 px rows. The painter's font and pens
    // are put back by the restore() in paintEvent.
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    double y = plot.top() + 12;
    for (const Entry& e : entries) {
        // A hidden layer is skipped before y advances, so the remaining rows close up: the first
        // is at 12 px, the next at 26 px.
        if (!(m_overlayLayers & e.layer)) {
            continue;
        }
        p.setPen(QPen(e.color, 2, e.style));
        p.drawLine(QPointF(plot.left() + 6, y - 4), QPointF(plot.left() + 24, y - 4));
        p.setPen(QColor(200, 200, 200));
        p.drawText(QPointF(plot.left() + 28, y), e.text);
        y += 14;
    }
}

void EqCurveEditor::setRangePicking(bool on) {
    m_rangePicking = on;
    // Switching picking off also ends a drag in progress; switching it on does not start one.
    m_rangeDrag = m_rangeDrag && on;
    update();
}

void EqCurveEditor::setFitRange(double f0, double f1) {
    // The range is stored unchecked; paintEvent leaves out one that is empty, reversed or not
    // positive.
    m_fitRange = {f0, f1};
    update();
}
}  // namespace dsptuner
