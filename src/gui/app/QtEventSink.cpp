#include "gui/app/QtEventSink.h"

#include <QMetaObject>

namespace dsptuner {

void QtEventSink::post(Event event, int w, int l) {
    if (m_closed.load()) {
        return;
    }
    // The functor runs in this object's thread; Qt drops it if the object is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, event, w, l] {
            if (!m_closed.load()) {
                emit eventArrived(event, w, l);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace dsptuner
