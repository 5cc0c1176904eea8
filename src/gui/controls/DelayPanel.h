#pragma once

// One horizontal track per output channel on a common delay axis (0..106 ms), with a speaker
// picture on each track at the channel's delay. Dragging a picture sideways changes that
// channel's delay, clamped to 1.5..100 ms; the owning page is told on every step. The panel keeps
// the values itself and writes nothing.

#include <QPixmap>
#include <QWidget>
#include <array>

namespace dsptuner {

class DelayPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTrackCount = 8;
    static constexpr double kAxisMinMs = 0.0;
    static constexpr double kAxisMaxMs = 106.0;
    // "通道(CH)1" ... "通道(CH)8": the tracks' captions, the same in both languages.
    static QString TrackLabel(int track);

    explicit DelayPanel(QWidget* parent = nullptr);

    // `SetDelayValue`: clamped to 1.5..100 ms (a value that is not finite reads as 0).
    void SetDelayValue(int track, double ms);
    double delayValue(int track) const;
    // Left edge of a track's picture, and the track's centre line.
    double pictureX(int track) const;
    double trackY(int track) const;
    int draggedTrack() const { return m_dragging ? m_dragged : -1; }
    void setTrackLabel(int track, const QString& label);
    QString trackLabel(int track) const {
        return track >= 0 && track < kTrackCount ? m_labels[static_cast<size_t>(track)] : QString();
    }

    // The value at a picture's left edge, clamped.
    double valueAt(double x) const;

    QSize minimumSizeHint() const override { return {300, 200}; }

signals:
    void delayDragged(int track, double ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double spacing() const;
    void rebuildBackground();

    std::array<double, kTrackCount> m_values{};
    std::array<QString, kTrackCount> m_labels;
    bool m_dragging = false;
    int m_dragged = -1;
    QPixmap m_background;
};

}  // namespace dsptuner
