/*
 * Turns mouse, key, wheel and accessibility input into one clamped integer position and paints it
 * as a thumb over a partly revealed track picture. thumbPosition maps the position to pixels and
 * positionAt maps pixels back, so both must use the same travel. Input handlers change m_pos first
 * and then emit; setRange and setPosition emit no signal. rebuildCache renders the pictures into
 * member pixmaps on a resize or a change of pictures or thumb size, by way of the application-wide
 * QPixmapCache, so paintEvent only has to copy them.
 */
#include "gui/controls/PictureSlider.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace dsptuner {

namespace {
// Qt gives wheel turns in eighths of a degree, and the usual notch of 15 degrees makes 120.
constexpr int kWheelNotch = 120;
}

namespace {

// The slider as screen readers and the accessibility interface see it: a slider with a value
// that can be read and set. Setting it acts like the user's own step.
class PictureSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PictureSliderAccessible(PictureSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            // With two base classes the cast matters: it yields the address of the value interface
            // part, which a plain this returned as void* would not.
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return slider()->position(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double wanted = value.toDouble(&ok);
        // Text that is no number, NaN and infinities are ignored. Clamping comes before rounding,
        // so a huge value can't overflow the int: 250.4 on a range of 0 to 100 ends as 100.
        if (ok && std::isfinite(wanted)) {
            const double clamped =
                std::clamp(wanted, double(slider()->minimum()), double(slider()->maximum()));
            slider()->setPositionByUser(static_cast<int>(std::lround(clamped)));
        }
    }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    PictureSlider* slider() const { return static_cast<PictureSlider*>(object()); }
};

// Qt offers the class name and the object to its installed factories; a null result leaves the
// object to the others. The string has to match the full class name, namespace included.
QAccessibleInterface* PictureSliderAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("dsptuner::PictureSlider") && object != nullptr &&
        object->isWidgetType()) {
        return new PictureSliderAccessible(static_cast<PictureSlider*>(object));
    }
    return nullptr;
}

}  // namespace

PictureSlider::PictureSlider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation), m_background(0x1c, 0x20, 0x25) {
    // A static initialiser runs once per process, so further sliders don't install the factory
    // again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(PictureSliderAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    // With this attribute Qt doesn't clear the widget before painting, so paintEvent has to fill
    // the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Set before setPictures, which already renders the thumbs at this size.
    m_thumbSize = orientation == Qt::Horizontal ? QSize(14, 24) : QSize(26, 14);
    setPictures(defaultPictures(orientation));
}

PictureSlider::~PictureSlider() = default;

PictureSlider::Pictures PictureSlider::defaultPictures(Qt::Orientation orientation) {
    const QString p = orientation == Qt::Horizontal ? QStringLiteral(":/images/controls/slider_h_")
                                                    : QStringLiteral(":/images/controls/slider_v_");
    // The order must follow the fields of Pictures: background, channel, thumb, thumbFocus,
    // thumbDisabled.
    return {p + "track.svg", p + "fill.svg", p + "thumb_normal.svg", p + "thumb_focus.svg",
            p + "thumb_disabled.svg"};
}

void PictureSlider::setPictures(const Pictures& pictures) {
    m_pictures = pictures;
    rebuildCache();
    update();
}

void PictureSlider::setRange(int minimum, int maximum) {
    m_min = minimum;
    // A maximum below the minimum is raised to it, because std::clamp has undefined behaviour with
    // crossed bounds.
    m_max = std::max(minimum, maximum);
    m_pos = std::clamp(m_pos, m_min, m_max);
    update();
}

void PictureSlider::setPosition(int position) {
    const int before = m_pos;
    m_pos = std::clamp(position, m_min, m_max);
    update();
    // The event is built only for a real change and while accessibility is in use.
    if (m_pos != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_pos);
        QAccessible::updateAccessibility(&event);
    }
}

void PictureSlider::setPositionByUser(int position) {
    if (!isEnabled()) {
        return;
    }
    setPosition(position);
    // Both signals go out even if the position stayed the same, and they carry the clamped
    // position, not the requested one.
    emit SliderMoved(m_id, m_pos);
    emit SliderReleased(m_id, m_pos);
}

void PictureSlider::setMargins(int left, int top, int right, int bottom) {
    m_marginLeft = left;
    m_marginTop = top;
    m_marginRight = right;
    m_marginBottom = bottom;
    update();
}

void PictureSlider::setBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

void PictureSlider::setThumbSize(const QSize& size) {
    m_thumbSize = size;
    rebuildCache();
    update();
}

QSize PictureSlider::sizeHint() const {
    return m_orientation == Qt::Horizontal ? QSize(160, m_thumbSize.height() + 4)
                                           : QSize(m_thumbSize.width() + 4, 160);
}

// Spreads the range evenly over the travel, which is the length less thumb and margins. A
// horizontal slider 160 wide with a 14 px thumb and margins of 2 has a travel of 142, so position
// 50 of 0 to 100 gives x = 71 + 2 = 73. A vertical slider counts from the maximum, which lies at
// the top.
QPointF PictureSlider::thumbPosition() const {
    // Widened before subtracting, since the difference of two ints may not fit in an int.
    const double span = static_cast<double>(m_max) - m_min;
    if (m_orientation == Qt::Horizontal) {
        const double travel = width() - m_thumbSize.width() - m_marginRight - m_marginLeft;
        const double x = span > 0 ? travel / span * (m_pos - m_min) : 0.0;
        return {x + m_marginLeft, static_cast<double>(m_marginTop)};
    }
    const double travel = height() - m_thumbSize.height() - m_marginBottom - m_marginTop;
    const double y = span > 0 ? travel / span * (m_max - m_pos) : 0.0;
    return {static_cast<double>(m_marginLeft), y + m_marginTop};
}

QRectF PictureSlider::thumbRect() const {
    return {thumbPosition(), QSizeF(m_thumbSize)};
}

// The inverse of thumbPosition, with the coordinate taken as the wanted centre of the thumb. For a
// travel of 142 and a range of 0 to 100, x = 80 gives (80 - 7 - 2) * 100 / 142 = 50. Fractions are
// cut off, and coordinates beyond the track end at the minimum or maximum.
int PictureSlider::positionAt(double coordinate) const {
    const double span = static_cast<double>(m_max) - m_min;
    if (span <= 0) {
        return m_min;
    }
    double value;
    if (m_orientation == Qt::Horizontal) {
        const double travel = width() - m_thumbSize.width() - m_marginRight - m_marginLeft;
        // With no room to move, the position is kept; dividing by a zero or negative travel would
        // give a meaningless or reversed value.
        if (travel <= 0) {
            return m_pos;
        }
        value = m_min +
                std::trunc((coordinate - m_thumbSize.width() / 2.0 - m_marginLeft) * span / travel);
    } else {
        const double travel = height() - m_thumbSize.height() - m_marginBottom - m_marginTop;
        if (travel <= 0) {
            return m_pos;
        }
        value = m_max -
                std::trunc((coordinate - m_thumbSize.height() / 2.0 - m_marginTop) * span / travel);
    }
    return static_cast<int>(
        std::clamp(value, static_cast<double>(m_min), static_cast<double>(m_max)));
}

QPixmap PictureSlider::renderPicture(QSvgRenderer* renderer, const QString& path,
                                     QSize size) const {
    if (path.isEmpty() || size.isEmpty()) {
        return {};
    }
    const qreal dpr = devicePixelRatioF();
    // Pages carry dozens of sliders with the same pictures at the same few sizes: each picture
    // is parsed and drawn once per size, not once per slider and resize.
    const QString key = QStringLiteral("PictureSlider:%1:%2x%3@%4")
                            .arg(path)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr);
    if (QPixmap cached; QPixmapCache::find(key, &cached)) {
        return cached;
    }
    QPixmap pixmap = drawPicture(renderer, path, size, dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap PictureSlider::drawPicture(QSvgRenderer* renderer, const QString& path, QSize size,
                                   qreal dpr) {
    if (!path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QPixmap pixmap(path);
        return pixmap.isNull()
                   ? pixmap
                   : pixmap.scaled(size * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // A page carries a dozen sliders of the same few pictures and sizes: render each once.
    const QString key = QStringLiteral("PictureSlider:%1:%2x%3@%4")
                            .arg(path)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    renderer->load(path);
    pixmap = QPixmap(size * dpr);
    // Once the ratio is set the painter works in logical units, so drawing into size fills all
    // size * dpr device pixels.
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    // An SVG that can't be parsed leaves the pixmap transparent, and that result is cached too.
    if (renderer->isValid()) {
        QPainter p(&pixmap);
        renderer->render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// One renderer serves all the pictures in turn, as each is drawn before the next is loaded.
// Background and channel follow the widget size and the thumbs follow m_thumbSize, so a change to
// either has to come through here.
void PictureSlider::rebuildCache() {
    QSvgRenderer renderer;
    m_bgPixmap = renderPicture(&renderer, m_pictures.background, size());
    m_channelPixmap = renderPicture(&renderer, m_pictures.channel, size());
    m_thumbPixmap = renderPicture(&renderer, m_pictures.thumb, m_thumbSize);
    m_thumbFocusPixmap = renderPicture(&renderer, m_pictures.thumbFocus, m_thumbSize);
    m_thumbDisabledPixmap = renderPicture(&renderer, m_pictures.thumbDisabled, m_thumbSize);
}

void PictureSlider::resizeEvent(QResizeEvent*) {
    rebuildCache();
}

void PictureSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    p.drawPixmap(0, 0, m_bgPixmap);
    const QPointF thumb = thumbPosition();
    if (!m_channelPixmap.isNull()) {
        const qreal dpr = m_channelPixmap.devicePixelRatio();
        // The channel picture is cropped at the middle of the thumb, not squeezed. The source
        // rectangle is given in device pixels of the pixmap, hence the factor dpr.
        if (m_orientation == Qt::Horizontal) {
            const qreal w = thumb.x() + m_thumbSize.width() / 2.0;
            p.drawPixmap(QRectF(0, 0, w, height()), m_channelPixmap,
                         QRectF(0, 0, w * dpr, height() * dpr));
        } else {
            // The minimum is at the bottom, so the filled part runs from the thumb down.
            const qreal y = thumb.y() + m_thumbSize.height() / 2.0;
            p.drawPixmap(QRectF(0, y, width(), height() - y), m_channelPixmap,
                         QRectF(0, y * dpr, width() * dpr, (height() - y) * dpr));
        }
    }
    const QPixmap& thumbPicture =
        !isEnabled() ? m_thumbDisabledPixmap : (hasFocus() ? m_thumbFocusPixmap : m_thumbPixmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(thumb, thumbPicture);
}

// Emits nothing itself: the handlers send the signals afterwards, and wheelEvent first compares
// positions to see whether the step had any effect.
void PictureSlider::stepBy(int delta) {
    m_pos = std::clamp(m_pos + delta, m_min, m_max);
    update();
}

void PictureSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF at = event->position();
    const QRectF thumb = thumbRect();
    // Only a press on the thumb starts a drag; a press beside it moves one step towards the
    // pointer.
    if (thumb.contains(at)) {
        m_dragging = true;
    } else if (m_orientation == Qt::Horizontal) {
        stepBy(at.x() <= thumb.center().x() ? -1 : +1);
    } else {
        stepBy(at.y() > thumb.center().y() ? -1 : +1);
    }
    emit SliderMoved(m_id, m_pos);
}

void PictureSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        return;
    }
    const QPointF at = event->position();
    // The thumb's centre goes to the pointer, wherever on the thumb the drag began.
    m_pos = positionAt(m_orientation == Qt::Horizontal ? at.x() : at.y());
    update();
    emit SliderMoved(m_id, m_pos);
}

void PictureSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = false;
    // Sent after a click on the track too, not just after a drag.
    emit SliderReleased(m_id, m_pos);
}

void PictureSlider::keyPressEvent(QKeyEvent* event) {
    int delta = 0;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right:
            delta = 1;
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            delta = -1;
            break;
        default:
            // The base class leaves other keys unhandled, so they can travel on to the parent.
            QWidget::keyPressEvent(event);
            return;
    }
    stepBy(delta);
    emit SliderMoved(m_id, m_pos);
    emit SliderReleased(m_id, m_pos);
}

void PictureSlider::wheelEvent(QWheelEvent* event) {
    // One step per notch; high-resolution wheels and touchpads deliver fractions of a notch,
    // which add up until a whole notch has turned.
    m_wheelRemainder += event->angleDelta().y();
    // Division cuts towards zero and the rest keeps its sign: two turns of 80 make 160, which is
    // one step with 40 left over.
    const int steps = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= steps * kWheelNotch;
    // Accepted even when no whole step is due, so that a surrounding scroll area doesn't move
    // instead.
    event->accept();
    for (int i = 0; i < std::abs(steps); ++i) {
        const int before = m_pos;
        stepBy(steps > 0 ? 1 : -1);
        if (m_pos == before) {
            break;  // at its end: nothing changed, so nothing is written again
        }
        emit SliderMoved(m_id, m_pos);
        emit SliderReleased(m_id, m_pos);
    }
}

void PictureSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
    emit SliderFocused(m_id);
}

void PictureSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Losing the focus ends a drag, so further moves of the held mouse change nothing.
    m_dragging = false;
    update();
}

void PictureSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        m_dragging = false;
        // A part of a notch gathered before the change must not count towards a step after it.
        m_wheelRemainder = 0;
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace dsptuner
