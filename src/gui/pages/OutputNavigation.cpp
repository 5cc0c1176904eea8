/*
 * Builds the row of twelve page buttons and the separate system response button, and turns clicks
 * into calls of the context's hooks. Buttons 0..7 all lead to the outputs page, each with its own
 * channel, while 8..11 each lead to a page of their own. The row does not switch pages itself:
 * activate asks showPage for one, and setCurrent sets the checked marks from the page id given at
 * construction.
 */
#include "gui/pages/OutputNavigation.h"

#include <QHBoxLayout>

#include "gui/app/HostedPage.h"
#include "gui/app/Language.h"
#include "gui/controls/ControlFonts.h"
#include "gui/controls/PictureButton.h"
#include "gui/pages/OutputSections.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {

namespace {
// Indexed by channel and not in ascending order: CH 2 is 1072 and CH 3 is 1070.
constexpr int kChannelIds[8] = {1069, 1072, 1070, 1071, 1076, 1077, 1078, 1079};
// Indexed by target minus 8, so the order must match the Target enum: Location, Recording, Delay,
// Compressor.
constexpr int kTargetPage[OutputNavigation::TargetCount - 8] = {kPageLocation, kPageRecording,
                                                                kPageDelay, kPageCompressor};
}  // namespace

// The ids do not follow the enum's order either: Delay is button 10 with id 1080, Compressor is
// button 11 with id 1075. An index outside 0..11 gives 0.
int OutputNavigation::ButtonId(int i) {
    if (i >= 0 && i < 8) {
        return kChannelIds[i];
    }
    switch (i) {
        case Location:
            return 1073;
        case Recording:
            return 1074;
        case Compressor:
            return 1075;
        case Delay:
            return 1080;
        default:
            return 0;
    }
}

OutputNavigation::OutputNavigation(PageContext& context, int pageId, QWidget* parent)
    : QWidget(parent), m_context(context), m_pageId(pageId) {
    setObjectName(QStringLiteral("outputNavigation"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    for (int i = 0; i < TargetCount; ++i) {
        auto* button = new PictureButton(this);
        // Checkable so that setCurrent can show the current page as a pressed button.
        button->setCheckable(true);
        button->setFont(SongFont(12));
        button->setFocusPolicy(Qt::TabFocus);
        button->setMinimumWidth(58);
        button->setFixedHeight(26);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        button->setObjectName(QStringLiteral("nav%1").arg(ButtonId(i)));
        SetControlId(button, ButtonId(i));
        m_buttons[static_cast<size_t>(i)] = button;
        // A gap separates the channels from the page buttons.
        if (i == 8) {
            row->addSpacing(10);
        }
        row->addWidget(button, 1);
        connect(button, &PictureButton::clicked, this, [this, i] { activate(i); });
    }
    m_system = new PictureButton(this);
    m_system->setFont(SongFont(12));
    m_system->setFocusPolicy(Qt::TabFocus);
    m_system->setMinimumWidth(58);
    m_system->setFixedHeight(26);
    m_system->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_system->setObjectName(QStringLiteral("navSystemResponse"));
    row->addSpacing(10);
    row->addWidget(m_system, 1);
    connect(m_system, &PictureButton::clicked, this, [this] {
        // This button opens a window instead of a page, so it must not stay marked after a click.
        m_system->setChecked(false);
        if (m_context.openSystemResponse) {
            m_context.openSystemResponse();
        }
    });
    relabel();
}

void OutputNavigation::relabel() {
    const Language& language = m_context.language;
    for (int c = 0; c < 8; ++c) {
        m_buttons[static_cast<size_t>(c)]->setText(ChannelName(c, language));
    }
    m_buttons[Location]->setText(language.pick("声场定位", "Location"));
    m_buttons[Recording]->setText(language.pick("录音输出", "Record"));
    m_buttons[Delay]->setText(language.pick("延时调节", "Delay"));
    m_buttons[Compressor]->setText(language.pick("输出压限", "Comp"));
    m_system->setText(language.pick("系统响应", "System"));
    m_system->setToolTip(
        language.pick("所有输出的预测响应与求和", "All outputs' predicted response and their sum"));
    for (PictureButton* button : m_buttons) {
        button->setAccessibleName(button->text());
    }
    m_system->setAccessibleName(language.pick("系统响应", "System response"));
}

// A channel button is marked only on the outputs page, where setCurrent(3) marks CH 4. On any
// other page the channel is ignored and the page id alone decides, so on the delay page button 10
// is marked whatever is passed.
void OutputNavigation::setCurrent(int channel) {
    for (int i = 0; i < TargetCount; ++i) {
        const bool current =
            i < 8 ? (m_pageId == kPageOutputs && i == channel) : kTargetPage[i - 8] == m_pageId;
        m_buttons[static_cast<size_t>(i)]->setChecked(current);
    }
}

void OutputNavigation::activate(int i) {
    // A click must not change the marks by itself: the page shown decides them.
    const int pageId = i < 8 ? kPageOutputs : kTargetPage[i - 8];
    // The click has already toggled the button of the page being shown, so its mark is put back
    // and no page is requested. Passing -1 is enough because these buttons belong to pages without
    // a channel. Channel buttons skip this branch, since a click on the outputs page may ask for
    // another channel.
    if (pageId == m_pageId && i >= 8) {
        setCurrent(-1);
        return;
    }
    if (m_context.showPage) {
        // Pages other than the outputs page are requested with channel 0.
        m_context.showPage(pageId, i < 8 ? i : 0);
    }
}

}  // namespace dsptuner
