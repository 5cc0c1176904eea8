#pragma once

// Small pieces the input-side pages and dialogs share: reading model values under the mirror
// lock, rounding them for display, and building the page's sliders and value labels with their
// accessible names.

#include <QColor>
#include <QString>
#include <initializer_list>

class QLabel;
class QWheelEvent;
class QWidget;

namespace dsptuner {

class Device;
class PictureSlider;

// The page background of every processing page and floating dialog.
inline const QColor kPageBackground{240, 250, 255};

// The model value of (group, param), or 0 when the parameter has no model value.
double ModelValue(Device& device, int group, int param);
// The same, rounded to the nearest whole number (half away from zero), never truncated.
int ModelInt(Device& device, int group, int param);
// Rounds a display value half away from zero; a non-finite value reads as 0.
int RoundForDisplay(double value);

// A horizontal (or vertical) picture slider for a light page background.
PictureSlider* MakePageSlider(QWidget* parent, int controlId, int minimum, int maximum,
                              Qt::Orientation orientation = Qt::Horizontal);

// Names a control for screen readers (its caption in the current language).
void SetAccessibleCaption(QWidget* widget, const QString& caption);

// Hands a wheel event to the focused widget when it is one of `sliders`; true when it did.
// Safe against the event coming back up to the sender.
bool ForwardWheelToFocused(QWheelEvent* event, std::initializer_list<QWidget*> sliders);

// Paints a widget's background with the page colour.
void UsePageBackground(QWidget* widget);

}  // namespace dsptuner
