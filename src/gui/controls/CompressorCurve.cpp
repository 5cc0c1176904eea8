/*
 * Draws a compressor's transfer curve as three joined straight segments over a cached grid.
 * Setters sanitise and store a value, then request a repaint; painting rebuilds the grid pixmap if
 * it is missing or has the wrong size, and lays the curve on top. Grid, labels and curve share the
 * xOf and yOf mapping, so the margins assumed there must match the fixed offsets used elsewhere.
 */
#include "gui/controls/CompressorCurve.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "gui/controls/ControlFonts.h"

namespace dsptuner {

namespace {
const QColor kGridColour(0, 110, 0);
const QColor kTextColour(255, 255, 0);
// Needed ahead of std::clamp, which passes NaN through unchanged. Infinity takes the fallback as
// well, not the end of the range: an infinite threshold becomes 0 dB, not +6.
double Finite(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}
}  // namespace

CompressorCurve::CompressorCurve(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("compressorCurve"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CompressorCurve::setThreshold(double db) {
    m_threshold = std::clamp(Finite(db, 0.0), -90.0, 6.0);
    update();
}

void CompressorCurve::setLowerKnee(double db) {
    m_lowerKnee = std::clamp(Finite(db, -90.0), -90.0, 6.0);
    update();
}

void CompressorCurve::setUpperSlope(double slope) {
    // Slopes have no range limit; a non-finite one becomes 1, which draws a straight-through line.
    m_upperSlope = Finite(slope, 1.0);
    update();
}

void CompressorCurve::setLowerSlope(double slope) {
    m_lowerSlope = Finite(slope, 1.0);
    update();
}

void CompressorCurve::setEnabledFlag(bool enabled) {
    m_enabled = enabled;
    update();
}

// Margins are 40 px left and 20 px right. At width 300 the plot is 240 px wide, so -90 dB falls on
// 40, -42 dB on 160 and +6 dB on 280.
double CompressorCurve::xOf(double db) const {
    const double pw = width() - 60;
    return (db + 90.0) * pw / 96.0 + 40.0;
}

double CompressorCurve::yOf(double db) const {
    const double ph = height() - 45;
    // Measures down from +6 dB at the top edge, 20 px below the widget's top. At height 237 the
    // plot is 192 px high, so -42 dB lands at 48 * 2 + 20 = 116.
    return std::abs(db - 6.0) * ph / 96.0 + 20.0;
}

double CompressorCurve::upperEndY() const {
    const double ph = height() - 45;
    // Rises from the threshold by the remaining input range times the slope. With 2 px per dB,
    // threshold -18 and slope 0.25, that is 68 - 24 * 2 * 0.25 = 56, the height of -12 dB.
    return yOf(m_threshold) - std::abs(6.0 - m_threshold) * ph / 96.0 * m_upperSlope;
}

void CompressorCurve::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_grid = QPixmap();
}

void CompressorCurve::rebuildGrid() {
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels, but setting the ratio lets the drawing below keep
    // using widget coordinates.
    m_grid = QPixmap(size() * dpr);
    m_grid.setDevicePixelRatio(dpr);
    m_grid.fill(Qt::black);
    QPainter p(&m_grid);
    const QFont font = SongFont(12);
    p.setFont(font);
    const QFontMetrics fm(font);
    const int w = width();
    const int h = height();
    const double ph = h - 45;
    for (int db : {6, 0, -10, -20, -30, -40, -50, -60, -70, -80, -90}) {
        const double y = yOf(db);
        p.setPen(kGridColour);
        p.drawLine(QPointF(40, y), QPointF(w - 20, y));
    }
    for (int db : {-90, -70, -50, -30, -10, 6}) {
        const double x = xOf(db);
        p.setPen(kGridColour);
        p.drawLine(QPointF(x, 20), QPointF(x, ph + 20));
    }
    p.setPen(kTextColour);
    for (const auto& [text, rect, flags] : labelPlaces(fm)) {
        p.drawText(rect, flags, text);
    }
}

std::vector<CompressorCurve::AxisLabel> CompressorCurve::labelPlaces(const QFontMetrics& fm) const {
    std::vector<AxisLabel> labels;
    const int h = height();
    for (int db : {6, 0, -10, -20, -30, -40, -50, -60, -70, -80, -90}) {
        const double y = yOf(db);
        const QString label = db == 6 ? QStringLiteral("+6dB") : QStringLiteral("%1dB").arg(db);
        // A width of 38 px leaves a 2 px gap before the plot's left edge at 40.
        labels.push_back({label, QRectF(0, y - fm.height() / 2.0, 38, fm.height()),
                          Qt::AlignRight | Qt::AlignVCenter});
    }
    // Both axes start at -90 dB in the lower left corner: the input axis leaves that label to
    // the output axis instead of printing a second one over it.
    for (int db : {-70, -50, -30, -10, 6}) {
        const double x = xOf(db);
        const QString label = QStringLiteral("%1dB").arg(db);
        const double lw = fm.horizontalAdvance(label) + 4;
        labels.push_back({label, QRectF(x - lw / 2, h - 23, lw, fm.height()), Qt::AlignCenter});
    }
    return labels;
}

void CompressorCurve::paintEvent(QPaintEvent*) {
    // The size comparison also catches a changed device pixel ratio, which need not come with a
    // resize event.
    if (m_grid.isNull() || m_grid.size() != size() * devicePixelRatioF()) {
        rebuildGrid();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_grid);
    p.setRenderHint(QPainter::Antialiasing);
    const double pw = width() - 60;
    const double ph = height() - 45;
    const double t = m_threshold;
    // Keeps the knee from passing the threshold, so the segments run left to right. The stored
    // knee is untouched: with the defaults, -5 is drawn at -15 and the two points coincide.
    const double k = std::min(m_lowerKnee, t);
    const QPointF point(xOf(t), yOf(t));
    const QPointF knee(xOf(k), yOf(k));
    // Slope 1 starts the curve in the -90 dB corner. With 2 px per dB, a knee at -40 and slope
    // 0.5, it starts at 112 + 50 = 162, the height of -65 dB.
    const QPointF lowerStart(40, yOf(k) + std::abs(-90.0 - k) * ph / 96.0 * m_lowerSlope);
    const QPointF upperEnd(pw + 40, upperEndY());

    p.fillRect(QRectF(40, upperEnd.y(), pw, lowerStart.y() - upperEnd.y()),
               QColor(0x78, 0x78, 0x78, 0x41));
    p.setPen(QPen(QColor(0x00, 0xCF, 0xFF), 2));
    QPainterPath curve(lowerStart);
    curve.lineTo(knee);
    curve.lineTo(point);
    curve.lineTo(upperEnd);
    p.drawPath(curve);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0x0A, 0x0A, 0xC8));
    p.drawEllipse(point, 4, 4);

    if (!m_enabled) {
        QFont font = HeiFont(40, false);
        p.setFont(font);
        p.setPen(QColor(0, 150, 255));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("OFF"));
    }
}

}  // namespace dsptuner
