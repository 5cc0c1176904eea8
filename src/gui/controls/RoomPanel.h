#pragma once

// The room of the location page seen from above: a grid in metres, the listener (item 0) and the
// eight speaker sources (items 1..8) that the user drags about. The panel keeps the positions it
// is given and reports presses and drags in metres (already rounded to tenths); it writes
// nothing itself.

#include <QPixmap>
#include <QWidget>
#include <array>

#include "core/model/Encoding.h"
#include "core/model/Location.h"

namespace dsptuner {

class RoomPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemCount = 9;
    static constexpr int kMargin = 30;

    explicit RoomPanel(QWidget* parent = nullptr);

    // `SetRoomSize`: sizes are clamped to 1..10 m before any geometry.
    void SetRoomSize(int widthM, int lengthM);
    // `SetItemPosition`: item 0 the listener, 1..8 the sources.
    void SetItemPosition(int item, const LocationPoint& metres);
    LocationPoint itemPosition(int item) const;
    QPointF itemPixel(int item) const;
    int roomWidth() const { return m_geometry.roomWidthM; }
    int roomLength() const { return m_geometry.roomLengthM; }
    void setLanguage(int language);
    int draggedItem() const { return m_dragging ? m_dragged : -1; }

    // The labels of one axis, from the negative edge to the positive edge ("-2.5m", "-2m", ...,
    // "0", ..., "+2.5m").
    static QStringList AxisLabels(int sizeM);
    // The source names drawn under the pictures, in the current language.
    static QString SourceName(int source, int language);

    QSize minimumSizeHint() const override { return {260, 220}; }

signals:
    void itemPressed(int item, double x, double y);
    void itemDragged(int item, double x, double y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateGeometryRect();
    void rebuildBackground();

    RoomGeometry m_geometry;
    std::array<LocationPoint, kItemCount> m_items{};
    int m_language = 0;
    bool m_dragging = false;
    int m_dragged = -1;
    QPixmap m_background;
};

}  // namespace dsptuner
