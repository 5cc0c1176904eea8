#pragma once

// The page kit: what every processing page and floating dialog, input side and output side,
// shares: the page colour, reading model values under the mirror lock, rounding them for
// display, reading typed numbers, and building the page's sliders with their accessible names.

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

// The model value of (group, param), or `fallback` when the parameter has no model value. Give
// the fallback wherever 0 means something (a speaker position, a mute level): a parameter the
// image does not hold must not read as a setting.
double ModelValue(Device& device, int group, int param, double fallback = 0.0);
// The same, rounded to the nearest whole number (half away from zero), never truncated.
int ModelInt(Device& device, int group, int param);
// Rounds a display value half away from zero; a non-finite value reads as 0.
int RoundForDisplay(double value);
// The number at the start of a text ("+3.0dB" -> 3, "1000Hz" -> 1000); anything that is not a
// finite number reads as 0. Read in the C locale: these fields always show a decimal point.
double LeadingNumber(const QString& text);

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
