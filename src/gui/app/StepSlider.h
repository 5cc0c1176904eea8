#pragma once

// The slider of the control surface. A press on the track outside the handle moves one step
// towards the pointer (not a page, not to the pointer); dragging reports every position and once
// more at release; keys move as QSlider does. Every change that did not come from the model is
// reported by `userChanged`: mouse, keys, and a value set through the accessibility interface
// (which calls setValue), so an assistive tool's move writes like the user's own. Refreshing from
// the model goes through `setValueQuietly` and never writes back.
// Wheel events are left to the owner (the main window steps sliders itself, one per notch).

#include <QSlider>

namespace dsptuner {

class StepSlider : public QSlider {
    Q_OBJECT
public:
    explicit StepSlider(QWidget* parent = nullptr);

    // Shows `value` without reporting it (the model already holds it).
    void setValueQuietly(int value);

signals:
    void userChanged(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool onHandle(const QPoint& pos) const;

    bool m_quiet = false;
};

}  // namespace dsptuner
