#include "gui/app/HostedPage.h"

#include <QAbstractSlider>
#include <QApplication>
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

HostedPage::HostedPage(int pageId, QWidget* parent) : QWidget(parent), m_pageId(pageId) {}

// Wheel events go to the widget under the pointer; a shown page has to see them first to send
// them to the focused control instead.
void HostedPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    qApp->installEventFilter(this);
}

void HostedPage::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool HostedPage::takesPageWheel(const QWidget* focus) const {
    return qobject_cast<const QAbstractSlider*>(focus) != nullptr ||
           qobject_cast<const PictureSlider*>(focus) != nullptr ||
           qobject_cast<const EqCurveEditor*>(focus) != nullptr;
}

bool HostedPage::eventFilter(QObject* watched, QEvent* event) {
    static bool forwarding = false;
    if (event->type() != QEvent::Wheel || forwarding || !watched->isWidgetType()) {
        return QWidget::eventFilter(watched, event);
    }
    auto* target = static_cast<QWidget*>(watched);
    QWidget* focus = window()->focusWidget();
    if (focus == nullptr || focus == target || focus->isAncestorOf(target) ||
        !isAncestorOf(target) || !isAncestorOf(focus) || !focus->isEnabled() ||
        !takesPageWheel(focus)) {
        return QWidget::eventFilter(watched, event);
    }
    forwarding = true;
    QApplication::sendEvent(focus, event);
    forwarding = false;
    event->accept();
    return true;
}

EmptyPage::EmptyPage(int pageId, int index, QWidget* parent)
    : HostedPage(pageId, parent), m_index(index) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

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
    const QRect visible = rect().intersected(QRect(QPoint(0, 0), host->size()));
    painter.setOpacity(0.08);
    mark.render(&painter, QRectF(visible.center().x() - side / 2.0,
                                 visible.center().y() - side / 2.0, side, side));
}

}  // namespace dsptuner
