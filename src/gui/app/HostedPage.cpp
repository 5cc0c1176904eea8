#include "gui/app/HostedPage.h"

#include <QPainter>
#include <QSvgRenderer>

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
