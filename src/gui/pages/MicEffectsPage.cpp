// The microphone and effects page: building its controls and its texts. What it shows and
// what it writes are in MicEffectsPageEdits.cpp.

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
#include "gui/pages/MicEffectsTables.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/PageKit.h"

namespace dsptuner {

using namespace mic_effects;

namespace {

// Right alignment and the minimum width help keep the column steady as a value grows from one
// digit to three.
QLabel* ValueLabel(QWidget* parent, int controlId) {
    auto* label = new QLabel(parent);
    SetControlId(label, controlId);
    label->setMinimumWidth(34);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

QString MicEffectsPage::RowName(int row, int language) {
    // A row outside the table gives an empty string instead of reading past kRows. Any language
    // other than kEnglish gets the Chinese name.
    if (row < 0 || row >= kEffectRows) {
        return {};
    }
    return QString::fromUtf8(language == kEnglish ? kRows[row].en : kRows[row].zh);
}

MicEffectsPage::MicEffectsPage(PageContext& context, int argument, QWidget* parent)
    : HostedPage(kPageMicEffects, parent), m_context(context) {
    // Values outside the three subjects go to the nearest one, so 5 becomes 2 and -1 becomes 0.
    // The context receives the corrected number, not the one passed in.
    m_argument = std::clamp(argument, 0, 2);
    m_context.micPageArgument = m_argument;
    // The same dialog id is passed to ApplyLanguageTable() later, so the two must stay equal for
    // the table's texts to be found.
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
        // The button's index is the page argument itself: 0 and 1 are the microphone modes and 2
        // is music. The order of the ids and of the caption arrays must follow it.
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
    // Counts the meters actually shown, apart from the loop index, so the skipped ones leave no
    // gap: meter 4 goes to column 2 and meter 5 to column 3.
    int column = 0;
    for (int m = 0; m < kMeterCount; ++m) {
        auto* meter = new LedMeter(Qt::Vertical, m_meterGroup);
        SetControlId(meter, kMeterIds[m]);
        meter->setMinimumHeight(110);
        meter->setFixedWidth(14);
        meter->setPeakDecayInterval(kPeakDecayMs);
        // Hidden meters are stored as well, which lets ApplyLanguage() run over the full arrays
        // without null tests.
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
    // The area receives the address of the context's copied set, not a set of its own, so the
    // context must outlive it.
    m_eqArea->setCopiedEqSet(&m_context.copiedEqSet);
    // Runs whenever the area asks for a band, so it takes the mirror lock for each read. A band
    // that cannot be read yields default values rather than an error.
    m_eqArea->setReadBand([this](int set, int band) {
        std::lock_guard lock(m_context.device.mirrorMutex);
        const auto b = ReadEqBand(m_context.device.mirrors.model, set, band);
        if (!b) {
            return EqBandValues{};
        }
        return EqBandValues{b->type, static_cast<double>(b->frequencyHz), b->gainDb, b->q};
    });
    m_eqArea->setEditGroup(HistoryEditGroup(m_context.device));
    // One edit can write several bands, because BandWithLinks() returns the linked ones along with
    // the edited band. The fraction of a frequency is cut off and not rounded, so 1234.7 Hz is
    // written as 1234. The mirror lock is not taken here, unlike in the reader above.
    m_eqArea->setWriteBand([this](const EqCurveEditor& panel, int band) {
        for (const auto& [index, v] : EqArea::BandWithLinks(panel, band)) {
            // The band record holds whole hertz.
            SetEqBand(m_context.device, panel.eqSet(), index, v.type, std::trunc(v.frequencyHz),
                      v.gainDb, v.q, 0.0);
        }
    });
    page->addWidget(m_eqArea, 1);

    // The first timeout needs the event loop, so pollLevels() cannot run before the constructor
    // has finished.
    m_levelTimer.setInterval(kLevelPollMs);
    connect(&m_levelTimer, &QTimer::timeout, this, &MicEffectsPage::pollLevels);
    m_levelTimer.start();

    // Must stay last: it sets texts on controls from each of the build steps, including the EQ
    // area, and ends with Refresh().
    ApplyLanguage();
}

MicEffectsPage::~MicEffectsPage() = default;

// Each input takes three grid rows: caption with mode buttons, noise gate, volume. Input 0 fills
// rows 0 to 2 and input 1 rows 3 to 5, which leaves row 6 for the stretch at the end.
void MicEffectsPage::buildInputs(QWidget* parent, QGridLayout* grid) {
    int row = 0;
    for (int i = 0; i < 2; ++i) {
        m_inputCaptions[i] = new QLabel(parent);
        SetControlId(m_inputCaptions[i], i == 0 ? 1185 : 1186);
        m_inputCaptions[i]->setStyleSheet(QStringLiteral("font-weight: bold; color: #15428b;"));
        auto* radios = new QHBoxLayout;
        // The four radio buttons share one parent, where Qt would treat them as a single exclusive
        // set. A group per input lets each input keep its own choice, with the mode as the
        // button's id.
        m_modeGroups[i] = new QButtonGroup(this);
        for (int mode = 0; mode < 2; ++mode) {
            auto* radio = new QRadioButton(parent);
            SetControlId(radio, kModeIds[2 * i + mode]);
            // The buttons lie in one flat array, two per input: input 1 with mode 0 is entry 2.
            // kModeIds uses the same order.
            m_modeButtons[static_cast<size_t>(2 * i + mode)] = radio;
            m_modeGroups[i]->addButton(radio, mode);
            radios->addWidget(radio);
            // clicked fires for the button the user chose. toggled would also fire for the one
            // switched off, and for changes made by code, and so cause extra writes.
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

        // The handler writes the parameter and sets the number beside the slider itself, so the
        // text follows the drag without a page refresh. i is captured by value because the loop
        // variable is gone when the slider moves.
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

// Lays out three parts side by side: the parameter list, one slider with its value field for the
// selected row, and the EQ previews with the echo type below them.
void MicEffectsPage::buildEffects(QWidget* parent, QHBoxLayout* row) {
    m_list = new QTableWidget(kEffectRows, 3, parent);
    SetControlId(m_list, 1141);
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scroll bars can be off because the height computed below fits the header and all rows; a
    // change to the row height has to go through that sum.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setColumnWidth(0, 34);
    m_list->setColumnWidth(1, 130);
    m_list->horizontalHeader()->setStretchLastSection(true);
    // Fixed keeps the user from dragging the column borders. The last section still stretches to
    // fill the remaining width.
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const int rowHeight = m_list->fontMetrics().height() + 4;
    for (int r = 0; r < kEffectRows; ++r) {
        m_list->setRowHeight(r, rowHeight);
        for (int c = 0; c < 3; ++c) {
            // The cells are created once here, so later updates need only change their text.
            // Leaving out the editable flag makes them read-only in addition to the edit triggers
            // being off.
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(c == 1 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_list->setItem(r, c, item);
        }
        m_list->item(r, 0)->setText(QString::number(r + 1));
    }
    // With a 24 px header, 20 px rows and a 1 px frame this comes to 28 px plus 20 px per row; the
    // last 2 px are spare.
    const int listHeight = m_list->horizontalHeader()->sizeHint().height() +
                           kEffectRows * rowHeight + 2 * m_list->frameWidth() + 2;
    m_list->setFixedHeight(listHeight);
    // The two set column widths, at least 80 px for the stretched value column, and 4 px to spare.
    // The first two numbers must follow setColumnWidth() above.
    m_list->setMinimumWidth(34 + 130 + 80 + 4);
    // Both objects need the filter: key presses go to the table, while mouse and wheel events of a
    // scroll area go to its viewport.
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
    // m_row is read when the slider moves, not when the connection is made, so one slider serves
    // whichever row is selected at that moment.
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
        // Tab focus lets the keyboard reach the previews, which act as buttons that open an EQ
        // page.
        preview->setFocusPolicy(Qt::TabFocus);
    }
    // The page argument combines effect and microphone: reverb passes 0 + microphone(), echo
    // passes 2 + microphone(), so for microphone 1 they are 1 and 3. The click does nothing while
    // effects are disabled or when the context has no showPage.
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
        // The subject is read at the moment of the click, so the same two buttons serve both
        // microphone modes: parameter 8 for the first and 22 otherwise. The value is the button's
        // index, 0 for single and 1 for double echo.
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

// ---- language ----

void MicEffectsPage::ApplyLanguage() {
    // The order matters: built-in texts first, then the language table over them, then the
    // accessible names read back from the widgets, and the refresh at the end.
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
    // The meters are narrow, so the captions below them use short forms and the full names go to
    // screen readers. Both arrays follow the meter order, hidden meters included.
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
        // The text is read from the button, not from the literals above, so a replacement from the
        // language table reaches the accessible name as well.
        SetAccessibleCaption(m_subjectButtons[s], m_subjectButtons[s]->text());
    }
    for (int i = 0; i < 2; ++i) {
        // Both inputs have the same gate and volume captions, so the input's name is added to tell
        // them apart, as in "Noise Gate Wireless Mic". The mode buttons put it first: "Wireless
        // Mic Mode 1".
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
    // The list has no caption of its own and borrows the title of the group around it.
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
