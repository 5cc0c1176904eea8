#include "gui/pages/MicEffectsPage.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/ParamWrites.h"
#include "gui/app/AppSettings.h"
#include "gui/app/Language.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/EqPreview.h"
#include "gui/controls/LedMeter.h"
#include "gui/controls/PictureButton.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/InputPageHelpers.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {

namespace {

constexpr int kDialogId = 313;

enum class RowKind { Percent, Milliseconds, ReverbTime, Shift };

struct EffectRow {
    const char* zh;
    const char* en;
    int groupA, paramA;
    int groupB, paramB;
    int minimum, maximum;
    RowKind kind;
};

// Reverb time rows write the same value to two parameters: the second is param + 1.
const EffectRow kRows[MicEffectsPage::kEffectRows] = {
    {"混响电平", "Reverb Level", 3, 8, 3, 20, 0, 100, RowKind::Percent},
    {"混响预延时", "Reverb Predelay", 3, 9, 3, 21, 2, 200, RowKind::Milliseconds},
    {"混响时长", "Reverb Time", 3, 10, 3, 22, 0, 100, RowKind::ReverbTime},
    {"回声电平", "Echo Level", 2, 9, 2, 23, 0, 100, RowKind::Percent},
    {"回声预延时", "Echo Predelay", 2, 10, 2, 24, 2, 200, RowKind::Milliseconds},
    {"回声间隔", "Echo Time", 2, 11, 2, 25, 160, 260, RowKind::Milliseconds},
    {"回声起始音量", "Echo Start Vol", 2, 12, 2, 26, 40, 100, RowKind::Percent},
    {"回声衰减比例", "Echo Vol Decay", 2, 13, 2, 27, 20, 90, RowKind::Percent},
    {"话筒移频", "Shift Frequency", 0, 0, 0, 0, 1, 8, RowKind::Shift},
};

struct Subject {
    int eqSet;
    int bypassGroup, bypassParam;
    QRgb previewColour;
    QColor bandListText;
    QColor paramListText;
};

const Subject kSubjects[3] = {
    {0, 1, 33, 0xFF00C8FF, QColor(0, 200, 255), QColor(0, 200, 255)},
    {1, 1, 60, 0xFF00DC00, QColor(0, 220, 0), QColor(0, 255, 0)},
    {6, 4, 11, 0xFF646464, QColor(255, 200, 0), QColor(0, 255, 0)},
};

const QColor kListBackground(20, 20, 20);

const char* const kFormats[] = {"STEREO",   "AC3",    "DTS",    "DTS-CD",      "E-AC3",
                                "DOLBY-HD", "DTS-HR", "DTS-HD", "LPCM MultiCh"};

// Input i's noise gate, volume and mode parameters (group 1).
constexpr int kGateParam[2] = {8, 9};
constexpr int kVolumeParam[2] = {4, 5};
constexpr int kModeParamA[2] = {34, 35};
constexpr int kModeParamB[2] = {61, 62};

constexpr int kGateSliderIds[2] = {1052, 1053};
constexpr int kGateTextIds[2] = {1152, 1154};
constexpr int kVolumeSliderIds[2] = {1056, 1057};
constexpr int kVolumeTextIds[2] = {1160, 1162};
constexpr int kModeIds[4] = {1190, 1191, 1192, 1193};
constexpr int kMeterIds[MicEffectsPage::kMeterCount] = {1170, 1171, 1172, 1173, 1168, 1169};

QString ValueText(RowKind kind, int value, int language) {
    switch (kind) {
        case RowKind::Percent:
            return QString::asprintf("%d%%", value);
        case RowKind::Milliseconds:
            return QString::asprintf("%dms", value);
        case RowKind::ReverbTime:
            return QString::asprintf("%.0fms", value * 49.6 + 40);
        case RowKind::Shift:
            if (value <= 1) {
                return language == kEnglish ? QStringLiteral("Off") : QStringLiteral("关闭");
            }
            return QString::asprintf("%dHz", value);
    }
    return {};
}

QLabel* ValueLabel(QWidget* parent, int controlId) {
    auto* label = new QLabel(parent);
    SetControlId(label, controlId);
    label->setMinimumWidth(34);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

QString MicEffectsPage::RowName(int row, int language) {
    if (row < 0 || row >= kEffectRows) {
        return {};
    }
    return QString::fromUtf8(language == kEnglish ? kRows[row].en : kRows[row].zh);
}

MicEffectsPage::MicEffectsPage(PageContext& context, int argument, QWidget* parent)
    : HostedPage(kPageMicEffects, parent), m_context(context) {
    m_argument = std::clamp(argument, 0, 2);
    m_context.micPageArgument = m_argument;
    SetDialogId(this, kDialogId);
    UsePageBackground(this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 6, 8, 6);
    page->setSpacing(6);

    // Subject buttons and the decoded music format.
    auto* subjects = new QHBoxLayout;
    subjects->setSpacing(6);
    constexpr int kSubjectIds[3] = {1068, 1069, 1070};
    for (int s = 0; s < 3; ++s) {
        auto* button = new PictureButton(this);
        button->setPictures(QStringLiteral(":/images/controls/button_normal.svg"),
                            QStringLiteral(":/images/controls/button_hover.svg"),
                            QStringLiteral(":/images/controls/button_pressed.svg"));
        button->setCheckable(true);
        button->setMinimumWidth(110);
        SetControlId(button, kSubjectIds[s]);
        connect(button, &PictureButton::clicked, this, [this, s] { SetArgument(s); });
        m_subjectButtons[s] = button;
        subjects->addWidget(button);
    }
    subjects->addStretch(1);
    m_formatCaption = new QLabel(this);
    m_format = new QLabel(this);
    SetControlId(m_format, 1222);
    m_format->setMinimumWidth(110);
    m_format->setStyleSheet(QStringLiteral("color: #15428b; font-weight: bold;"));
    subjects->addWidget(m_formatCaption);
    subjects->addWidget(m_format);
    page->addLayout(subjects);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);

    m_inputGroup = new QGroupBox(this);
    auto* inputs = new QGridLayout(m_inputGroup);
    inputs->setContentsMargins(6, 4, 6, 4);
    inputs->setHorizontalSpacing(6);
    inputs->setVerticalSpacing(2);
    buildInputs(m_inputGroup, inputs);
    top->addWidget(m_inputGroup, 3);

    m_meterGroup = new QGroupBox(this);
    auto* meters = new QGridLayout(m_meterGroup);
    meters->setContentsMargins(6, 4, 6, 4);
    meters->setHorizontalSpacing(8);
    int column = 0;
    for (int m = 0; m < kMeterCount; ++m) {
        auto* meter = new LedMeter(Qt::Vertical, m_meterGroup);
        SetControlId(meter, kMeterIds[m]);
        meter->setMinimumHeight(110);
        meter->setFixedWidth(14);
        meter->setPeakDecayInterval(kPeakDecayMs);
        m_meters[m] = meter;
        auto* caption = new QLabel(m_meterGroup);
        caption->setAlignment(Qt::AlignCenter);
        m_meterCaptions[m] = caption;
        // Inputs 3 and 4 are not fitted on the delivered models.
        if (m == 2 || m == 3) {
            meter->hide();
            caption->hide();
            continue;
        }
        meters->addWidget(meter, 0, column, Qt::AlignHCenter);
        meters->addWidget(caption, 1, column, Qt::AlignHCenter);
        ++column;
    }
    meters->setRowStretch(0, 1);
    top->addWidget(m_meterGroup, 0);

    m_effectGroup = new QGroupBox(this);
    auto* effects = new QHBoxLayout(m_effectGroup);
    effects->setContentsMargins(6, 4, 6, 4);
    effects->setSpacing(8);
    buildEffects(m_effectGroup, effects);
    top->addWidget(m_effectGroup, 5);

    page->addLayout(top, 0);

    m_eqArea = new EqArea(this);
    m_eqArea->setCopiedEqSet(&m_context.copiedEqSet);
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
        for (const auto& [index, v] : EqArea::BandWithLinks(panel, band)) {
            // The band record holds whole hertz.
            SetEqBand(m_context.device, panel.eqSet(), index, v.type, std::trunc(v.frequencyHz),
                      v.gainDb, v.q, 0.0);
        }
    });
    page->addWidget(m_eqArea, 1);

    m_levelTimer.setInterval(kLevelPollMs);
    connect(&m_levelTimer, &QTimer::timeout, this, &MicEffectsPage::pollLevels);
    m_levelTimer.start();

    ApplyLanguage();
}

MicEffectsPage::~MicEffectsPage() = default;

void MicEffectsPage::buildInputs(QWidget* parent, QGridLayout* grid) {
    int row = 0;
    for (int i = 0; i < 2; ++i) {
        m_inputCaptions[i] = new QLabel(parent);
        SetControlId(m_inputCaptions[i], i == 0 ? 1185 : 1186);
        m_inputCaptions[i]->setStyleSheet(QStringLiteral("font-weight: bold; color: #15428b;"));
        auto* radios = new QHBoxLayout;
        m_modeGroups[i] = new QButtonGroup(this);
        for (int mode = 0; mode < 2; ++mode) {
            auto* radio = new QRadioButton(parent);
            SetControlId(radio, kModeIds[2 * i + mode]);
            m_modeButtons[static_cast<size_t>(2 * i + mode)] = radio;
            m_modeGroups[i]->addButton(radio, mode);
            radios->addWidget(radio);
            connect(radio, &QRadioButton::clicked, this, [this, i, mode] { writeMode(i, mode); });
        }
        radios->addStretch(1);
        grid->addWidget(m_inputCaptions[i], row, 0);
        grid->addLayout(radios, row, 1, 1, 2);
        ++row;

        m_gateCaptions[i] = new QLabel(parent);
        m_gateSliders[i] = MakePageSlider(parent, kGateSliderIds[i], 0, 100);
        m_gateTexts[i] = ValueLabel(parent, kGateTextIds[i]);
        grid->addWidget(m_gateCaptions[i], row, 0);
        grid->addWidget(m_gateSliders[i], row, 1);
        grid->addWidget(m_gateTexts[i], row, 2);
        ++row;
        m_volumeCaptions[i] = new QLabel(parent);
        m_volumeSliders[i] = MakePageSlider(parent, kVolumeSliderIds[i], 0, 100);
        m_volumeTexts[i] = ValueLabel(parent, kVolumeTextIds[i]);
        grid->addWidget(m_volumeCaptions[i], row, 0);
        grid->addWidget(m_volumeSliders[i], row, 1);
        grid->addWidget(m_volumeTexts[i], row, 2);
        ++row;

        connect(m_gateSliders[i], &PictureSlider::SliderMoved, this, [this, i](int, int value) {
            SetParam(m_context.device, 1, kGateParam[i], value);
            m_gateTexts[i]->setText(QString::number(value));
        });
        connect(m_volumeSliders[i], &PictureSlider::SliderMoved, this, [this, i](int, int value) {
            SetParam(m_context.device, 1, kVolumeParam[i], value);
            m_volumeTexts[i]->setText(QString::number(value));
        });
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
}

void MicEffectsPage::buildEffects(QWidget* parent, QHBoxLayout* row) {
    m_list = new QTableWidget(kEffectRows, 3, parent);
    SetControlId(m_list, 1141);
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setColumnWidth(0, 34);
    m_list->setColumnWidth(1, 130);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const int rowHeight = m_list->fontMetrics().height() + 4;
    for (int r = 0; r < kEffectRows; ++r) {
        m_list->setRowHeight(r, rowHeight);
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(c == 1 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_list->setItem(r, c, item);
        }
        m_list->item(r, 0)->setText(QString::number(r + 1));
    }
    const int listHeight = m_list->horizontalHeader()->sizeHint().height() +
                           kEffectRows * rowHeight + 2 * m_list->frameWidth() + 2;
    m_list->setFixedHeight(listHeight);
    m_list->setMinimumWidth(34 + 130 + 80 + 4);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QTableWidget::cellClicked, this, [this](int r, int) { selectRow(r); });
    row->addWidget(m_list, 3, Qt::AlignTop);

    auto* valueColumn = new QVBoxLayout;
    m_paramName = new QLabel(parent);
    SetControlId(m_paramName, 1124);
    m_paramName->setAlignment(Qt::AlignCenter);
    m_paramName->setMinimumWidth(96);
    m_valueSlider = MakePageSlider(parent, 1000, 0, 100, Qt::Vertical);
    m_valueText = new QLineEdit(parent);
    SetControlId(m_valueText, 1038);
    m_valueText->setReadOnly(true);
    m_valueText->setAlignment(Qt::AlignCenter);
    m_valueText->setFixedWidth(80);
    valueColumn->addWidget(m_paramName);
    valueColumn->addWidget(m_valueSlider, 1, Qt::AlignHCenter);
    valueColumn->addWidget(m_valueText, 0, Qt::AlignHCenter);
    row->addLayout(valueColumn);
    connect(m_valueSlider, &PictureSlider::SliderMoved, this,
            [this](int, int value) { writeRow(m_row, value); });

    auto* previews = new QGridLayout;
    previews->setVerticalSpacing(2);
    m_reverbCaption = new QLabel(parent);
    m_echoCaption = new QLabel(parent);
    m_reverbPreview = new EqPreview(parent);
    SetControlId(m_reverbPreview, 1144);
    m_echoPreview = new EqPreview(parent);
    SetControlId(m_echoPreview, 1143);
    for (EqPreview* preview : {m_reverbPreview, m_echoPreview}) {
        preview->setMinimumSize(150, 62);
        preview->setCursor(Qt::PointingHandCursor);
        preview->setFocusPolicy(Qt::TabFocus);
    }
    connect(m_reverbPreview, &EqPreview::clicked, this, [this] {
        if (effectsEnabled() && m_context.showPage) {
            m_context.showPage(kPageEffectEq, microphone());
        }
    });
    connect(m_echoPreview, &EqPreview::clicked, this, [this] {
        if (effectsEnabled() && m_context.showPage) {
            m_context.showPage(kPageEffectEq, 2 + microphone());
        }
    });
    previews->addWidget(m_reverbCaption, 0, 0);
    previews->addWidget(m_reverbPreview, 1, 0);
    previews->addWidget(m_echoCaption, 2, 0);
    previews->addWidget(m_echoPreview, 3, 0);
    previews->setRowStretch(1, 1);
    previews->setRowStretch(3, 1);

    auto* echoType = new QHBoxLayout;
    m_echoTypeCaption = new QLabel(parent);
    echoType->addWidget(m_echoTypeCaption);
    m_echoTypeGroup = new QButtonGroup(this);
    constexpr int kEchoTypeIds[2] = {1281, 1215};
    for (int t = 0; t < 2; ++t) {
        m_echoType[t] = new QRadioButton(parent);
        SetControlId(m_echoType[t], kEchoTypeIds[t]);
        m_echoTypeGroup->addButton(m_echoType[t], t);
        echoType->addWidget(m_echoType[t]);
        connect(m_echoType[t], &QRadioButton::clicked, this, [this, t] {
            if (effectsEnabled()) {
                SetParam(m_context.device, 2, m_argument == kSubjectMic1 ? 8 : 22, t);
            }
        });
    }
    echoType->addStretch(1);
    previews->addLayout(echoType, 4, 0);
    row->addLayout(previews, 2);
}

// ---- subject and refresh ----

int MicEffectsPage::eqSet() const {
    return kSubjects[m_argument].eqSet;
}

std::pair<int, int> MicEffectsPage::bypassParam() const {
    return {kSubjects[m_argument].bypassGroup, kSubjects[m_argument].bypassParam};
}

void MicEffectsPage::setIndex(int index) {
    m_argument = std::clamp(index, 0, 2);
    m_context.micPageArgument = m_argument;
}

void MicEffectsPage::SetArgument(int argument) {
    setIndex(argument);
    emit indexChanged(m_argument);
    Refresh();
}

int MicEffectsPage::rowValue(int row) const {
    if (row < 0 || row >= kEffectRows) {
        return 0;
    }
    Device& device = m_context.device;
    if (kRows[row].kind == RowKind::Shift) {
        std::lock_guard lock(device.mirrorMutex);
        return device.mirrors.model.frequencyShiftHz[static_cast<size_t>(microphone())];
    }
    const EffectRow& r = kRows[row];
    return m_argument == kSubjectMic1 ? ModelInt(device, r.groupA, r.paramA)
                                      : ModelInt(device, r.groupB, r.paramB);
}

QString MicEffectsPage::rowValueText(int row) const {
    if (!effectsEnabled() || row < 0 || row >= kEffectRows) {
        return {};
    }
    return ValueText(kRows[row].kind, rowValue(row), m_context.language.index());
}

void MicEffectsPage::Refresh() {
    m_refreshing = true;
    Device& device = m_context.device;
    // 1. input modes: mode 1 while the channel A share is non-zero.
    for (int i = 0; i < 2; ++i) {
        const bool modeOne = ModelValue(device, 1, kModeParamA[i]) != 0.0;
        modeButton(i, modeOne ? 0 : 1)->setChecked(true);
    }
    // 2. subject buttons and the effect controls the music subject has no use for.
    for (int s = 0; s < 3; ++s) {
        m_subjectButtons[s]->setChecked(s == m_argument);
    }
    const bool effects = effectsEnabled();
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_list, m_valueSlider, m_valueText, m_paramName, m_reverbPreview, m_echoPreview,
             m_echoType[0], m_echoType[1], m_echoTypeCaption, m_reverbCaption, m_echoCaption}) {
        w->setEnabled(effects);
    }
    // 3. noise gates and volumes.
    for (int i = 0; i < 2; ++i) {
        const int gate = ModelInt(device, 1, kGateParam[i]);
        const int volume = ModelInt(device, 1, kVolumeParam[i]);
        m_gateSliders[i]->setPosition(gate);
        m_gateTexts[i]->setText(QString::number(gate));
        m_volumeSliders[i]->setPosition(volume);
        m_volumeTexts[i]->setText(QString::number(volume));
    }
    // 4. the subject's EQ.
    const Subject& subject = kSubjects[m_argument];
    EqAreaConfig config;
    config.eqSet = subject.eqSet;
    config.rows = m_argument == kSubjectMusic ? 10 : 15;
    config.typeColumnWidth = 55;
    // 5. list colours of the subject.
    config.listText = subject.bandListText;
    config.listBackground = kListBackground;
    const auto [group, param] = bypassParam();
    m_eqArea->setBypass(ModelValue(device, group, param) != 0.0);
    // Rebuilding the band list is the costly part of a refresh: only a new subject needs it.
    const EqAreaConfig& current = m_eqArea->config();
    if (current.eqSet == config.eqSet && current.rows == config.rows &&
        current.typeColumnWidth == config.typeColumnWidth && current.listText == config.listText &&
        current.listBackground == config.listBackground) {
        m_eqArea->ReloadEqArea();
    } else {
        m_eqArea->configure(config);
    }
    if (m_listColour != subject.paramListText) {
        m_listColour = subject.paramListText;
        m_list->setStyleSheet(
            QStringLiteral("QTableWidget { background: %1; color: %2; gridline-color: #33383e; }"
                           "QTableWidget::item:selected { background: #2d4b6e; color: %2; }"
                           "QTableWidget:disabled { color: #5a6068; }"
                           "QHeaderView::section { background: #2a2f35; color: #c8d0d8; border: 0;"
                           " border-right: 1px solid #3a4048; padding: 2px; }")
                .arg(kListBackground.name(), subject.paramListText.name()));
    }
    // 6. the parameter list, the echo type and the value controls.
    refreshRowTexts();
    m_echoTypeGroup->setExclusive(false);
    const int echoType =
        effects ? (ModelValue(device, 2, m_argument == kSubjectMic1 ? 8 : 22) != 0.0 ? 1 : 0) : -1;
    m_echoType[0]->setChecked(echoType == 0);
    m_echoType[1]->setChecked(echoType == 1);
    m_echoTypeGroup->setExclusive(true);
    refreshValueControls();
    // 7. previews.
    refreshPreviews();
    m_refreshing = false;
}

void MicEffectsPage::refreshRowTexts() {
    const int language = m_context.language.index();
    for (int r = 0; r < kEffectRows; ++r) {
        m_list->item(r, 1)->setText(RowName(r, language));
        m_list->item(r, 2)->setText(rowValueText(r));
    }
    if (effectsEnabled()) {
        m_list->selectRow(m_row);
    } else {
        m_list->clearSelection();
    }
}

void MicEffectsPage::refreshValueControls() {
    const int language = m_context.language.index();
    const EffectRow& r = kRows[m_row];
    m_paramName->setText(RowName(m_row, language));
    SetAccessibleCaption(m_valueSlider, RowName(m_row, language));
    SetAccessibleCaption(m_valueText, RowName(m_row, language));
    if (!effectsEnabled()) {
        m_valueText->clear();
        return;
    }
    m_valueSlider->setRange(r.minimum, r.maximum);
    m_valueSlider->setPosition(rowValue(m_row));
    m_valueText->setText(rowValueText(m_row));
}

void MicEffectsPage::loadPreview(EqPreview* preview, int set, int bypassGroup, int bypassParam) {
    preview->setCurveColor(QColor::fromRgba(kSubjects[m_argument].previewColour));
    if (!effectsEnabled()) {
        // The music subject has no effect EQs: the previews stay empty.
        preview->setBypass(false);
        for (int b = 0; b < EqPreview::kBands; ++b) {
            preview->setBand(b, 0, 1000, 0, 1.0);
        }
        return;
    }
    preview->setBypass(ModelValue(m_context.device, bypassGroup, bypassParam) != 0.0);
    for (int b = 0; b < EqPreview::kBands; ++b) {
        std::optional<EqBand> band;
        {
            std::lock_guard lock(m_context.device.mirrorMutex);
            band = ReadEqBand(m_context.device.mirrors.model, set, b);
        }
        if (!band) {
            continue;
        }
        double q = band->type == 1 ? 1.41 : (band->type == 2 || band->type == 3 ? 0.7 : 1.0);
        if (band->q != 0.0) {
            q = band->q;
        }
        const int type = band->type <= 5 ? band->type : 0;
        preview->setBand(b, type, band->frequencyHz, band->gainDb, q);
    }
}

void MicEffectsPage::refreshPreviews() {
    const int mic = microphone();
    loadPreview(m_reverbPreview, 4 + mic, 3, mic == 0 ? 7 : 19);
    loadPreview(m_echoPreview, 2 + mic, 2, mic == 0 ? 7 : 21);
}

// ---- writes ----

void MicEffectsPage::writeMode(int input, int mode) {
    if (input < 0 || input > 1) {
        return;
    }
    // Both shares of the pair, always: one alone would feed the input to both channels or none.
    SetParam(m_context.device, 1, kModeParamA[input], mode == 0 ? 100 : 0);
    SetParam(m_context.device, 1, kModeParamB[input], mode == 0 ? 0 : 100);
}

void MicEffectsPage::selectRow(int row) {
    if (row < 0 || row >= kEffectRows) {
        return;
    }
    m_row = row;
    if (effectsEnabled()) {
        m_list->selectRow(row);
    }
    refreshValueControls();
}

void MicEffectsPage::writeRow(int row, int value) {
    if (!effectsEnabled() || row < 0 || row >= kEffectRows || m_refreshing) {
        return;
    }
    const EffectRow& r = kRows[row];
    value = std::clamp(value, r.minimum, r.maximum);
    Device& device = m_context.device;
    const bool a = m_argument == kSubjectMic1;
    switch (r.kind) {
        case RowKind::Shift:
            SetFrequencyShift(device, microphone(), value);
            break;
        case RowKind::ReverbTime:
            SetParam(device, a ? r.groupA : r.groupB, a ? r.paramA : r.paramB, value);
            SetParam(device, a ? r.groupA : r.groupB, (a ? r.paramA : r.paramB) + 1, value);
            break;
        default:
            SetParam(device, a ? r.groupA : r.groupB, a ? r.paramA : r.paramB, value);
            break;
    }
    const QString text = rowValueText(row);
    m_list->item(row, 2)->setText(text);
    if (row == m_row) {
        m_valueText->setText(text);
    }
}

void MicEffectsPage::stepValue(int delta) {
    if (!effectsEnabled() || m_row < 0) {
        return;
    }
    const int before = m_valueSlider->position();
    m_valueSlider->setPosition(before + delta);
    writeRow(m_row, m_valueSlider->position());
}

bool MicEffectsPage::listHasStepFocus() const {
    // The window's focus widget, so a wheel step works whether or not the window is active.
    const QWidget* focus = window()->focusWidget();
    return effectsEnabled() && m_row >= 0 && (focus == m_list || focus == m_list->viewport());
}

bool MicEffectsPage::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_list || watched == m_list->viewport()) && effectsEnabled()) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The arrows change the selected row's value; the selection itself stays put.
            switch (key->key()) {
                case Qt::Key_Left:
                case Qt::Key_Down:
                    stepValue(-1);
                    return true;
                case Qt::Key_Up:
                case Qt::Key_Right:
                    stepValue(+1);
                    return true;
                default:
                    break;
            }
        } else if (event->type() == QEvent::Wheel && listHasStepFocus()) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const int dy = wheel->angleDelta().y();
            if (dy != 0) {
                stepValue(dy > 0 ? 1 : -1);
            }
            return true;
        }
    }
    return HostedPage::eventFilter(watched, event);
}

void MicEffectsPage::wheelEvent(QWheelEvent* event) {
    if (listHasStepFocus()) {
        const int dy = event->angleDelta().y();
        if (dy != 0) {
            stepValue(dy > 0 ? 1 : -1);
        }
        event->accept();
        return;
    }
    HostedPage::wheelEvent(event);
}

// ---- EQ commands of the status bar ----

bool MicEffectsPage::eqBypassed() const {
    const auto [group, param] = bypassParam();
    return ModelValue(m_context.device, group, param) != 0.0;
}

void MicEffectsPage::toggleEqBypass() {
    const auto [group, param] = bypassParam();
    const bool bypass = !eqBypassed();
    SetParam(m_context.device, group, param, bypass ? 1 : 0);
    m_eqArea->setBypass(bypass);
}

void MicEffectsPage::resetEq() {
    const ScopedEditGesture step(m_context.device.history);
    ResetEqSet(m_context.device, eqSet());
    m_eqArea->ReloadEqArea();
}

// ---- levels ----

void MicEffectsPage::pollLevels() {
    std::array<uint8_t, kStatusBlockSize> status{};
    {
        std::lock_guard lock(m_context.device.mirrorMutex);
        status = m_context.device.mirrors.statusBlock;
    }
    for (int m = 0; m < kMeterCount; ++m) {
        const int value = std::min<int>(status[static_cast<size_t>(m)], kMeterMaximum);
        m_meterValues[static_cast<size_t>(m)] = value;
        m_meters[static_cast<size_t>(m)]->setLevel(
            (value * LedMeter::kSegments + kMeterMaximum - 1) / kMeterMaximum);
    }
    const bool connected = m_context.isConnected && m_context.isConnected();
    if (!connected) {
        m_format->clear();  // no device, no format
        return;
    }
    const int format = status[7] & 0x0F;
    if (format < static_cast<int>(std::size(kFormats))) {
        m_format->setText(QString::fromLatin1(kFormats[format]));
    }
}

void MicEffectsPage::showEvent(QShowEvent* event) {
    HostedPage::showEvent(event);
    if (event->spontaneous() || m_levelTimer.isActive()) {
        return;
    }
    for (LedMeter* meter : m_meters) {
        meter->setPeakDecayInterval(kPeakDecayMs);
    }
    pollLevels();
    m_levelTimer.start();
}

void MicEffectsPage::hideEvent(QHideEvent* event) {
    HostedPage::hideEvent(event);
    if (event->spontaneous()) {
        return;  // the window was minimised: the page is still the one shown
    }
    m_levelTimer.stop();
    for (LedMeter* meter : m_meters) {
        meter->setPeakDecayInterval(0);
        meter->clear();
    }
}

// ---- language ----

void MicEffectsPage::ApplyLanguage() {
    const Language& lang = m_context.language;
    const int language = lang.index();
    const char* subjectZh[3] = {"话筒模式1", "话筒模式2", "音乐"};
    const char* subjectEn[3] = {"Mic Mode 1", "Mic Mode 2", "Music"};
    for (int s = 0; s < 3; ++s) {
        m_subjectButtons[s]->setText(lang.pick(subjectZh[s], subjectEn[s]));
    }
    m_formatCaption->setText(lang.pick("输入格式:", "Input format:"));
    m_inputGroup->setTitle(lang.pick("话筒输入", "Mic Inputs"));
    m_meterGroup->setTitle(lang.pick("电平", "Levels"));
    m_effectGroup->setTitle(lang.pick("混响与回声", "Reverb and Echo"));
    const QString inputNames[2] = {lang.pick("无线话筒", "Wireless Mic"),
                                   lang.pick("有线话筒", "Wired Mic")};
    for (int i = 0; i < 2; ++i) {
        m_inputCaptions[i]->setText(inputNames[i]);
        m_gateCaptions[i]->setText(lang.pick("噪声门", "Noise Gate"));
        m_volumeCaptions[i]->setText(lang.pick("音量", "Volume"));
        modeButton(i, 0)->setText(lang.pick("模式1", "Mode 1"));
        modeButton(i, 1)->setText(lang.pick("模式2", "Mode 2"));
    }
    m_reverbCaption->setText(lang.pick("混响均衡", "Reverb EQ"));
    m_echoCaption->setText(lang.pick("回声均衡", "Echo EQ"));
    m_echoTypeCaption->setText(lang.pick("回声类型：", "Echo type:"));
    m_echoType[0]->setText(lang.pick("单声回声", "Single Echo"));
    m_echoType[1]->setText(lang.pick("双声回声", "Double Echo"));
    const QString meterNames[kMeterCount] = {inputNames[0],
                                             inputNames[1],
                                             lang.pick("话筒3", "Mic 3"),
                                             lang.pick("话筒4", "Mic 4"),
                                             lang.pick("音乐L", "Music L"),
                                             lang.pick("音乐R", "Music R")};
    const QString meterShort[kMeterCount] = {lang.pick("无线", "WL"), lang.pick("有线", "Wired"),
                                             QStringLiteral("3"),     QStringLiteral("4"),
                                             QStringLiteral("L"),     QStringLiteral("R")};
    for (int m = 0; m < kMeterCount; ++m) {
        m_meterCaptions[m]->setText(meterShort[m]);
        SetAccessibleCaption(m_meters[m], meterNames[m]);
    }
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral(" "), lang.pick("参数名", "Parameter name"), lang.pick("参数值", "Value")});

    // The fixed texts of the language table win over the built-in ones.
    ApplyLanguageTable(this, kDialogId, lang.table());

    // Screen readers read every control by its caption; sliders by the text beside them.
    for (int s = 0; s < 3; ++s) {
        SetAccessibleCaption(m_subjectButtons[s], m_subjectButtons[s]->text());
    }
    for (int i = 0; i < 2; ++i) {
        const QString input = m_inputCaptions[i]->text();
        SetAccessibleCaption(m_gateSliders[i],
                             m_gateCaptions[i]->text() + QLatin1Char(' ') + input);
        SetAccessibleCaption(m_volumeSliders[i],
                             m_volumeCaptions[i]->text() + QLatin1Char(' ') + input);
        SetAccessibleCaption(m_gateTexts[i], m_gateCaptions[i]->text() + QLatin1Char(' ') + input);
        SetAccessibleCaption(m_volumeTexts[i],
                             m_volumeCaptions[i]->text() + QLatin1Char(' ') + input);
        for (int mode = 0; mode < 2; ++mode) {
            SetAccessibleCaption(modeButton(i, mode),
                                 input + QLatin1Char(' ') + modeButton(i, mode)->text());
        }
    }
    SetAccessibleCaption(m_list, m_effectGroup->title());
    SetAccessibleCaption(m_reverbPreview, m_reverbCaption->text());
    SetAccessibleCaption(m_echoPreview, m_echoCaption->text());
    SetAccessibleCaption(m_echoType[0], m_echoType[0]->text());
    SetAccessibleCaption(m_echoType[1], m_echoType[1]->text());
    SetAccessibleCaption(m_format, m_formatCaption->text());

    if (m_eqArea->language() != language) {  // the area rebuilds its list for a new language
        m_eqArea->setLanguage(language);
    }
    m_eqArea->panel()->setLanguage(language);
    Refresh();
}

}  // namespace dsptuner
