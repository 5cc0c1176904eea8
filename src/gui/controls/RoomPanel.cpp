/*
 * Draws a room plan with a listener and numbered sources that can be dragged with the mouse.
 * Positions are kept in metres in m_items, index 0 for the listener and j + 1 for source j;
 * m_geometry converts them to pixels for painting and hit tests, and back while dragging. The
 * labelled grid is kept in m_background, which SetRoomSize and resizeEvent drop and the next paint
 * rebuilds, while the items are drawn afresh on each paint. Positions set from code emit no
 * signal; mouse input does.
 */
#include "gui/controls/RoomPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "gui/controls/ControlFonts.h"

namespace dsptuner {

namespace {

// Indexed by source in the same order as the two name tables. Left and right partners share a
// colour, as entries 0 and 2 do.
const QColor kSourceColours[kLocationSourceCount] = {
    {227, 207, 87}, {176, 224, 230}, {227, 207, 87}, {65, 105, 225},
    {235, 142, 85}, {65, 105, 225},  {255, 153, 18}, {255, 153, 18}};
const char* const kSourceNamesZh[kLocationSourceCount] = {
    "前置左(L)", "中置(CEN)",     "前置右(R)",    "后环绕左(SBL)",
    "超低(SUB)", "后环绕右(SBR)", "侧环绕左(SL)", "侧环绕右(SR)"};
const char* const kSourceNamesEn[kLocationSourceCount] = {
    "Front L (L)", "Centre (CEN)", "Front R (R)", "Back L (SBL)",
    "Sub (SUB)",   "Back R (SBR)", "Side L (SL)", "Side R (SR)"};

// Half the room size as text: an even size gives whole metres, an odd one a half, so 4 becomes +2m
// and 5 becomes +2.5m.
QString EdgeLabel(int sizeM, bool positive) {
    const int n = (sizeM + 1) / 2;  // ceil(size / 2)
    const QString sign = positive ? QStringLiteral("+") : QStringLiteral("-");
    if (sizeM % 2 == 0) {
        return sign + QString::asprintf("%.0fm", static_cast<double>(n));
    }
    return sign + QString::asprintf("%.1fm", sizeM / 2.0);
}

}  // namespace

RoomPanel::RoomPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("roomPanel"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held.
    setMouseTracking(false);
    m_items[0] = kDefaultLocation.listener;
    for (size_t j = 0; j < kLocationSourceCount; ++j) {
        m_items[j + 1] = kDefaultLocation.sources[j];
    }
    updateGeometryRect();
}

// Labels from the negative edge to the positive one, 2n + 1 in all. Size 5 has n = 3 and gives
// -2.5m, -2m, -1m, 0, +1m, +2m, +2.5m; size 4 gives -2m, -1m, 0, +1m, +2m. rebuildBackground
// places its lines by this order and count.
QStringList RoomPanel::AxisLabels(int sizeM) {
    sizeM = ClampRoomSize(sizeM);
    const int n = (sizeM + 1) / 2;
    QStringList labels;
    labels << EdgeLabel(sizeM, false);
    for (int i = n - 1; i >= 1; --i) {
        labels << QStringLiteral("-%1m").arg(i);
    }
    labels << QStringLiteral("0");
    for (int i = 1; i <= n - 1; ++i) {
        labels << QStringLiteral("+%1m").arg(i);
    }
    labels << EdgeLabel(sizeM, true);
    return labels;
}

QString RoomPanel::SourceName(int source, int language) {
    if (source < 0 || source >= static_cast<int>(kLocationSourceCount)) {
        return {};
    }
    // Language 0 picks the Chinese names, any other value the English ones.
    return QString::fromUtf8(language == 0 ? kSourceNamesZh[source] : kSourceNamesEn[source]);
}

void RoomPanel::SetRoomSize(int widthM, int lengthM) {
    m_geometry.roomWidthM = ClampRoomSize(widthM);
    m_geometry.roomLengthM = ClampRoomSize(lengthM);
    // A null pixmap marks the grid as stale; paintEvent then draws it for the new size. The items
    // keep their positions in metres.
    m_background = QPixmap();
    update();
}

void RoomPanel::SetItemPosition(int item, const LocationPoint& metres) {
    if (item < 0 || item >= kItemCount) {
        return;
    }
    m_items[static_cast<size_t>(item)] = {RoundTenths(metres.x), RoundTenths(metres.y)};
    update();
}

// An index out of range gives a default LocationPoint, which itemPixel then converts like any
// other.
LocationPoint RoomPanel::itemPosition(int item) const {
    return item >= 0 && item < kItemCount ? m_items[static_cast<size_t>(item)] : LocationPoint{};
}

QPointF RoomPanel::itemPixel(int item) const {
    const auto [x, y] = m_geometry.toPixel(itemPosition(item));
    return {x, y};
}

void RoomPanel::setLanguage(int language) {
    m_language = language;
    update();
}

void RoomPanel::updateGeometryRect() {
    m_geometry.left = kMargin;
    m_geometry.top = kMargin;
    // Stays at one pixel or more, even when the widget is narrower than its two margins.
    m_geometry.width = std::max(1, width() - 2 * kMargin);
    m_geometry.height = std::max(1, height() - 2 * kMargin);
}

void RoomPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGeometryRect();
    m_background = QPixmap();
}

void RoomPanel::rebuildBackground() {
    const qreal dpr = devicePixelRatioF();
    m_background = QPixmap(size() * dpr);
    // Set before the painter is opened, so the drawing below can use the widget's logical
    // coordinates at any screen scale.
    m_background.setDevicePixelRatio(dpr);
    m_background.fill(QColor(24, 28, 34));
    QPainter p(&m_background);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = ControlFont({"Tahoma", "DejaVu Sans Condensed", "DejaVu Sans"}, 12, true);
    p.setFont(font);
    const QFontMetrics fm(font);
    const QRectF inner(m_geometry.left, m_geometry.top, m_geometry.width, m_geometry.height);
    p.fillRect(inner, QColor(32, 38, 46));
    const QColor text(73, 90, 151);
    const QColor inside(64, 64, 64);
    const QColor edge(128, 128, 128);

    // Lines along the length (horizontal) and across the width (vertical), labelled in metres.
    const int w = m_geometry.roomWidthM;
    const int l = m_geometry.roomLengthM;
    const QStringList along = AxisLabels(l);
    const int nl = (l + 1) / 2;
    for (int k = 0; k < along.size(); ++k) {
        // k = 0 is the back edge; interior lines at whole metres from the centre.
        double metres;
        if (k == 0) {
            metres = -l / 2.0;
        } else if (k == along.size() - 1) {
            metres = l / 2.0;
        } else {
            // For a length of 5, nl is 3: k = 1 gives -2, k = 3 gives 0 and k = 5 gives +2. The
            // two edges are set apart because half an odd size is no whole metre.
            metres = k - nl;
        }
        const double y = m_geometry.toPixel({0, metres}).second;
        const bool isEdge = k == 0 || k == along.size() - 1;
        p.setPen(QPen(isEdge ? edge : inside, 1));
        p.drawLine(QPointF(inner.left(), y), QPointF(inner.right(), y));
        p.setPen(text);
        // Right-aligned to end 5 px before the room, and centred on the line's height.
        const QRectF box(0, y - fm.height() / 2.0, inner.left() - 5, fm.height());
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, along[k]);
    }
    const QStringList across = AxisLabels(w);
    const int nw = (w + 1) / 2;
    for (int k = 0; k < across.size(); ++k) {
        double metres;
        if (k == 0) {
            metres = -w / 2.0;
        } else if (k == across.size() - 1) {
            metres = w / 2.0;
        } else {
            metres = k - nw;
        }
        const double x = m_geometry.toPixel({metres, 0}).first;
        const bool isEdge = k == 0 || k == across.size() - 1;
        p.setPen(QPen(isEdge ? edge : inside, 1));
        p.drawLine(QPointF(x, inner.top()), QPointF(x, inner.bottom()));
        p.setPen(text);
        // Measured for each label, so the text stays centred under its line.
        const double labelWidth = fm.horizontalAdvance(across[k]) + 4;
        p.drawText(QRectF(x - labelWidth / 2, inner.bottom() + 3, labelWidth, fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop, across[k]);
    }
}

void RoomPanel::paintEvent(QPaintEvent*) {
    // The size check also catches a new device pixel ratio, as when the window moves to another
    // screen, which need not cause a resize.
    if (m_background.isNull() || m_background.size() != size() * devicePixelRatioF()) {
        rebuildBackground();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_background);
    p.setRenderHint(QPainter::Antialiasing);

    // The listener: a head seen from above, nose to the front.
    const QPointF listener = itemPixel(0);
    p.setPen(QPen(QColor(255, 255, 255), 1.5));
    p.setBrush(QColor(60, 200, 120));
    p.drawEllipse(listener, 11, 11);
    QPainterPath nose;
    nose.moveTo(listener + QPointF(-4, -10));
    nose.lineTo(listener + QPointF(0, -16));
    nose.lineTo(listener + QPointF(4, -10));
    p.drawPath(nose);

    const QFont numberFont = ArialFont(12, true, QFont::Bold);
    const QFont nameFont = ArialFont(10, true);
    // Drawn in index order, so a later source covers an earlier one where they overlap.
    for (int j = 0; j < static_cast<int>(kLocationSourceCount); ++j) {
        const QPointF c = itemPixel(j + 1);
        const QRectF body(c.x() - 10, c.y() - 12, 20, 24);
        p.setPen(QPen(QColor(200, 210, 220), 1));
        p.setBrush(QColor(70, 78, 90));
        p.drawRoundedRect(body, 3, 3);
        p.setBrush(QColor(40, 44, 50));
        p.drawEllipse(c + QPointF(0, 3), 7, 7);
        p.setFont(numberFont);
        p.setPen(QColor(255, 40, 40));
        p.drawText(body, Qt::AlignCenter, QString::number(j + 1));
        p.setFont(nameFont);
        p.setPen(kSourceColours[j]);
        const QString name = SourceName(j, m_language);
        const double nameWidth = QFontMetrics(nameFont).horizontalAdvance(name) + 4;
        p.drawText(QRectF(c.x() - nameWidth / 2, body.bottom() + 2, nameWidth, 16),
                   Qt::AlignHCenter | Qt::AlignTop, name);
    }
}

void RoomPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF at = event->position();
    for (int item = 0; item < kItemCount; ++item) {
        const QPointF c = itemPixel(item);
        // The hit area is a square reaching just under 16 px to each side of the centre. Items are
        // tried in index order and the first hit wins, so the listener comes before the sources.
        if (std::abs(c.x() - at.x()) < 16 && std::abs(c.y() - at.y()) < 16) {
            m_dragging = true;
            // Set together with m_dragging, so mouseMoveEvent can use it as an index without a
            // check of its own.
            m_dragged = item;
            const LocationPoint p = itemPosition(item);
            emit itemPressed(item, p.x, p.y);
            return;
        }
    }
}

void RoomPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        return;
    }
    const LocationPoint p = m_geometry.toMetres(event->position().x(), event->position().y());
    if (p == itemPosition(m_dragged)) {
        return;  // still inside the same tenth of a metre
    }
    // Stored before the signal, so a receiver that asks itemPosition gets the new place.
    m_items[static_cast<size_t>(m_dragged)] = p;
    emit itemDragged(m_dragged, p.x, p.y);
    update();
}

// Emits nothing: the last itemDragged, or itemPressed if the item never moved, already gave the
// final position.
void RoomPanel::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
    m_dragged = -1;
}

}  // namespace dsptuner
