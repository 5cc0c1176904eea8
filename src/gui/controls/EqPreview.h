#pragma once

// EqPreview: a small, non-editing picture of a seven-band EQ (grid and summed response), with
// "PASS" while the EQ is bypassed and a grey veil while the mouse is over it. A click is reported
// with clicked(), as are Space and Enter while it has the focus and the accessibility interface's
// press action; the microphone page opens the full EQ page from it.

#include <QPixmap>
#include <QWidget>
#include <array>

namespace dsptuner {

class EqPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBands = 7;
    static constexpr int kPoints = 56;
    static constexpr int kMargin = 2;

    struct Band {
        int type = 1;  // 0 contributes nothing
        double frequencyHz = 100;
        double gainDb = 0;
        double q = 1.0;
    };

    explicit EqPreview(QWidget* parent = nullptr);

    void setBand(int index, int type, double frequencyHz, double gainDb, double q);
    const Band& band(int index) const { return m_bands.at(static_cast<size_t>(index)); }
    void setCurveColor(const QColor& color);
    void setBypass(bool bypass);
    bool bypass() const { return m_bypass; }
    bool hovered() const { return m_hover; }

    // The summed response (dB) at each of the 56 points, as drawn.
    std::array<double, kPoints> sumDb() const { return m_sumDb; }

    QSize sizeHint() const override { return {180, 90}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void recompute();
    void rebuildGrid();
    QRectF plotRect() const;

    std::array<Band, kBands> m_bands{};
    std::array<double, kPoints> m_sumDb{};
    QColor m_curveColor;
    bool m_bypass = false;
    bool m_hover = false;
    QPixmap m_grid;
};

}  // namespace dsptuner
