/*
 * Builds the output channels page and keeps its widgets in step with the device's model. The
 * constructor creates the strip and the lower area, then relabel() fills in the texts and ends in
 * RefreshOutputPage(), which loads the values from the model. Edits travel the other way: a
 * widget's signal runs a handler that calls a core write function, with the column's own group for
 * the strip and with m_channel for the lower area. Checking boxes during a refresh does not write
 * back, because the handlers hang on `clicked`, which Qt emits for user clicks and not for
 * setChecked().
 */
#include "gui/pages/OutputsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <mutex>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/controls/AccessibleLabel.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/OutputNavigation.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {

namespace {

constexpr int kResetNoticePerChannelMs = 1000;
constexpr int kPositionListFirstId = 1217;  // one speaker position list per channel
constexpr int kCrossoverSliderId = 1014;
constexpr int kDelaySliderId = 1019;

}  // namespace

// A channel outside 0 to 7 falls back to 0 (both -1 and 8 become 0), because m_channel is later
// used as an array index and to pick the parameter group and EQ set.
OutputsPage::OutputsPage(PageContext& context, int channel, QWidget* parent)
    : OutputSidePage(context, kPageOutputs, QStringLiteral("outputsPage"), parent),
      m_channel(channel >= 0 && channel < 8 ? channel : 0) {
    QVBoxLayout* layout = pageLayout();
    auto* strip = new QWidget(this);
    buildStrip(strip);
    layout->addWidget(strip);
    auto* lower = new QWidget(this);
    buildLower(lower);
    layout->addWidget(lower, 1);

    // Comes last because relabel() dereferences widgets made by both builders and then refreshes
    // them from the model.
    relabel();
}

// Lays out four rows by eight columns, one column per output. Each handler captures its own `k` by
// value, so it writes to that column's group whichever channel the lower area shows.
void OutputsPage::buildStrip(QWidget* host) {
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    for (int k = 0; k < 8; ++k) {
        const auto i = static_cast<size_t>(k);
        m_columnTitles[i] = new QLabel(host);
        m_columnTitles[i]->setAlignment(Qt::AlignCenter);
        m_positions[i] = new QComboBox(host);
        m_positions[i]->setObjectName(QStringLiteral("position%1").arg(k));
        m_positions[i]->setMinimumContentsLength(6);
        SetControlId(m_positions[i], kPositionListFirstId + k);
        m_mutes[i] = new QCheckBox(host);
        m_mutes[i]->setObjectName(QStringLiteral("mute%1").arg(k));
        m_phases[i] = new QCheckBox(host);
        m_phases[i]->setObjectName(QStringLiteral("phase%1").arg(k));
        grid->addWidget(m_columnTitles[i], 0, k);
        grid->addWidget(m_positions[i], 1, k);
        grid->addWidget(m_mutes[i], 2, k);
        grid->addWidget(m_phases[i], 3, k);
        // `activated` fires only when the user picks an entry, so the setCurrentIndex() calls in
        // refillPositionLists() and RefreshOutputPage() never reach positionChosen().
        connect(m_positions[i], &QComboBox::activated, this,
                [this, k](int index) { positionChosen(k, index); });
        // Mute is stored as a level: ticked writes 0 and unticked writes 100. The refresh ticks
        // the box only for a value of 0.
        connect(m_mutes[i], &QCheckBox::clicked, this, [this, k](bool ticked) {
            SetParam(m_context.device, OutputGroup(k), outparam::kMute, ticked ? 0 : 100);
        });
        // Phase is stored as a sign: ticked writes -100 and unticked 100, and the refresh looks
        // only at whether the value is below zero.
        connect(m_phases[i], &QCheckBox::clicked, this, [this, k](bool ticked) {
            SetParam(m_context.device, OutputGroup(k), outparam::kPhase, ticked ? -100 : 100);
        });
    }
    row->addLayout(grid, 1);
    auto* links = new QVBoxLayout;
    links->setSpacing(1);
    // The numeric value of a PairLink indexes this table, m_links and, through m_links, the
    // captions set in relabel(), so the order of the three must agree in all of them.
    const int ids[3] = {1062, 1064, 1068};
    for (PairLink pair : kPairLinks) {
        auto* box = new QCheckBox(host);
        box->setObjectName(QStringLiteral("link%1").arg(static_cast<int>(pair)));
        SetControlId(box, ids[static_cast<int>(pair)]);
        m_links[static_cast<size_t>(pair)] = box;
        links->addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this, pair] { LinkPair(pair); });
    }
    links->addStretch();
    row->addSpacing(12);
    row->addLayout(links);
}

void OutputsPage::buildLower(QWidget* host) {
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(3);

    m_title = new QLabel(host);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_title->setFont(titleFont);
    left->addWidget(m_title);

    m_sendGroup = new QGroupBox(host);
    auto* sends = new QGridLayout(m_sendGroup);
    sends->setContentsMargins(6, 2, 6, 2);
    sends->setVerticalSpacing(1);
    for (int i = 0; i < 4; ++i) {
        m_sends[static_cast<size_t>(i)] = AddSliderRow(sends, i, 0, 100, m_sendGroup);
        PictureSlider* slider = m_sends[static_cast<size_t>(i)].slider;
        slider->setControlId(kSendSliderFirstId + i);
        // The handler sets the percent text itself because it does not refresh the page. The four
        // sends sit at consecutive parameter numbers, so row 2 writes kSendDirect + 2.
        connect(slider, &PictureSlider::SliderMoved, this, [this, i](int, int position) {
            m_sends[static_cast<size_t>(i)].setValueText(QString::asprintf("%d%%", position));
            SetOutputParam(m_context.device, m_channel, outparam::kSendDirect + i, position);
        });
    }
    sends->setColumnStretch(1, 1);
    left->addWidget(m_sendGroup);

    m_delayGroup = new QGroupBox(host);
    auto* delay = new QGridLayout(m_delayGroup);
    delay->setContentsMargins(6, 2, 6, 2);
    delay->setVerticalSpacing(1);
    m_delaySwitch = new QCheckBox(m_delayGroup);
    m_delaySwitch->setObjectName(QStringLiteral("delaySwitch"));
    m_hfRadio = new QRadioButton(m_delayGroup);
    m_hfRadio->setObjectName(QStringLiteral("hfDelay"));
    m_channelRadio = new QRadioButton(m_delayGroup);
    m_channelRadio->setObjectName(QStringLiteral("channelDelay"));
    // The group is exclusive, so checking one radio button during a refresh unchecks the other.
    // The ids match the mode numbers that setMode receives: 0 for high-frequency delay, 1 for
    // channel delay.
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_hfRadio, 0);
    modes->addButton(m_channelRadio, 1);
    auto* switches = new QHBoxLayout;
    switches->addWidget(m_delaySwitch);
    switches->addWidget(m_hfRadio);
    switches->addWidget(m_channelRadio);
    switches->addStretch();
    delay->addLayout(switches, 0, 0, 1, 3);
    // The slider position is an index into the crossover choices rather than a frequency, hence
    // the upper limit of count minus one. HfDelayLowHz() turns the index into the figure shown.
    m_crossover = AddSliderRow(delay, 1, 0, kHfDelayPairCount - 1, m_delayGroup);
    m_crossover.slider->setControlId(kCrossoverSliderId);
    // The slider counts tenths of a millisecond, so position 25 means 2.5 ms. The limits are
    // rounded rather than cut off, since a decimal limit times ten can land just below the whole
    // number.
    m_delay = AddSliderRow(delay, 2, static_cast<int>(std::lround(kMinDelayMs * 10)),
                           static_cast<int>(std::lround(kMaxDelayMs * 10)), m_delayGroup);
    m_delay.slider->setControlId(kDelaySliderId);
    delay->setColumnStretch(1, 1);
    left->addWidget(m_delayGroup);

    // The parameter is an "off" flag, so the tick is inverted: ticked writes 0. The enabling is
    // redone afterwards because the other delay controls depend on this box.
    connect(m_delaySwitch, &QCheckBox::clicked, this, [this](bool ticked) {
        SetOutputParam(m_context.device, m_channel, outparam::kDelayOff, ticked ? 0 : 1);
        applyDelayEnabling();
    });
    // Both radio buttons get a copy of this lambda. The enabling follows the write because the
    // crossover row is usable in mode 0 only.
    auto setMode = [this](int mode) {
        SetOutputDelayMode(m_context.device, m_channel, mode);
        applyDelayEnabling();
    };
    connect(m_hfRadio, &QRadioButton::clicked, this, [setMode] { setMode(0); });
    connect(m_channelRadio, &QRadioButton::clicked, this, [setMode] { setMode(1); });
    connect(m_crossover.slider, &PictureSlider::SliderMoved, this, [this](int, int index) {
        m_crossover.setValueText(QString::asprintf("%dHz", HfDelayLowHz(index)));
        SetOutputHfDelayCrossover(m_context.device, m_channel, index);
    });
    connect(m_delay.slider, &PictureSlider::SliderMoved, this, [this](int, int position) {
        // Dividing by 10.0 keeps the tenths: position 37 gives 3.7 ms, where integer division
        // would give 3.
        const double ms = ClampDelayMs(position / 10.0);
        m_delay.setValueText(QString::asprintf("%.1fms", ms));
        bool differs;
        {
            // The lock covers only the comparison and is released before the write below. When the
            // model already holds this delay, nothing is written.
            std::lock_guard lock(m_context.device.mirrorMutex);
            differs = DelayDiffers(m_context.device.mirrors.model, m_channel, ms);
        }
        if (differs) {
            SetOutputParam(m_context.device, m_channel, outparam::kDelayTime, ms);
        }
    });

    m_compressor = new CompressorSection(host);
    left->addWidget(m_compressor);
    left->addStretch();
    connect(m_compressor, &CompressorSection::switchClicked, this, [this](bool on) {
        SetOutputParam(m_context.device, m_channel, outparam::kCompressorOff, on ? 0 : 1);
    });
    connect(m_compressor, &CompressorSection::moved, this,
            [this](CompressorControl control, int position) {
                // Starts from the settings held in the model, not from the slider positions, and
                // then writes the complete set in one call.
                const CompressorSettings s = CompressorWithMoved(
                    ModelCompressor(m_context.device, m_channel), control, position);
                SetOutputCompressor(m_context.device, m_channel, s);
            });

    auto* leftHost = new QWidget(host);
    leftHost->setLayout(left);
    leftHost->setFixedWidth(340);
    row->addWidget(leftHost);

    m_eqArea = new EqArea(host);
    m_eqArea->setCopiedEqSet(&m_context.copiedEqSet);
    // The callbacks are installed before configure(), because configuring reloads the area and
    // that needs a way to read the bands.
    m_eqArea->setReadBand(
        [this](int set, int band) { return ReadBandFromModel(m_context.device, set, band); });
    m_eqArea->setEditGroup(HistoryEditGroup(m_context.device));
    // The editor passed in is ignored; writeBandToLinkSet() asks the EQ area for its panel itself.
    m_eqArea->setWriteBand([this](const EqCurveEditor&, int band) { writeBandToLinkSet(band); });
    // Language first, then the channel's set: each rebuilds the band list once, not per refresh.
    m_eqArea->setLanguage(m_context.language.index());
    EqAreaConfig config;
    config.eqSet = OutputEqSet(m_channel);
    config.rows = 10;
    config.typeColumnWidth = 60;
    config.crossoverSelector = true;
    m_eqArea->configure(config);
    row->addWidget(m_eqArea, 1);
}

std::vector<int> OutputsPage::linkSet() const {
    return OutputLinkSet(m_context.device, m_channel);
}

// One edit can yield several band indexes, and each is written in turn. Only the frequency is cut
// to whole hertz (1234.7 becomes 1234); gain and Q pass through unchanged.
void OutputsPage::writeBandToLinkSet(int band) {
    const auto bands = EqArea::BandWithLinks(*m_eqArea->panel(), band);
    for (const auto& [index, v] : bands) {
        SetOutputEqBand(m_context.device, m_channel, index, v.type, std::trunc(v.frequencyHz),
                        v.gainDb, v.q);
    }
}

void OutputsPage::relabel() {
    const Language& language = m_context.language;
    m_navigation->relabel();
    for (int k = 0; k < 8; ++k) {
        const auto i = static_cast<size_t>(k);
        m_columnTitles[i]->setText(ChannelName(k, language));
        m_mutes[i]->setText(language.pick("静音", "Mute"));
        m_phases[i]->setText(language.pick("相位180°", "Phase 180°"));
        // The channel name goes into each accessible name, since eight controls that all read
        // "Mute" could not be told apart. The combo box takes its name through a helper, the check
        // boxes directly.
        NameForScreenReaders(m_positions[i],
                             ChannelName(k, language) + language.pick(" 位置", " position"));
        m_mutes[i]->setAccessibleName(ChannelName(k, language) + QLatin1Char(' ') +
                                      m_mutes[i]->text());
        m_phases[i]->setAccessibleName(ChannelName(k, language) + QLatin1Char(' ') +
                                       m_phases[i]->text());
    }
    m_links[0]->setText(language.pick("前置左右齐调", "FL+FR Linked"));
    m_links[1]->setText(language.pick("侧环绕左右齐调", "SL+SR Linked"));
    m_links[2]->setText(language.pick("后环绕左右齐调", "SBL+SBR Linked"));
    for (QCheckBox* box : m_links) {
        box->setAccessibleName(box->text());
    }
    m_sendGroup->setTitle(language.pick("音量", "Levels"));
    const char* zh[4] = {"直达声音量", "混响音量", "回声音量", "音乐音量"};
    const char* en[4] = {"Direct", "Reverb", "Echo", "Music"};
    for (size_t i = 0; i < 4; ++i) {
        m_sends[i].setCaption(language.pick(zh[i], en[i]));
    }
    m_delayGroup->setTitle(language.pick("延时", "Delay"));
    m_delaySwitch->setText(language.pick("延时开关", "Delay Switch"));
    m_hfRadio->setText(language.pick("高频延时", "H.Freq Delay"));
    m_channelRadio->setText(language.pick("通道延时", "Channel delay"));
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(m_delaySwitch), static_cast<QAbstractButton*>(m_hfRadio),
          static_cast<QAbstractButton*>(m_channelRadio)}) {
        b->setAccessibleName(b->text());
    }
    m_crossover.setCaption(language.pick("分频点", "Crossover"));
    m_delay.setCaption(language.pick("延时时间", "Delay time"));
    m_compressor->relabel(language);
    // Setting the language rebuilds the band list, so it is skipped when nothing changed. That is
    // the case during construction, where buildLower() has already set it.
    if (m_eqArea->language() != language.index()) {
        m_eqArea->setLanguage(language.index());
    }
    // The lists must hold their entries before the refresh selects one by index.
    refillPositionLists();
    RefreshOutputPage();
}

// Entries are added in position order, so an entry's index is its position code. Clearing drops
// the selection and adding to an empty combo box makes Qt select entry 0, so the old index is put
// back at the end; on the first fill that is -1, meaning no selection.
void OutputsPage::refillPositionLists() {
    for (int k = 0; k < 8; ++k) {
        QComboBox* list = m_positions[static_cast<size_t>(k)];
        const int selected = list->currentIndex();
        list->clear();
        for (int p = 0; p < kSpeakerPositionCount; ++p) {
            list->addItem(PositionName(p, m_context.language));
        }
        list->setCurrentIndex(selected);
    }
}

// Unlike the constructor, this ignores an out-of-range channel and leaves the page as it was.
void OutputsPage::SelectChannel(int channel) {
    if (channel < 0 || channel >= 8) {
        return;
    }
    const bool changed = channel != m_channel;
    m_channel = channel;
    // The signal goes out only for a real change, and after m_channel is set, so a receiver that
    // calls index() gets the new channel. The refresh below runs in both cases, which revisit()
    // and setIndex() rely on.
    if (changed) {
        emit indexChanged(channel);
    }
    RefreshOutputPage();
}

void OutputsPage::RefreshOutputPage() {
    Device& device = m_context.device;
    const int c = m_channel;
    const int group = OutputGroup(c);
    m_title->setText(ChannelName(c, m_context.language) + QStringLiteral("  ") +
                     PositionName(SaturatingInt(ModelValue(device, group, outparam::kPosition, -1)),
                                  m_context.language));
    for (int i = 0; i < 4; ++i) {
        // The clamp affects the display only: a stored 130 shows as 100% and the model keeps its
        // value.
        const int v =
            std::clamp(SaturatingInt(ModelValue(device, group, outparam::kSendDirect + i)), 0, 100);
        m_sends[static_cast<size_t>(i)].slider->setPosition(v);
        m_sends[static_cast<size_t>(i)].setValueText(QString::asprintf("%d%%", v));
    }

    m_eqArea->setBypass(ModelValue(device, group, outparam::kEqBypass) != 0);
    if (m_eqArea->config().eqSet != OutputEqSet(c)) {
        // Copying the current configuration keeps the row count, column width and crossover
        // selector; only the set changes. This branch runs only when the channel's set differs, so
        // an ordinary refresh does not rebuild the band list.
        EqAreaConfig config = m_eqArea->config();
        config.eqSet = OutputEqSet(c);
        m_eqArea->configure(config);  // rebuilds the list and reloads the area
    } else {
        m_eqArea->ReloadEqArea();
    }

    m_navigation->setCurrent(c);
    // All eight columns are reloaded, not just the current one, because equalising a pair can
    // change other channels. A missing mute or phase value falls back to 100, so the column reads
    // as unmuted and in normal phase.
    for (int k = 0; k < 8; ++k) {
        const auto i = static_cast<size_t>(k);
        const int g = OutputGroup(k);
        m_mutes[i]->setChecked(SaturatingInt(ModelValue(device, g, outparam::kMute, 100)) == 0);
        m_phases[i]->setChecked(ModelValue(device, g, outparam::kPhase, 100) < 0);
        const int position = SaturatingInt(ModelValue(device, g, outparam::kPosition, -1));
        // A code outside the table selects nothing and indexes nothing.
        m_positions[i]->setCurrentIndex(ValidPosition(position) ? position : -1);
    }
    const PairLinkFlags flags = StoredPairLinks(m_context);
    for (PairLink pair : kPairLinks) {
        m_links[static_cast<size_t>(pair)]->setChecked(flags[pair]);
    }

    // The fallback of 1 makes a missing "off" flag show the compressor as switched off; the delay
    // switch below does the same.
    m_compressor->setValues(
        ModelCompressor(device, c),
        SaturatingInt(ModelValue(device, group, outparam::kCompressorOff, 1)) == 0);

    int index, mode;
    {
        // Both values are read under one lock, so the crossover index and the mode belong to the
        // same state of the model.
        std::lock_guard lock(device.mirrorMutex);
        index = HfDelayIndex(device.mirrors.model, c);
        mode = device.mirrors.model.delayModes[static_cast<size_t>(c)];
    }
    m_crossover.slider->setPosition(index);
    m_crossover.setValueText(QString::asprintf("%dHz", HfDelayLowHz(index)));
    // As the delay page shows it: one rounding for every display of a delay.
    const double delayMs =
        DelayShownMs(ModelValue(device, group, outparam::kDelayTime, kMinDelayMs));
    m_delay.slider->setPosition(SaturatingInt(delayMs * 10.0));
    m_delay.setValueText(QString::asprintf("%.1fms", delayMs));
    m_delaySwitch->setChecked(SaturatingInt(ModelValue(device, group, outparam::kDelayOff, 1)) ==
                              0);
    (mode == 0 ? m_hfRadio : m_channelRadio)->setChecked(true);
    // Must follow the lines that set the switch and the radio buttons, because it reads their
    // check states.
    applyDelayEnabling();
}

// Works from the widgets, not the model. The crossover row needs both the switch on and the
// high-frequency mode; with the switch on and channel delay chosen, its slider, value and caption
// are all disabled.
void OutputsPage::applyDelayEnabling() {
    const bool on = m_delaySwitch->isChecked();
    m_hfRadio->setEnabled(on);
    m_channelRadio->setEnabled(on);
    m_delay.value->setEnabled(on);
    const bool crossover = on && m_hfRadio->isChecked();
    m_crossover.slider->setEnabled(crossover);
    m_crossover.value->setEnabled(crossover);
    m_crossover.caption->setEnabled(crossover);
}

// The first channel of the pair is the reference and the others are compared with it. If the pair
// holds channels 2 and 5 in that order and they differ, Yes overwrites channel 5 with the settings
// of channel 2.
bool OutputsPage::offerToEqualise(PairLink pair) {
    std::vector<int> unequal;
    int reference = -1;
    {
        // The differing channels are collected under the lock, but the question is asked after it
        // is released. Holding it while the dialog waits would block everything else that needs
        // the model.
        std::lock_guard lock(m_context.device.mirrorMutex);
        const ParamModel& model = m_context.device.mirrors.model;
        const std::vector<int> channels = ChannelsOfPair(model, pair);
        if (channels.size() < 2) {
            return true;
        }
        reference = channels.front();
        for (size_t i = 1; i < channels.size(); ++i) {
            if (!ChannelSettingsEqual(model, reference, channels[i])) {
                unequal.push_back(channels[i]);
            }
        }
    }
    if (unequal.empty()) {
        return true;
    }
    const Language& language = m_context.language;
    const auto answer = m_context.prompts.question(
        this, language.pick("信息", "Information"),
        language.pick("参数不一致，同步参数吗？", "Set same?"), QMessageBox::Yes | QMessageBox::No);
    // Any answer other than Yes counts as a refusal, and nothing has been copied at that point.
    if (answer != QMessageBox::Yes) {
        return false;
    }
    for (int c : unequal) {
        CopyChannelSettings(m_context.device, reference, c);
    }
    return true;
}

// Only ticking compares the channels; unticking stores the cleared link without a question. When
// the user refuses, the box is unticked again, and since setChecked() emits no `clicked` this
// method is not entered twice.
void OutputsPage::LinkPair(PairLink pair) {
    QCheckBox* box = m_links[static_cast<size_t>(pair)];
    if (box->isChecked() && !offerToEqualise(pair)) {
        box->setChecked(false);
    }
    // Starts from the stored flags so that the other two pairs keep theirs.
    PairLinkFlags flags = StoredPairLinks(m_context);
    flags[pair] = box->isChecked();
    StorePairLinks(m_context, flags);
    // Equalising may have changed the channel on display, so the whole page is reloaded.
    RefreshOutputPage();
}

void OutputsPage::positionChosen(int column, int position) {
    if (!ValidPosition(position)) {
        return;
    }
    // Written before the pair check, because offerToEqualise() gathers the pair's channels from
    // the model and has to find this one among them.
    SetParam(m_context.device, OutputGroup(column), outparam::kPosition, position);
    // A channel that joins a linked pair must not start it off unequal.
    const auto pair = PairOfPosition(position);
    if (pair && StoredPairLinks(m_context)[*pair] && !offerToEqualise(*pair)) {
        // After a No the new position stays and the pair's link is cleared instead. The refresh
        // below then unticks its box.
        PairLinkFlags flags = StoredPairLinks(m_context);
        flags[*pair] = false;
        StorePairLinks(m_context, flags);
    }
    RefreshOutputPage();
}

bool OutputsPage::eqBypassed() const {
    return ModelValue(m_context.device, OutputGroup(m_channel), outparam::kEqBypass) != 0;
}

void OutputsPage::toggleEqBypass() {
    // The new value comes from the model: any non-zero value counts as bypassed and toggles to 0,
    // and 0 toggles to 1. The area is told directly, as no page refresh follows.
    const int value = eqBypassed() ? 0 : 1;
    SetOutputParam(m_context.device, m_channel, outparam::kEqBypass, value);
    m_eqArea->setBypass(value != 0);
}

void OutputsPage::resetEq() {
    // The gesture object lives until the method returns, so the whole reset runs inside it.
    const ScopedEditGesture step(m_context.device.history);
    // The notice time grows with the number of channels being reset: a channel linked to one other
    // gives 2 x 1000 = 2000 ms.
    const auto channels = static_cast<int>(OutputLinkSet(m_context.device, m_channel).size());
    m_context.notices.ShowNotice(m_context.language.pick("正在复位均衡...", "Reset EQ..."),
                                 kResetNoticePerChannelMs * channels);
    ResetOutputEq(m_context.device, m_channel);
    m_eqArea->ReloadEqArea();
}

}  // namespace dsptuner
