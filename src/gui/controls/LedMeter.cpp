/*
 * Holds two segment counts, the level and a peak that never sits below it, and draws both as one
 * bar. Callers push counts in through setLevel, while decayPeak, called directly or by the
 * internal timer, lets the peak sink again. A repaint is asked for only when a count changes, and
 * paintEvent derives the whole picture from the counts and the widget size.
 */
#include "gui/controls/LedMeter.h"

#include <QPainter>
#include <algorithm>

namespace dsptuner {

LedMeter::LedMeter(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation) {
    connect(&m_decay, &QTimer::timeout, this, &LedMeter::decayPeak);
}

void LedMeter::setLevel(int segments) {
    const int level = std::clamp(segments, 0, kSegments);
    if (level == m_level && level <= m_peak) {
        return;
    }
    m_level = level;
    m_peak = std::max(m_peak, level);
    update();
}

void LedMeter::clear() {
    if (m_level != 0 || m_peak != 0) {
        m_level = 0;
        m_peak = 0;
        update();
    }
}

void LedMeter::decayPeak() {
    // The level is the floor: with level 4 and peak 5 one tick gives 4, and further ticks change
    // nothing.
    const int peak = std::max(m_level, m_peak - 1);
    if (peak != m_peak) {
        m_peak = peak;
        update();
    }
}

void LedMeter::setPeakDecayInterval(int milliseconds) {
    if (milliseconds <= 0) {
        m_decay.stop();
    } else {
        m_decay.start(milliseconds);
    }
}

QColor LedMeter::segmentColor(int segment, bool lit) {
    QColor on;
    if (segment < kGreenSegments) {
        on = QColor(40, 230, 80);
    } else if (segment < kGreenSegments + kYellowSegments) {
        on = QColor(255, 214, 40);
    } else {
        on = QColor(255, 56, 48);
    }
    if (lit) {
        return on;
    }
    // An unlit segment keeps a dark tint of its colour: green (40, 230, 80) becomes (20, 52, 27).
    return QColor(on.red() / 6 + 14, on.green() / 6 + 14, on.blue() / 6 + 14);
}

QSize LedMeter::sizeHint() const {
    return m_orientation == Qt::Vertical ? QSize(12, 150) : QSize(150, 12);
}

void LedMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(14, 16, 18));
    const bool vertical = m_orientation == Qt::Vertical;
    const double length = vertical ? height() : width();
    const double thickness = vertical ? width() : height();
    // A 150 px bar has steps of 10 and gaps of 1.8, which leaves 8.2 for the segment.
    const double gap = std::max(1.0, length / kSegments * 0.18);
    const double step = length / kSegments;
    for (int i = 0; i < kSegments; ++i) {
        // The peak is a count, so its segment has the index m_peak - 1.
        const bool lit = i < m_level || (m_peak > 0 && i == m_peak - 1);
        const double start = i * step + gap / 2;
        QRectF segment = vertical
                             ? QRectF(1, length - start - (step - gap), thickness - 2, step - gap)
                             : QRectF(start, 1, step - gap, thickness - 2);
        p.setPen(Qt::NoPen);
        p.setBrush(segmentColor(i, lit));
        p.drawRoundedRect(segment, 1.5, 1.5);
    }
}

}  // namespace dsptuner
