#pragma once

// The slider used on every page: a horizontal or vertical track drawn from pictures, with an
// integer position between a minimum and a maximum. Range and position setters never report;
// every change made by the user is reported with SliderMoved, a finished gesture (release, key or
// wheel step) with SliderReleased, and gaining the focus with SliderFocused. The reports are
// emitted after the slider's own state has been updated, so a receiver reads the new position.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QSvgRenderer;

namespace dsptuner {

class PictureSlider : public QWidget {
    Q_OBJECT
public:
    struct Pictures {
        QString background;  // stretched over the whole client area
        QString channel;     // the filled part of the track, from the minimum end to the thumb
        QString thumb;       // normal thumb
        QString thumbFocus;  // thumb while the slider has the focus
        QString thumbDisabled;
    };

    explicit PictureSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    ~PictureSlider() override;

    // Default pictures of the project's own look, for either orientation.
    static Pictures defaultPictures(Qt::Orientation orientation);

    void setPictures(const Pictures& pictures);
    void setControlId(int id) { m_id = id; }
    int controlId() const { return m_id; }

    void setRange(int minimum, int maximum);  // repaints; keeps the position inside
    void setPosition(int position);           // clamps; repaints; never reports
    // A position chosen by the user through another way than the mouse or keys (an assistive
    // tool through the accessibility interface): reported like one finished key step.
    void setPositionByUser(int position);
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    int position() const { return m_pos; }
    Qt::Orientation orientation() const { return m_orientation; }

    void setMargins(int left, int top, int right, int bottom);
    void setBackgroundColor(const QColor& color);
    void setThumbSize(const QSize& size);
    QSize thumbSize() const { return m_thumbSize; }

    // The thumb's top-left corner for the current position, in floating point so short tracks and
    // wide ranges still move; an empty range (minimum == maximum) keeps the thumb at the start.
    QPointF thumbPosition() const;
    QRectF thumbRect() const;
    // The position a mouse coordinate (x or y along the track) maps to, clamped.
    int positionAt(double coordinate) const;

    bool isDragging() const { return m_dragging; }

    QSize sizeHint() const override;

signals:
    void SliderMoved(int id, int position);
    void SliderFocused(int id);
    void SliderReleased(int id, int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void stepBy(int delta);
    void rebuildCache();
    QPixmap renderPicture(QSvgRenderer* renderer, const QString& path, QSize size) const;
    static QPixmap drawPicture(QSvgRenderer* renderer, const QString& path, QSize size, qreal dpr);

    Qt::Orientation m_orientation;
    int m_id = 0;
    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
    int m_marginLeft = 2, m_marginTop = 2, m_marginRight = 2, m_marginBottom = 2;
    QColor m_background;
    QSize m_thumbSize;
    Pictures m_pictures;
    bool m_dragging = false;
    int m_wheelRemainder = 0;

    QPixmap m_bgPixmap, m_channelPixmap, m_thumbPixmap, m_thumbFocusPixmap, m_thumbDisabledPixmap;
};

}  // namespace dsptuner
