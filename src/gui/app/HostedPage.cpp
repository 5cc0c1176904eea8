/*
 * Sorts page ids into groups, provides the base of the processing pages and directs wheel turns to
 * the control last used. A visible page and the WheelRule object each filter the events of the
 * whole application and pass wheel turns to RouteWheel. That function either leaves the event to
 * its normal course or sends it to the focused control and has the original filtered out.
 */
#include "gui/app/HostedPage.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QSvgRenderer>
#include <QWheelEvent>
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/PictureSlider.h"

namespace dsptuner {

bool IsKnownPage(int pageId) {
    switch (pageId) {
        case kPageMicEffects:
        case kPageDelay:
        case kPageLocation:
        case kPageCompressor:
        case kPageOutputs:
        case kPageEffectEq:
        case kPageRecording:
            return true;
        default:
            return false;
    }
}

bool PageHasEq(int pageId) {
    return pageId == kPageMicEffects || pageId == kPageOutputs || pageId == kPageEffectEq ||
           pageId == kPageRecording;
}

// Of the known pages only kPageMicEffects and kPageEffectEq give false; an unknown id gives false
// too, so this does not replace IsKnownPage.
bool IsOutputPage(int pageId) {
    return pageId == kPageOutputs || pageId == kPageDelay || pageId == kPageLocation ||
           pageId == kPageCompressor || pageId == kPageRecording;
}

HostedPage::HostedPage(int pageId, QWidget* parent) : QWidget(parent), m_pageId(pageId) {}

// Wheel events go to the widget under the pointer; a shown page has to see them first to send
// them to the focused control instead.
void HostedPage::showEvent(QShowEvent* event) {
    // Installing a filter that is already there only moves it to the front, so repeated show
    // events still need just the one removal in hideEvent.
    QWidget::showEvent(event);
    qApp->installEventFilter(this);
}

void HostedPage::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool TakesWheel(const QWidget* widget) {
    return qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const PictureSlider*>(widget) != nullptr ||
           qobject_cast<const EqCurveEditor*>(widget) != nullptr;
}

bool RouteWheel(QWidget* scope, QObject* watched, QEvent* event,
                const std::function<bool(const QWidget*)>& takesWheel) {
    // The sendEvent below runs through the application's filters again and so comes back here. The
    // flag, shared by every page and dialog, lets that nested event pass to its control instead of
    // being routed once more.
    static bool forwarding = false;
    if (event->type() != QEvent::Wheel || forwarding || !watched->isWidgetType()) {
        return false;
    }
    auto* target = static_cast<QWidget*>(watched);
    // isAncestorOf is false for the scope itself and for widgets in another window, so turns
    // delivered to those are left alone.
    if (!scope->isAncestorOf(target)) {
        return false;
    }
    // The control under the pointer takes the turn itself, and the focus with it, so the next
    // turn elsewhere on the page goes on with the same control.
    for (QWidget* w = target; w != nullptr && w != scope; w = w->parentWidget()) {
        if (takesWheel(w)) {
            // A disabled control gets no focus but still ends the search, so a turn over it does
            // not move the focused control instead.
            if (w->isEnabled() && w->focusPolicy() != Qt::NoFocus && !w->hasFocus()) {
                w->setFocus(Qt::MouseFocusReason);
            }
            return false;
        }
    }
    QWidget* focus = scope->window()->focusWidget();
    // Forwarding needs a focused control inside the scope that can act on the turn and would not
    // get it anyway as the target or one of its parents.
    if (focus == nullptr || focus == target || focus->isAncestorOf(target) ||
        !scope->isAncestorOf(focus) || !focus->isEnabled() || !focus->isVisible() ||
        !takesWheel(focus)) {
        return false;
    }
    forwarding = true;
    QApplication::sendEvent(focus, event);
    forwarding = false;
    // Qt goes on offering a wheel event to the parent widgets unless it was accepted, so the turn
    // counts as used even if the focused control ignored it.
    event->accept();
    return true;
}

WheelRule::WheelRule(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

WheelRule::~WheelRule() {
    qApp->removeEventFilter(this);
}

// The dialog that holds the watched widget becomes the scope; turns in windows that are not a
// QDialog pass through untouched.
bool WheelRule::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !watched->isWidgetType()) {
        return false;
    }
    auto* dialog = qobject_cast<QDialog*>(static_cast<QWidget*>(watched)->window());
    return dialog != nullptr && RouteWheel(dialog, watched, event, TakesWheel);
}

// An override changes both which controls keep a turn made over them and which focused control may
// receive a forwarded one.
bool HostedPage::takesPageWheel(const QWidget* focus) const {
    return TakesWheel(focus);
}

bool HostedPage::eventFilter(QObject* watched, QEvent* event) {
    if (RouteWheel(this, watched, event, [this](const QWidget* w) { return takesPageWheel(w); })) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

EmptyPage::EmptyPage(int pageId, int index, QWidget* parent)
    : HostedPage(pageId, parent), m_index(index) {
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Setting the same index again emits nothing, so a listener that writes the index back does not
// start a loop.
void EmptyPage::setIndex(int index) {
    if (index != m_index) {
        m_index = index;
        emit indexChanged(index);
    }
}

void EmptyPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(240, 250, 255));
    // A quiet mark of the application where the page's controls will stand.
    static QSvgRenderer mark(QStringLiteral(":/images/app/app.svg"));
    const int side = 160;
    const QWidget* host = parentWidget() != nullptr ? parentWidget() : this;
    // Centres the mark in the part that fits the host: a page 1000 pixels high in a host of 600
    // puts it around y = 299.
    const QRect visible = rect().intersected(QRect(QPoint(0, 0), host->size()));
    painter.setOpacity(0.08);
    mark.render(&painter, QRectF(visible.center().x() - side / 2.0,
                                 visible.center().y() - side / 2.0, side, side));
}

}  // namespace dsptuner
