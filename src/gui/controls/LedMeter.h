#pragma once

// An LED peak-meter bar: 15 segments (green, then yellow, then red at the loud end) lit up to the
// current level, and one peak segment that stays lit after the level falls and sinks one segment
// per decay tick. The page sets levels from the status poll; the decay tick only lowers peaks.

#include <QTimer>
#include <QWidget>

namespace dsptuner {

class LedMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSegments = 15;
    static constexpr int kGreenSegments = 10;  // segments 0..9
    static constexpr int kYellowSegments = 3;  // segments 10..12; 13 and 14 are red

    explicit LedMeter(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

    // Lit segments 0..15. Raises the peak when the level passes it.
    void setLevel(int segments);
    int level() const { return m_level; }
    int peak() const { return m_peak; }

    // Level and peak back to nothing (a meter that stops being fed).
    void clear();
    // One decay step: the peak sinks by one segment, never below the level.
    void decayPeak();
    // Runs decayPeak on an internal timer (the pages use 50 ms); 0 stops it.
    void setPeakDecayInterval(int milliseconds);

    static QColor segmentColor(int segment, bool lit);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
    int m_level = 0;
    int m_peak = 0;
    QTimer m_decay;
};

}  // namespace dsptuner
