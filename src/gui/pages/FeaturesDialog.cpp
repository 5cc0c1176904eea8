/*
 * Builds a dialog of sliders and check boxes from two static tables and ties them to device
 * settings. The constructor creates the widgets and files them in maps keyed by control id;
 * sliderMoved() and boxClicked() turn user input into device writes, and RefreshFeatures() reads
 * the device model back into the same widgets. Writing and reading are separate code over the same
 * kinds and ids, so a changed unit, sign or inverted flag must be changed in both. relabel() and
 * RefreshFeatures() index the maps unchecked, so they may run only after every table row has its
 * widgets.
 */
#include "gui/pages/FeaturesDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/Outputs.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/PageKit.h"

namespace dsptuner {

namespace {

// Selects how sliderMoved() turns a position into a device write and how RefreshFeatures() turns
// the stored value into a position and a label. Neither switch has a default, so a new kind needs
// a case in both; without one the move writes nothing and the refreshed label is blank.
enum class Kind {
    Hz,           // float parameter: "%dHz" moving, "%.0fHz" on refresh
    Db,           // float parameter: "%ddB" / "%.0fdB"
    Percent,      // centi parameter: "%d%%"
    Ms,           // delay parameter: "%dms"
    BassBoost,    // SetMicBassBoost with -position dB: "%ddB" of the magnitude
    LowPass,      // band 10 of the music EQ set: "%dHz" / "%.0fHz"
    LevelLimit,   // SetMusicLevelControl: "%.0fdB"
    LevelRatio,   // position / 10: "%.1f:1"
    LevelAttack,  // "%.0fms"
    LevelRelease,
};

// The values index the groups, grids and rows arrays in the constructor, so they must run from
// zero without gaps, and a fifth group needs those arrays and their loop enlarged.
enum Group { kExciter, kMusicBass, kDucking, kLevel };

// One row per slider. labelId is the control id given to the value label, while the dialog's maps
// find slider, caption and value label alike by the slider's own id.
struct SliderSpec {
    int id;
    int labelId;
    // Range in slider positions, not always in the unit shown: 10 to 300 for LevelRatio reads as
    // 1.0:1 to 30.0:1, and 0 to 40 for BassBoost is sent as 0 to -40.
    int minimum, maximum;
    Kind kind;
    // Read for Hz, Db, Percent and Ms only; the other kinds hold 0, 0 here and write through a
    // setter of their own.
    int group, param;  // for the parameter kinds
    Group box;
    const char* zh;
    const char* en;
    bool hidden;
};

// Row order is display order within a group, because the constructor hands out grid rows while it
// walks this table.
const SliderSpec kSliders[] = {
    {1043, 1006, 70, 450, Kind::Hz, 14, 0, kExciter, "低频", "LowF", false},
    {1049, 1010, 0, 12, Kind::Db, 14, 1, kExciter, "增益", "Gain", false},
    {1055, 1012, 800, 5000, Kind::Hz, 14, 2, kExciter, "中频", "MidF", false},
    {1056, 1019, 0, 12, Kind::Db, 14, 3, kExciter, "增益", "Gain", false},
    {1057, 1240, 3200, 18000, Kind::Hz, 14, 4, kExciter, "高频", "HighF", false},
    {1058, 1022, 0, 12, Kind::Db, 14, 5, kExciter, "增益", "Gain", false},
    {1059, 1023, 0, 100, Kind::Percent, 14, 6, kExciter, "谐波增益", "Harm. gain", false},
    {1060, 1024, 0, 100, Kind::Percent, 14, 7, kExciter, "谐波次数比", "Harmony", false},
    {1061, 1025, 0, 100, Kind::Percent, 14, 8, kExciter, "谐波混合比", "Mix", false},
    {1062, 1026, 0, 100, Kind::Percent, 14, 9, kExciter, "谐波总音量", "Level", true},
    {1063, 1027, 0, 40, Kind::BassBoost, 0, 0, kExciter, "低频增强量", "Bass boost", false},
    {1046, 1008, 20, 300, Kind::LowPass, 0, 0, kMusicBass, "音乐低频频率", "LPF Frequency", false},
    {1047, 1004, 0, 20, Kind::Ms, 4, 39, kMusicBass, "音乐低频延时", "LPF Delay", false},
    {1048, 1009, 0, 300, Kind::Percent, 4, 40, kMusicBass, "音乐低频增益", "LPF Gain", false},
    {1050, 1011, 0, 100, Kind::Percent, 1, 13, kDucking, "超低比例", "SUB Vol", false},
    {1051, 1014, -60, 0, Kind::LevelLimit, 0, 0, kLevel, "输入电平限制", "Valid Level", false},
    {1052, 1015, 10, 300, Kind::LevelRatio, 0, 0, kLevel, "比率", "Ratio", true},
    {1053, 1016, 1, 100, Kind::LevelAttack, 0, 0, kLevel, "启动时间", "Attack time", false},
    {1054, 1017, 1, 1000, Kind::LevelRelease, 0, 0, kLevel, "释放时间", "Release time", false},
};

struct BoxSpec {
    int id;
    Group box;
    const char* zh;
    const char* en;
};

// The constructor picks these rows by position: 0, 1, 3 and 4 head their groups and 2 is placed
// just before slider 1063. Reordering the rows moves boxes on screen.
const BoxSpec kBoxes[] = {
    {1040, kExciter, "激励启用", "Exciter ON"},
    {1041, kExciter, "均衡启用", "EQ ON"},
    {1045, kExciter, "话筒低频增强", "Mic Max Bass"},
    {1042, kDucking, "启用", "ON"},
    {1044, kLevel, "启用", "ON"},
};

// The set and band numbers are shared by the write in sliderMoved() and the read in
// RefreshFeatures(), so both address the same band; the type and Q are used for the write alone.
constexpr int kMusicSet = 6;
constexpr int kLowPassBand = 10;
constexpr int kLowPassType = 2;
constexpr double kLowPassQ = 0.707;

// Returns a pointer into the static table, so it stays valid for the whole run, or nullptr for an
// id without a row.
const SliderSpec* FindSlider(int id) {
    for (const SliderSpec& s : kSliders) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

// The caption of a slider for screen readers: the exciter gains say which band they belong to.
QString AccessibleSliderName(const SliderSpec& spec, const Language& lang) {
    const QString caption = lang.pick(spec.zh, spec.en);
    // Three sliders share the caption "Gain"; 1049, for example, becomes "LowF Gain" so that it
    // can be told apart without seeing the row above it.
    switch (spec.id) {
        case 1049:
            return lang.pick("低频", "LowF") + QLatin1Char(' ') + caption;
        case 1056:
            return lang.pick("中频", "MidF") + QLatin1Char(' ') + caption;
        case 1058:
            return lang.pick("高频", "HighF") + QLatin1Char(' ') + caption;
        default:
            return caption;
    }
}

}  // namespace

FeaturesDialog::FeaturesDialog(PageContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    // Other windows stay usable while this dialog is open, so the model can change beneath it;
    // RefreshFeatures() brings the controls up to date.
    setModal(false);
    SetDialogId(this, kDialogId);
    UsePageBackground(this);

    QGroupBox* groups[4];
    QGridLayout* grids[4];
    for (int g = 0; g < 4; ++g) {
        groups[g] = new QGroupBox(this);
        grids[g] = new QGridLayout(groups[g]);
        grids[g]->setHorizontalSpacing(8);
        grids[g]->setVerticalSpacing(2);
        // Column 1 holds the sliders and takes the spare width, leaving captions and value labels
        // at their natural size.
        grids[g]->setColumnStretch(1, 1);
    }
    m_exciterGroup = groups[kExciter];
    m_musicBassGroup = groups[kMusicBass];
    m_duckingGroup = groups[kDucking];
    m_levelGroup = groups[kLevel];
    // Next free grid row of each group. In the exciter group the two head boxes take rows 0 and 1,
    // the nine visible sliders 2 to 10, the bass boost box 11 and its slider 12.
    int rows[4] = {0, 0, 0, 0};

    // The check boxes that head their group; the bass boost box comes with its slider.
    auto addBox = [&](const BoxSpec& spec) {
        auto* box = new QCheckBox(groups[spec.box]);
        SetControlId(box, spec.id);
        m_boxes[spec.id] = box;
        // clicked() fires on user action but not on setChecked(), so RefreshFeatures() can set the
        // boxes without writing back to the device. The id is captured by value because the
        // connection outlives this call.
        connect(box, &QCheckBox::clicked, this, [this, id = spec.id](bool ticked) {
            boxClicked(id, ticked);
            emit edited();
        });
        grids[spec.box]->addWidget(box, rows[spec.box]++, 0, 1, 3);
    };
    addBox(kBoxes[0]);
    addBox(kBoxes[1]);
    addBox(kBoxes[3]);
    addBox(kBoxes[4]);

    m_duckingNote = new QLabel(m_duckingGroup);
    SetControlId(m_duckingNote, 1237);
    m_duckingNote->setWordWrap(true);
    grids[kDucking]->addWidget(m_duckingNote, rows[kDucking]++, 0, 1, 3);

    for (const SliderSpec& spec : kSliders) {
        if (spec.id == 1063) {
            addBox(kBoxes[2]);
        }
        QWidget* parentBox = groups[spec.box];
        auto* caption = new QLabel(parentBox);
        auto* slider = MakePageSlider(parentBox, spec.id, spec.minimum, spec.maximum);
        slider->setMinimumWidth(150);
        auto* value = new QLabel(parentBox);
        SetControlId(value, spec.labelId);
        value->setMinimumWidth(60);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Filed before the hidden check below, so hidden sliders are in the maps too;
        // RefreshFeatures() and relabel() dereference an entry for every table row.
        m_captions[spec.id] = caption;
        m_sliders[spec.id] = slider;
        m_values[spec.id] = value;
        // The slider reports its own id, so one handler serves every row. edited() is emitted
        // after the write call, not before it.
        connect(slider, &PictureSlider::SliderMoved, this, [this](int id, int position) {
            sliderMoved(id, position);
            emit edited();
        });
        // A hidden slider gets no grid row, so it leaves no gap. The explicit hide() is needed
        // because child widgets otherwise appear together with the dialog.
        if (spec.hidden) {
            caption->hide();
            slider->hide();
            value->hide();
            continue;
        }
        const int row = rows[spec.box]++;
        grids[spec.box]->addWidget(caption, row, 0);
        grids[spec.box]->addWidget(slider, row, 1);
        grids[spec.box]->addWidget(value, row, 2);
    }

    // Added after the slider loop so that it takes the last row of the ducking group, below the
    // box, the note and slider 1050.
    m_autoSub = new QPushButton(m_duckingGroup);
    connect(m_autoSub, &QPushButton::clicked, this, &FeaturesDialog::autoSubRequested);
    grids[kDucking]->addWidget(m_autoSub, rows[kDucking]++, 0, 1, 3, Qt::AlignRight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    auto* left = new QVBoxLayout;
    left->addWidget(m_exciterGroup);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(m_musicBassGroup);
    right->addWidget(m_duckingGroup);
    right->addWidget(m_levelGroup);
    right->addStretch(1);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    // Both calls need every widget above, including the button and the note, to exist already.
    relabel();
    RefreshFeatures();
}

// This and the three lookups below use find() and return nullptr for an unknown id; operator[]
// would insert a null entry, and a const map does not offer it.
PictureSlider* FeaturesDialog::slider(int id) const {
    const auto it = m_sliders.find(id);
    return it == m_sliders.end() ? nullptr : it->second;
}

QLabel* FeaturesDialog::caption(int sliderId) const {
    const auto found = m_captions.find(sliderId);
    return found == m_captions.end() ? nullptr : found->second;
}

QLabel* FeaturesDialog::valueLabel(int sliderId) const {
    const auto it = m_values.find(sliderId);
    return it == m_values.end() ? nullptr : it->second;
}

QCheckBox* FeaturesDialog::checkBox(int id) const {
    const auto it = m_boxes.find(id);
    return it == m_boxes.end() ? nullptr : it->second;
}

// Writes a user's tick to the device. Some parameters store the opposite of what the box says, so
// the 1 and 0 swap places between cases; RefreshFeatures() has to invert the same ones.
void FeaturesDialog::boxClicked(int id, bool ticked) {
    Device& device = m_context.device;
    switch (id) {
        case 1040:
            SetParam(device, 14, 11, ticked ? 1 : 0);
            break;
        case 1041:
            SetParam(device, 14, 10, ticked ? 1 : 0);
            break;
        case 1045:
            // The parameters are "boost off" flags of both microphones.
            SetParam(device, 1, 43, ticked ? 0 : 1);
            SetParam(device, 1, 70, ticked ? 0 : 1);
            break;
        case 1042:
            SetParam(device, 1, 12, ticked ? 1 : 0);
            break;
        case 1044:
            SetParam(device, 4, 15, ticked ? 0 : 1);  // a "control off" flag
            break;
        default:
            break;
    }
}

// Writes the moved value at once and updates the label from the position itself, without reading
// the model back.
void FeaturesDialog::sliderMoved(int id, int position) {
    const SliderSpec* spec = FindSlider(id);
    // Must come before the m_values[id] lookup, which would insert a null label for an unknown id.
    if (spec == nullptr) {
        return;
    }
    Device& device = m_context.device;
    QLabel* label = m_values[id];
    CompressorSettings level;
    {
        // The lock covers just the copy and is released before any of the write calls below.
        std::lock_guard lock(device.mirrorMutex);
        level = device.mirrors.model.musicLevelControl;
    }
    switch (spec->kind) {
        case Kind::Hz:
            SetParam(device, spec->group, spec->param, position);
            label->setText(QString::asprintf("%dHz", position));
            break;
        case Kind::Db:
            SetParam(device, spec->group, spec->param, position);
            label->setText(QString::asprintf("%ddB", position));
            break;
        case Kind::Percent:
            SetParam(device, spec->group, spec->param, position);
            label->setText(QString::asprintf("%d%%", position));
            break;
        case Kind::Ms:
            SetParam(device, spec->group, spec->param, position);
            label->setText(QString::asprintf("%dms", position));
            break;
        case Kind::BassBoost:
            // The slider counts boost upwards while the device call takes a negative number:
            // position 12 is sent as -12 and shown as 12dB.
            SetMicBassBoost(device, -position);
            label->setText(QString::asprintf("%ddB", position));
            break;
        case Kind::LowPass:
            // Rewrites the whole band on each move; the frequency varies while type, gain and Q
            // stay fixed.
            SetEqBand(device, kMusicSet, kLowPassBand, kLowPassType, position, 0.0, kLowPassQ, 0.0);
            label->setText(QString::asprintf("%dHz", position));
            break;
        case Kind::LevelLimit:
        case Kind::LevelRatio:
        case Kind::LevelAttack:
        case Kind::LevelRelease: {
            // The values not moved go out as the sliders show them: whole milliseconds, rounded,
            // and a damaged stored value brought into its slider's range.
            const CompressorControl control =
                spec->kind == Kind::LevelLimit    ? CompressorControl::Threshold
                : spec->kind == Kind::LevelRatio  ? CompressorControl::Ratio
                : spec->kind == Kind::LevelAttack ? CompressorControl::Attack
                                                  : CompressorControl::Release;
            // The four level settings go out in a single call, so moving one slider resends the
            // other three from the copy taken above. That includes the ratio, whose slider is
            // hidden.
            const CompressorSettings s = CompressorWithMoved(level, control, position);
            SetMusicLevelControl(device, s.threshold, s.ratio, s.attackMs, s.releaseMs);
            if (spec->kind == Kind::LevelRatio) {
                // Tenths: position 25 reads 2.5:1.
                label->setText(QString::asprintf("%.1f:1", position / 10.0));
            } else {
                label->setText(
                    QString::asprintf(spec->kind == Kind::LevelLimit ? "%.0fdB" : "%.0fms",
                                      static_cast<double>(position)));
            }
            break;
        }
    }
}

// Loads every control from the device model, hidden sliders included. Call it whenever the model
// may have changed from elsewhere.
void FeaturesDialog::RefreshFeatures() {
    Device& device = m_context.device;
    m_boxes[1040]->setChecked(ModelValue(device, 14, 11) != 0.0);
    m_boxes[1041]->setChecked(ModelValue(device, 14, 10) != 0.0);
    m_boxes[1045]->setChecked(ModelValue(device, 1, 43) == 0.0);
    m_boxes[1042]->setChecked(ModelValue(device, 1, 12) != 0.0);
    // An "off" flag, inverted as in boxClicked(): a stored 0 ticks the box and a 1 clears it.
    m_boxes[1044]->setChecked(ModelValue(device, 4, 15) == 0.0);

    CompressorSettings level;
    int bassBoostDb = 0;
    double lowPassHz = 0;
    {
        // Takes the three values under one lock so that they belong to the same state of the
        // model; the ModelValue() calls run outside this block.
        std::lock_guard lock(device.mirrorMutex);
        level = device.mirrors.model.musicLevelControl;
        bassBoostDb = device.mirrors.model.bassBoostDb;
        // If the band cannot be read, lowPassHz keeps its 0 and the label shows 0Hz.
        if (const auto band = ReadEqBand(device.mirrors.model, kMusicSet, kLowPassBand)) {
            lowPassHz = band->frequencyHz;
        }
    }
    for (const SliderSpec& spec : kSliders) {
        double value = 0;
        QString text;
        switch (spec.kind) {
            case Kind::Hz:
                value = ModelValue(device, spec.group, spec.param);
                text = QString::asprintf("%.0fHz", value);
                break;
            case Kind::Db:
                value = ModelValue(device, spec.group, spec.param);
                text = QString::asprintf("%.0fdB", value);
                break;
            case Kind::Percent:
                value = ModelValue(device, spec.group, spec.param);
                text = QString::asprintf("%d%%", RoundForDisplay(value));
                break;
            case Kind::Ms:
                value = ModelValue(device, spec.group, spec.param);
                text = QString::asprintf("%dms", RoundForDisplay(value));
                break;
            case Kind::BassBoost:
                // Undoes the sign change made in sliderMoved(): a stored -12 gives position 12.
                value = -bassBoostDb;
                text = QString::asprintf("%ddB", RoundForDisplay(value));
                break;
            case Kind::LowPass:
                value = lowPassHz;
                text = QString::asprintf("%.0fHz", value);
                break;
            case Kind::LevelLimit:
                value = level.threshold;
                text = QString::asprintf("%.0fdB", value);
                break;
            case Kind::LevelRatio:
                // Scaled to the slider's tenths, so a ratio of 2.5 gives position 25, while the
                // label uses the unscaled ratio.
                value = level.ratio * 10.0;
                text = QString::asprintf("%.1f:1", level.ratio);
                break;
            case Kind::LevelAttack:
                value = level.attackMs;
                text = QString::asprintf("%.0fms", value);
                break;
            case Kind::LevelRelease:
                value = level.releaseMs;
                text = QString::asprintf("%.0fms", value);
                break;
        }
        // The slider stops at its end; the label shows the model's own value.
        m_sliders[spec.id]->setPosition(RoundForDisplay(value));
        m_values[spec.id]->setText(text);
    }
}

// Sets all texts for the current language and can be called again after a language change. It
// leaves positions, ticks and value texts to RefreshFeatures().
void FeaturesDialog::relabel() {
    const Language& lang = m_context.language;
    setWindowTitle(lang.pick("特色功能", "Features"));
    m_exciterGroup->setTitle(lang.pick("话筒激励", "Mic Exciter"));
    m_musicBassGroup->setTitle(lang.pick("音乐超级低音", "Music Max Bass"));
    m_duckingGroup->setTitle(lang.pick("自动超低", "Auto SUB vol decay"));
    m_levelGroup->setTitle(lang.pick("音乐输入电平自动控制", "Auto Music Input Level"));
    m_duckingNote->setText(
        lang.pick("当检测到话筒信号时，超低音量自动调节成所设置的超低比例，1秒之后，超低音量逐渐恢"
                  "复成正常比例",
                  "When detected mic level,the SUB vol is auto decay."));
    m_autoSub->setText(lang.pick("自动超低音量衰减…", "Auto SUB vol decay…"));
    for (const BoxSpec& spec : kBoxes) {
        m_boxes[spec.id]->setText(lang.pick(spec.zh, spec.en));
    }
    for (const SliderSpec& spec : kSliders) {
        m_captions[spec.id]->setText(lang.pick(spec.zh, spec.en));
    }

    // Runs after the built-in texts are set and before the box, button and note texts are read
    // back below, so the accessible names follow whatever the table changed.
    ApplyLanguageTable(this, kDialogId, lang.table());

    for (const SliderSpec& spec : kSliders) {
        SetAccessibleCaption(m_sliders[spec.id], AccessibleSliderName(spec, lang));
        SetAccessibleCaption(m_values[spec.id], AccessibleSliderName(spec, lang));
    }
    for (const BoxSpec& spec : kBoxes) {
        QString name = m_boxes[spec.id]->text();
        // Boxes 1042 and 1044 are both captioned just "ON", so the group title goes in front, as
        // in "Auto SUB vol decay ON".
        if (spec.id == 1042) {
            name = m_duckingGroup->title() + QLatin1Char(' ') + name;
        } else if (spec.id == 1044) {
            name = m_levelGroup->title() + QLatin1Char(' ') + name;
        }
        SetAccessibleCaption(m_boxes[spec.id], name);
    }
    SetAccessibleCaption(m_autoSub, m_autoSub->text());
    SetAccessibleCaption(m_duckingNote, m_duckingNote->text());
}

// Offers the wheel event to the sliders one at a time and stops at the first that takes it; if
// none does, the dialog handles it as usual.
void FeaturesDialog::wheelEvent(QWheelEvent* event) {
    for (const auto& [id, slider] : m_sliders) {
        if (ForwardWheelToFocused(event, {slider})) {
            return;
        }
    }
    QDialog::wheelEvent(event);
}

}  // namespace dsptuner
