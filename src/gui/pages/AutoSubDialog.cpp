/*
 * Edits two device parameters, the switch (1, 12) and the percentage (1, 13), from a small
 * non-modal dialog. A user's action goes from the widget through SetParam to the device and is
 * then announced with edited; RefreshAutoSub goes the other way, from the model to the widgets,
 * and has to be called when the values change elsewhere. The constructor ends with relabel and
 * RefreshAutoSub, which supply the texts and values the widgets were created without.
 */
#include "gui/pages/AutoSubDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/PageKit.h"

namespace dsptuner {

AutoSubDialog::AutoSubDialog(PageContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setModal(false);
    SetDialogId(this, kDialogId);
    UsePageBackground(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    m_description = new QLabel(this);
    SetControlId(m_description, 1005);
    m_description->setWordWrap(true);
    m_description->setMinimumWidth(360);
    layout->addWidget(m_description);

    auto* row = new QGridLayout;
    m_enable = new QCheckBox(this);
    SetControlId(m_enable, 1045);
    m_caption = new QLabel(this);
    SetControlId(m_caption, 1123);
    m_ratio = MakePageSlider(this, 1000, 0, 100);
    m_value = new QLabel(this);
    SetControlId(m_value, 1127);
    m_value->setMinimumWidth(44);
    row->addWidget(m_enable, 0, 0);
    row->addWidget(m_caption, 0, 1);
    row->addWidget(m_ratio, 0, 2);
    row->addWidget(m_value, 0, 3);
    row->setColumnStretch(2, 1);
    layout->addLayout(row);

    // Uses clicked rather than toggled: setChecked in RefreshAutoSub does not emit clicked, so
    // showing a value does not write it back.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        SetParam(m_context.device, 1, 12, on ? 1 : 0);
        showEnabled(on);
        emit edited();
    });
    connect(m_ratio, &PictureSlider::SliderMoved, this, [this](int, int value) {
        SetParam(m_context.device, 1, 13, value);
        m_value->setText(QString::asprintf("%d%%", value));
        emit edited();
    });

    relabel();
    RefreshAutoSub();
}

// The check box itself stays enabled, otherwise the function could not be switched on again.
void AutoSubDialog::showEnabled(bool on) {
    m_caption->setEnabled(on);
    m_ratio->setEnabled(on);
    m_value->setEnabled(on);
}

// The ratio is shown even while the function is off, only greyed: 0 and 40 give an unchecked box
// and a disabled "40%".
void AutoSubDialog::RefreshAutoSub() {
    const bool on = ModelValue(m_context.device, 1, 12) != 0.0;
    const int ratio = ModelInt(m_context.device, 1, 13);
    m_enable->setChecked(on);
    m_ratio->setPosition(ratio);
    m_value->setText(QString::asprintf("%d%%", ratio));
    showEnabled(on);
}

void AutoSubDialog::relabel() {
    const Language& lang = m_context.language;
    setWindowTitle(lang.pick("自动超低音量衰减", "Auto SUB vol decay"));
    m_description->setText(
        lang.pick("当检测到话筒信号时，超低音量自动调节成所设置的超低比例，1秒之后，超低音量逐渐恢"
                  "复成正常比例",
                  "When detected mic level,the SUB vol is auto decay."));
    m_enable->setText(lang.pick("启用", "ON"));
    m_caption->setText(lang.pick("超低比例", "SUB Vol"));
    // Applied after the built-in texts and before the accessible captions, which are read back
    // from the widgets and so match what is finally displayed.
    ApplyLanguageTable(this, kDialogId, lang.table());
    SetAccessibleCaption(m_enable, m_enable->text());
    SetAccessibleCaption(m_ratio, m_caption->text());
    SetAccessibleCaption(m_value, m_caption->text());
    SetAccessibleCaption(m_description, m_description->text());
}

}  // namespace dsptuner
