#include "gui/app/StepSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace dsptuner {

StepSlider::StepSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QSlider::sliderMoved, this, &StepSlider::userChanged);
    connect(this, &QSlider::sliderReleased, this, [this] { emit userChanged(value()); });
    // Keyboard steps arrive as actions; drags are reported through sliderMoved above.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction) {
            // The position is applied after this signal; report the settled value.
            QMetaObject::invokeMethod(
                this, [this] { emit userChanged(value()); }, Qt::QueuedConnection);
        }
    });
}

bool StepSlider::onHandle(const QPoint& pos) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return handle.contains(pos);
}

void StepSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || onHandle(event->position().toPoint())) {
        QSlider::mousePressEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const bool forward = orientation() == Qt::Horizontal
                             ? event->position().x() > handle.center().x()
                             : event->position().y() < handle.center().y();
    const int before = value();
    setValue(before + (forward != invertedAppearance() ? singleStep() : -singleStep()));
    if (value() != before) {
        emit userChanged(value());
    }
    event->accept();
}

void StepSlider::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

}  // namespace dsptuner
