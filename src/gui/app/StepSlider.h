#pragma once

// The slider of the control surface. A press on the track outside the handle moves one step
// towards the pointer (not a page, not to the pointer); dragging reports every position and once
// more at release; keys move as QSlider does. Every user change is reported by `userChanged`;
// programmatic setValue reports nothing, so refreshing from the model never writes back.
// Wheel events are left to the owner (the main window steps sliders itself, one per notch).

#include <QSlider>

namespace dsptuner {

class StepSlider : public QSlider {
    Q_OBJECT
public:
    explicit StepSlider(QWidget* parent = nullptr);

signals:
    void userChanged(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool onHandle(const QPoint& pos) const;
};

}  // namespace dsptuner
