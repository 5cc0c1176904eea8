/*
 * Shows one delay per track as a loudspeaker picture on a horizontal millisecond axis and lets the
 * user drag it. Rows, labels and axis are painted into a cached background, while guides, pictures
 * and values are drawn afresh on each paint. pictureX turns a delay into a position and valueAt
 * turns a position back into a delay, so both must use the same margins and scale. A press selects
 * a track, moves change its value and emit delayDragged, and a release ends the drag.
 */
#include "gui/controls/DelayPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/model/Outputs.h"
#include "gui/controls/ControlFonts.h"

namespace dsptuner {

QString DelayPanel::TrackLabel(int track) {
    // Tracks count from 0 in code but from 1 on screen: track 0 is shown as CH1.
    return QStringLiteral("通道(CH)%1").arg(track + 1);
}

namespace {
const QColor kTrackColours[DelayPanel::kTrackCount] = {
    {227, 207, 87}, {176, 224, 230}, {255, 153, 18}, {65, 105, 225},
    {235, 142, 85}, {106, 90, 205},  {65, 224, 208}, {127, 255, 0}};
constexpr double kPictureWidth = 22;
constexpr double kPictureHeight = 18;
}  // namespace

DelayPanel::DelayPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("delayPanel"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < kTrackCount; ++i) {
        m_labels[static_cast<size_t>(i)] = TrackLabel(i);
        m_values[static_cast<size_t>(i)] = kMinDelayMs;
    }
}

// Emits no signal, so an owner can write a value back in response to delayDragged without starting
// a loop. An out-of-range track is ignored.
void DelayPanel::SetDelayValue(int track, double ms) {
    if (track < 0 || track >= kTrackCount) {
        return;
    }
    m_values[static_cast<size_t>(track)] = ClampDelayMs(ms);
    update();
}

double DelayPanel::delayValue(int track) const {
    return track >= 0 && track < kTrackCount ? m_values[static_cast<size_t>(track)] : 0.0;
}

void DelayPanel::setTrackLabel(int track, const QString& label) {
    if (track >= 0 && track < kTrackCount) {
        m_labels[static_cast<size_t>(track)] = label;
        // Labels are part of the cached background, so it has to be dropped for the new text to
        // appear.
        m_background = QPixmap();
        update();
    }
}

double DelayPanel::spacing() const {
    return (height() - 25.0) / kTrackCount;
}

double DelayPanel::trackY(int track) const {
    // Rounds the row's upper grid line exactly as rebuildBackground does, then adds half a row.
    // With 30 px rows, track 2 is centred at 65 + 15 = 80.
    return std::round(spacing() * track + 5.0) + spacing() / 2.0;
}

// Gives the left edge of the picture, not its centre. The 96 px taken off the width are the 78 px
// label margin and 18 px on the right; at width 496 the axis is 400 px long and its midpoint lies
// at 278.
double DelayPanel::pictureX(int track) const {
    const double scale = (width() - 96.0) / (kAxisMaxMs - kAxisMinMs);
    return std::abs(scale * (delayValue(track) - kAxisMinMs)) + 78.0;
}

double DelayPanel::valueAt(double x) const {
    const double scale = (width() - 96.0) / (kAxisMaxMs - kAxisMinMs);
    // At a width of 96 px or less no axis is left, and the division below would fail or run
    // backwards.
    if (scale <= 0) {
        return kMinDelayMs;
    }
    return ClampDelayMs((x - 78.0) / scale + kAxisMinMs);
}

void DelayPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_background = QPixmap();
}

void DelayPanel::rebuildBackground() {
    const qreal dpr = devicePixelRatioF();
    m_background = QPixmap(size() * dpr);
    m_background.setDevicePixelRatio(dpr);
    m_background.fill(QColor(24, 28, 34));
    QPainter p(&m_background);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = SongFont(12);
    p.setFont(font);
    const double left = 78, right = width() - 18, bottom = height() - 20;
    // Goes one past the last track because the rows need a closing line; the two outer lines are
    // drawn stronger.
    for (int i = 0; i <= kTrackCount; ++i) {
        const double y = std::round(spacing() * i + 5.0);
        const bool edge = i == 0 || i == kTrackCount;
        p.setPen(QPen(edge ? QColor(128, 128, 128) : QColor(64, 64, 64), edge ? 1.0 : 0.6));
        p.drawLine(QPointF(left, y), QPointF(right, y));
    }
    for (int i = 0; i < kTrackCount; ++i) {
        p.setPen(kTrackColours[i]);
        p.drawText(QRectF(2, trackY(i) - 9, left - 4, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   m_labels[static_cast<size_t>(i)]);
    }
    p.setPen(QColor(128, 128, 128));
    const double scale = (width() - 96.0) / (kAxisMaxMs - kAxisMinMs);
    for (double v : {kAxisMinMs, kAxisMaxMs}) {
        const double x = scale * (v - kAxisMinMs) + left;
        p.drawLine(QPointF(x, 5), QPointF(x, bottom));
    }
    p.setPen(Qt::white);
    for (double v = kAxisMinMs; v <= kAxisMaxMs; v += 20.0) {
        const double x = scale * (v - kAxisMinMs) + left;
        p.drawText(QRectF(x - 30, bottom + 2, 60, 16), Qt::AlignCenter,
                   QString::asprintf("%.1fms", v));
    }
}

void DelayPanel::paintEvent(QPaintEvent*) {
    // Covers the first paint, a resize, a changed label and a new device pixel ratio.
    if (m_background.isNull() || m_background.size() != size() * devicePixelRatioF()) {
        rebuildBackground();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_background);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(SongFont(12));
    const double bottom = height() - 20;
    for (int i = 0; i < kTrackCount; ++i) {
        const QColor colour = kTrackColours[i];
        const double x = pictureX(i);
        const double y = trackY(i);
        QPen guide(colour, 1, Qt::DashLine);
        p.setPen(guide);
        p.drawLine(QPointF(78, y), QPointF(x, y));
        QColor faint = colour;
        // The drop line of the dragged track is drawn at twice the opacity of the others, so its
        // place on the axis is easier to follow.
        faint.setAlpha(i == draggedTrack() ? 0x80 : 0x40);
        p.setPen(QPen(faint, 1, Qt::DashLine));
        p.drawLine(QPointF(x, y), QPointF(x, bottom));
        // A small loudspeaker: the box and its cone.
        const QRectF body(x, y - kPictureHeight / 2, kPictureWidth * 0.45, kPictureHeight);
        p.setPen(QPen(colour.darker(130), 1));
        p.setBrush(colour);
        // Trims a quarter of the height at top and bottom, so the 18 px picture has a 9 px box,
        // from which the cone widens to the full 18.
        p.drawRect(body.adjusted(0, kPictureHeight * 0.25, 0, -kPictureHeight * 0.25));
        QPolygonF cone;
        cone << QPointF(body.right(), y - kPictureHeight * 0.25)
             << QPointF(x + kPictureWidth, y - kPictureHeight / 2)
             << QPointF(x + kPictureWidth, y + kPictureHeight / 2)
             << QPointF(body.right(), y + kPictureHeight * 0.25);
        p.drawPolygon(cone);
        p.setPen(colour);
        p.drawText(QPointF(x + 2, y + kPictureHeight / 2 + 12),
                   QString::asprintf("%.1fms", delayValue(i)));
    }
}

void DelayPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF at = event->position();
    for (int i = 0; i < kTrackCount; ++i) {
        const double centreX = pictureX(i) + kPictureWidth / 2;
        // The grab area reaches just under 15 px from the picture's centre in both directions. The
        // first match wins, so where rows are less than 30 px apart the upper track takes the
        // shared strip.
        if (std::abs(centreX - at.x()) < 15 && std::abs(trackY(i) - at.y()) < 15) {
            m_dragging = true;
            m_dragged = i;
            return;
        }
    }
}

void DelayPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        return;
    }
    // Tenths of a millisecond, as the page's field and spin show it.
    const double v =
        ClampDelayMs(std::round(valueAt(event->position().x() - kPictureWidth / 2) * 10.0) / 10.0);
    // m_dragged is a valid index here because it is set together with m_dragging, which was tested
    // above.
    m_values[static_cast<size_t>(m_dragged)] = v;
    emit delayDragged(m_dragged, v);
    update();
}

// Release of any mouse button ends the drag; the repaint takes the highlight off the drop line.
void DelayPanel::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
    m_dragged = -1;
    update();
}

}  // namespace dsptuner
