#pragma once

// The static transfer curve of a compressor: output level against input level, both from -90 dB
// to +6 dB, with the threshold point marked and "OFF" over it while the compressor is off. No
// mouse interaction; the owning page sets the values. The grid and labels are cached until the
// control is resized.

#include <QFontMetrics>
#include <QPixmap>
#include <QWidget>
#include <vector>

namespace dsptuner {

class CompressorCurve : public QWidget {
    Q_OBJECT
public:
    explicit CompressorCurve(QWidget* parent = nullptr);

    void setThreshold(double db);
    void setLowerKnee(double db);
    void setUpperSlope(double slope);  // 1 / ratio
    void setLowerSlope(double slope);
    void setEnabledFlag(bool enabled);

    double threshold() const { return m_threshold; }
    double lowerKnee() const { return m_lowerKnee; }
    double upperSlope() const { return m_upperSlope; }
    double lowerSlope() const { return m_lowerSlope; }
    bool enabledFlag() const { return m_enabled; }

    // The plot mapping for a client area of this size: x and y of a level in dB.
    double xOf(double db) const;
    double yOf(double db) const;
    // End height of the upper segment (at +6 dB input).
    double upperEndY() const;

    QSize minimumSizeHint() const override { return {240, 180}; }

    // The dB labels of both axes and where they are drawn.
    struct AxisLabel {
        QString text;
        QRectF rect;
        int flags;
    };
    std::vector<AxisLabel> labelPlaces(const QFontMetrics& fm) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildGrid();

    double m_threshold = -15.0;
    double m_lowerKnee = -5.0;
    double m_upperSlope = 1.0;
    double m_lowerSlope = 1.0;
    bool m_enabled = false;
    QPixmap m_grid;
};

}  // namespace dsptuner
