/*
 * Small helpers for pages: locked model reads, conversions between numbers and text or display
 * values, and widget set-up. They hold no page state; the only things kept between calls are a
 * compiled expression and the wheel guard.
 */
#include "gui/pages/PageKit.h"

#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/Device.h"
#include "gui/controls/AccessibleLabel.h"
#include "gui/controls/PictureSlider.h"

namespace dsptuner {

double ModelValue(Device& device, int group, int param, double fallback) {
    std::lock_guard lock(device.mirrorMutex);
    return device.mirrors.model.value(group, param).value_or(fallback);
}

double LeadingNumber(const QString& text) {
    // Accepts an optional sign and digits with or without a decimal point: " -.5dB" gives -0.5 and
    // "12." gives 12. Exponents are not read, so "1e3" gives 1.
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+))"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        return 0.0;
    }
    bool ok = false;
    const double value = m.captured(1).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

int RoundForDisplay(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // Clamped before the cast, because converting a double outside the int range is undefined
    // behaviour. 3e9 becomes 2147483647.
    constexpr double kLimit = 2147483647.0;
    return static_cast<int>(std::clamp(std::round(value), -kLimit, kLimit));
}

int ModelInt(Device& device, int group, int param) {
    return RoundForDisplay(ModelValue(device, group, param));
}

PictureSlider* MakePageSlider(QWidget* parent, int controlId, int minimum, int maximum,
                              Qt::Orientation orientation) {
    auto* slider = new PictureSlider(orientation, parent);
    slider->setControlId(controlId);
    slider->setRange(minimum, maximum);
    slider->setBackgroundColor(kPageBackground);
    slider->setAccessibleDescription(QString());
    if (orientation == Qt::Horizontal) {
        slider->setMinimumWidth(110);
        slider->setFixedHeight(28);
    } else {
        slider->setMinimumHeight(110);
        slider->setFixedWidth(32);
    }
    return slider;
}

void SetAccessibleCaption(QWidget* widget, const QString& caption) {
    if (qobject_cast<QComboBox*>(widget) != nullptr) {
        NameForScreenReaders(widget, caption);  // a combo box's name needs a label relation
    } else if (widget != nullptr) {
        widget->setAccessibleName(caption);
    }
}

bool ForwardWheelToFocused(QWheelEvent* event, std::initializer_list<QWidget*> sliders) {
    // sendEvent() delivers at once, and a wheel event the slider ignores travels up to its
    // parents, which may call this function again. The flag makes that nested call return false
    // instead of forwarding forever.
    static bool forwarding = false;
    QWidget* focus = QApplication::focusWidget();
    if (forwarding || focus == nullptr) {
        return false;
    }
    for (QWidget* slider : sliders) {
        if (slider == focus) {
            forwarding = true;
            QApplication::sendEvent(focus, event);
            forwarding = false;
            event->accept();
            return true;
        }
    }
    return false;
}

void UsePageBackground(QWidget* widget) {
    // Without auto-fill, Qt would not paint a child widget's background from the palette's Window
    // colour set below.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, kPageBackground);
    widget->setPalette(palette);
}

}  // namespace dsptuner
