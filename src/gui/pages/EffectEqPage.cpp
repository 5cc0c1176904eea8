/*
 * Connects one of four effect EQs to an embedded EqArea. An argument from 0 to 3 picks a row of a
 * fixed table, and that row supplies the EQ set, the bypass parameter and the title. Band values
 * reach the area through a read callback on the device's mirrored model, and edits go back through
 * a write callback. Both callbacks must be in place before the first ApplyLanguage, because it
 * ends in Reload, which reads the bands.
 */
#include "gui/pages/EffectEqPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/PictureButton.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/PageKit.h"

namespace dsptuner {

namespace {

constexpr int kDialogId = 421;

struct EffectEq {
    int eqSet;
    int bypassGroup, bypassParam;
    const char* zh;
    const char* en;
};

// Indexed by the page argument, so the row order is part of the interface: argument 0 gives EQ set
// 4 with its bypass at group 3, parameter 7, and argument 2 gives set 2.
const EffectEq kEffectEqs[4] = {
    {4, 3, 7, "混响A效果", "REVERB A"},
    {5, 3, 19, "混响B效果", "REVERB B"},
    {2, 2, 7, "回声A效果", "ECHO A"},
    {3, 2, 21, "回声B效果", "ECHO B"},
};

}  // namespace

// Out-of-range arguments land on the nearest row: 7 becomes 3 and yields set 3, and -1 becomes 0
// and yields set 4.
int EffectEqPage::EqSetOf(int argument) {
    return kEffectEqs[std::clamp(argument, 0, 3)].eqSet;
}

std::pair<int, int> EffectEqPage::BypassParamOf(int argument) {
    const EffectEq& eq = kEffectEqs[std::clamp(argument, 0, 3)];
    return {eq.bypassGroup, eq.bypassParam};
}

QString EffectEqPage::TitleOf(int argument, int language) {
    const EffectEq& eq = kEffectEqs[std::clamp(argument, 0, 3)];
    return QString::fromUtf8(language == kEnglish ? eq.en : eq.zh);
}

EffectEqPage::EffectEqPage(PageContext& context, int argument, QWidget* parent)
    : HostedPage(kPageEffectEq, parent), m_context(context) {
    m_argument = std::clamp(argument, 0, 3);
    SetDialogId(this, kDialogId);
    UsePageBackground(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    m_title = new QLabel(this);
    SetControlId(m_title, 1258);
    m_title->setStyleSheet(
        QStringLiteral("QLabel { color: white; font-size: 18px; font-weight: bold;"
                       " padding: 4px 18px; border-radius: 6px;"
                       " background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                       " stop:0 #15428b, stop:1 #4a7cc0); }"));
    header->addWidget(m_title);
    header->addStretch(1);
    m_back = new PictureButton(this);
    SetControlId(m_back, 1068);
    m_back->setPictures(QStringLiteral(":/images/controls/button_normal.svg"),
                        QStringLiteral(":/images/controls/button_hover.svg"),
                        QStringLiteral(":/images/controls/button_pressed.svg"));
    m_back->setMinimumWidth(110);
    connect(m_back, &PictureButton::clicked, this, &EffectEqPage::goBack);
    header->addWidget(m_back);
    layout->addLayout(header);

    m_eqArea = new EqArea(this);
    m_eqArea->setCopiedEqSet(&m_context.copiedEqSet);
    // The mirror lock is held while the band is looked up and copied out. A band the model cannot
    // supply comes back as a default EqBandValues instead of an error.
    m_eqArea->setReadBand([this](int set, int band) {
        std::lock_guard lock(m_context.device.mirrorMutex);
        const auto b = ReadEqBand(m_context.device.mirrors.model, set, band);
        if (!b) {
            return EqBandValues{};
        }
        return EqBandValues{b->type, static_cast<double>(b->frequencyHz), b->gainDb, b->q};
    });
    m_eqArea->setEditGroup(HistoryEditGroup(m_context.device));
    m_eqArea->setWriteBand([this](const EqCurveEditor& panel, int band) {
        // The effect sets carry no linked sections: exactly one band record per edit.
        const EqCurveEditor::EqBand& b = panel.band(band);
        // The frequency is cut to whole hertz, so 1234.7 is passed on as 1234. Gain and Q go
        // through unchanged.
        SetEqBand(m_context.device, panel.eqSet(), band, b.type, std::trunc(b.frequencyHz),
                  b.gainDb, b.q, 0.0);
    });
    layout->addWidget(m_eqArea, 1);

    ApplyLanguage();
}

// Goes through ApplyLanguage and not just Reload, though Reload alone would fetch the new set.
// Callers need no further reload.
void EffectEqPage::SetArgument(int argument) {
    m_argument = std::clamp(argument, 0, 3);
    ApplyLanguage();
}

void EffectEqPage::Reload() {
    m_title->setText(TitleOf(m_argument, m_context.language.index()));
    SetAccessibleCaption(m_title, m_title->text());
    EqAreaConfig config;
    config.eqSet = EqSetOf(m_argument);
    config.rows = 7;
    config.typeColumnWidth = 55;
    // Set before the bands are loaded, because ReloadEqArea finishes by passing the area's stored
    // bypass state to the curve.
    m_eqArea->setBypass(eqBypassed());
    // Rebuilding the band list is the costly part: only another EQ set needs it.
    if (m_eqArea->config().eqSet == config.eqSet && m_eqArea->config().rows == config.rows &&
        m_eqArea->config().typeColumnWidth == config.typeColumnWidth) {
        m_eqArea->ReloadEqArea();
    } else {
        m_eqArea->configure(config);
    }
}

void EffectEqPage::ApplyLanguage() {
    const Language& lang = m_context.language;
    m_back->setText(lang.pick("返回", "Back"));
    ApplyLanguageTable(this, kDialogId, lang.table());
    // Taken after the language table has been applied, so the accessible caption matches the text
    // the button ends up with.
    SetAccessibleCaption(m_back, m_back->text());
    if (m_eqArea->language() != lang.index()) {  // the area rebuilds its list for a new language
        m_eqArea->setLanguage(lang.index());
    }
    Reload();
}

void EffectEqPage::goBack() {
    // Without a showPage handler the button does nothing.
    if (m_context.showPage) {
        m_context.showPage(kPageMicEffects, m_context.micPageArgument);
    }
}

bool EffectEqPage::eqBypassed() const {
    const auto [group, param] = BypassParamOf(m_argument);
    return ModelValue(m_context.device, group, param) != 0.0;
}

// The new state is the opposite of what the model holds, not of what the area shows. The area is
// then told separately, since no reload follows.
void EffectEqPage::toggleEqBypass() {
    const auto [group, param] = BypassParamOf(m_argument);
    const bool bypass = !eqBypassed();
    SetParam(m_context.device, group, param, bypass ? 1 : 0);
    m_eqArea->setBypass(bypass);
}

void EffectEqPage::resetEq() {
    // Lives until the end of the function, so the whole reset runs inside one edit gesture.
    const ScopedEditGesture step(m_context.device.history);
    ResetEqSet(m_context.device, EqSetOf(m_argument));
    Reload();
}

}  // namespace dsptuner
