#pragma once

// Names a control for screen readers in a way every platform reads. On Linux, Qt gives a combo
// box's current text as its accessible name (the name is expected from a label relation), so a
// reader says "Front right" or "Auto" without saying what the box is. A label that names the
// control as its buddy supplies that relation: the visible caption when there is one, otherwise
// a hidden label kept for the purpose. Call again after a language switch.

class QLabel;
class QString;
class QWidget;

namespace dsptuner {

// Sets `control`'s accessible name to `name` and makes sure a label with that text is its buddy.
// `caption` is the visible label to use when the control has one (may be null).
void NameForScreenReaders(QWidget* control, const QString& name, QLabel* caption = nullptr);

}  // namespace dsptuner
