/*
 * Funnels a QSlider's value changes into userChanged while letting model refreshes pass
 * unreported. Drags arrive through sliderMoved and sliderReleased, other changes through
 * valueChanged, which is filtered by m_quiet and the slider's down state. Presses on the track are
 * handled here; presses on the handle go to the base class.
 */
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
    // A drag reports every position and the release; any other change of the value (keys, a
    // press on the track, the accessibility interface) is reported once it has been applied.
    connect(this, &QSlider::sliderMoved, this, &StepSlider::userChanged);
    connect(this, &QSlider::sliderReleased, this, [this] { emit userChanged(value()); });
    // During a drag sliderMoved already reports, so without the isSliderDown() test a drag step
    // would be emitted twice.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (!m_quiet && !isSliderDown()) {
            emit userChanged(value);
        }
    });
}

void StepSlider::setValueQuietly(int value) {
    m_quiet = true;
    setValue(value);
    m_quiet = false;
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
    // With value 5 and a press right of the handle this sets 6; inverted appearance gives 4. The
    // base class never sees the press, so the slider is not down and valueChanged reports the
    // step. setValue() clamps, so at the limit nothing is emitted.
    setValue(value() + (forward != invertedAppearance() ? singleStep() : -singleStep()));
    event->accept();
}

void StepSlider::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

}  // namespace dsptuner
