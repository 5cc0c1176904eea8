/*
 * Builds one row per music input (radio button, level slider, percent label) and ties each row to
 * the device parameters of its input index. The constructor makes all fourteen rows once. After
 * that a layout only decides which rows are visible and what they are called, so switching models
 * never creates widgets or renumbers inputs. User actions go from the widgets to the device
 * through SetParam, while Refresh carries the model's values back to the widgets.
 */
#include "gui/pages/MusicSourceDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/PageKit.h"

namespace dsptuner {

namespace {

constexpr int kSourceGroup = 4;
constexpr int kSourceParam = 23;
// Input i keeps its level in parameter 24 + i, so input 5 uses 29 and input 13 uses 37.
constexpr int kFirstLevelParam = 24;

struct InputIds {
    const char* name;
    int radio, slider, text;
};

// The position in this table is the input index, which is also the value written as the source and
// the offset of the level parameter, so reordering rows would select the wrong input. The ids have
// to be listed because they do not run in step: the slider of SPDIF1 is 1049, between 1261 and
// 1262.
const InputIds kInputs[MusicSourceDialog::kInputCount] = {
    {"HDMI1", 1243, 1257, 1267},  {"HDMI2", 1244, 1258, 1268},  {"HDMI3", 1245, 1259, 1269},
    {"HDMI4", 1246, 1260, 1270},  {"HDMI5", 1247, 1261, 1271},  {"SPDIF1", 1248, 1049, 1272},
    {"SPDIF2", 1249, 1262, 1273}, {"SPDIF3", 1250, 1263, 1274}, {"COAX1", 1251, 1264, 1275},
    {"COAX2", 1252, 1265, 1276},  {"COAX3", 1253, 1054, 1277},  {"AUX1", 1254, 1052, 1278},
    {"AUX2", 1255, 1266, 1279},   {"AUX3", 1256, 1053, 1280},
};

// One model's selection of inputs. Each entry pairs an index into kInputs with the caption this
// model gives that input.
struct Layout {
    int id;
    std::vector<MusicSourceDialog::ShownInput> inputs;
};

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// A caption does not identify an input: "Android" is index 3 in layout 527 but index 0 in 532.
// Layout 512 has no entry, because it is the fallback that LayoutInputs generates.
const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> kLayouts = {
        {527, {{0, "HDMI1"}, {1, "HDMI2"}, {2, "HDMI3"}, {3, "Android"}}},
        {528, {{5, "SPDIF"}, {8, "COAX"}, {11, "AUX"}}},
        {529, {{5, "SPDIF1"}, {11, "AUX"}}},
        {530,
         {{0, "HDMI1"}, {1, "HDMI2"}, {2, "HDMI3"}, {3, "HDMI4"}, {5, "SPDIF1"}, {11, "AUX1"}}},
        {532,
         {{0, "Android"},
          {1, "HDMI1"},
          {2, "HDMI2"},
          {3, "HDMI3"},
          {5, "SPDIF1"},
          {6, "SPDIF2"},
          {11, "AUX1"}}},
        {534,
         {{0, "HDMI1"},
          {1, "HDMI2"},
          {2, "HDMI3"},
          {3, "HDMI4"},
          {5, "SPDIF1"},
          {6, "SPDIF2"},
          {11, "AUX1"},
          {12, "Bluetooth"}}},
        {535, {{5, "SPDIF1"}, {6, "SPDIF2"}, {8, "COAX1"}, {9, "COAX2"}, {11, "AUX1"}}},
        {536, {{0, "Android"}, {1, "HDMI1"}, {2, "HDMI2"}, {5, "SPDIF1"}}},
        {537,
         {{0, "HDMI1"},
          {1, "HDMI2"},
          {2, "HDMI3"},
          {3, "HDMI4"},
          {4, "HDMI5"},
          {5, "SPDIF1"},
          {6, "SPDIF2"},
          {11, "AUX"},
          {12, "Bluetooth"}}},
        {538, {{5, "SPDIF1"}, {11, "AUX1"}}},
        {539, {{5, "SPDIF1"}, {11, "AUX1"}}},
        {540,
         {{0, "HDMI1"}, {1, "HDMI2"}, {2, "HDMI3"}, {3, "HDMI4"}, {5, "SPDIF1"}, {11, "AUX1"}}},
        {541, {{5, "Digital"}, {11, "RCA"}, {12, "SC-USB"}, {13, "Bluetooth"}}},
    };
    return kLayouts;
}

}  // namespace

bool MusicSourceDialog::IsKnownLayout(int layoutId) {
    const auto& layouts = Layouts();
    // The full layout is tested on its own since the table does not contain it.
    return layoutId == kFullLayout ||
           std::any_of(layouts.begin(), layouts.end(),
                       [&](const Layout& l) { return l.id == layoutId; });
}

std::vector<MusicSourceDialog::ShownInput> MusicSourceDialog::LayoutInputs(int layoutId) {
    for (const Layout& layout : Layouts()) {
        if (layout.id == layoutId) {
            return layout.inputs;
        }
    }
    // Reached for 512 and for an id the table lacks: every input in index order under its own
    // name.
    std::vector<ShownInput> all;
    for (int i = 0; i < kInputCount; ++i) {
        all.push_back({i, kInputs[i].name});
    }
    return all;
}

// The dialog and its lambdas hold the context by reference, so the context must outlive the
// dialog.
MusicSourceDialog::MusicSourceDialog(PageContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setModal(false);
    SetDialogId(this, kDialogId);
    UsePageBackground(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    m_group = new QButtonGroup(this);
    for (int i = 0; i < kInputCount; ++i) {
        m_radios[i] = new QRadioButton(this);
        SetControlId(m_radios[i], kInputs[i].radio);
        m_radios[i]->setMinimumWidth(96);
        m_group->addButton(m_radios[i], i);
        m_sliders[i] = MakePageSlider(this, kInputs[i].slider, 0, 100);
        m_sliders[i]->setMinimumWidth(220);
        m_texts[i] = new QLabel(this);
        SetControlId(m_texts[i], kInputs[i].text);
        m_texts[i]->setMinimumWidth(48);
        m_texts[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(m_radios[i], i, 0);
        grid->addWidget(m_sliders[i], i, 1);
        grid->addWidget(m_texts[i], i, 2);
        // Qt emits clicked for a user's click but not for setChecked, so the marks set by Refresh
        // are not written back to the device.
        connect(m_radios[i], &QRadioButton::clicked, this,
                [this, i] { SetParam(m_context.device, kSourceGroup, kSourceParam, i); });
        // Moving the slider of input 5 to 80 writes 80 to (4, 29) and shows "80%". The label is
        // set here because nothing else updates it during a move.
        connect(m_sliders[i], &PictureSlider::SliderMoved, this, [this, i](int, int value) {
            SetParam(m_context.device, kSourceGroup, kFirstLevelParam + i, value);
            m_texts[i]->setText(QString::asprintf("%d%%", value));
        });
    }
    grid->setColumnStretch(1, 1);
    // Must come after the loop, since setLayoutId and Refresh use every row's widgets.
    setLayoutId(kFullLayout);
    relabel();
    Refresh();
}

// An unknown id is replaced by 512 before it is stored, so layoutId() always returns a known
// layout.
void MusicSourceDialog::setLayoutId(int layoutId) {
    m_layout = IsKnownLayout(layoutId) ? layoutId : kFullLayout;
    std::array<bool, kInputCount> shown{};
    for (const ShownInput& input : LayoutInputs(m_layout)) {
        shown[static_cast<size_t>(input.index)] = true;
        // Only the rows shown get a new caption. A hidden row keeps its old one until a layout
        // that shows it overwrites it.
        m_radios[input.index]->setText(QString::fromLatin1(input.name));
        SetAccessibleCaption(m_radios[input.index], m_radios[input.index]->text());
        // The slider and the percent label have no caption of their own, so they take the radio
        // button's text as their accessible caption.
        SetAccessibleCaption(m_sliders[input.index], m_radios[input.index]->text());
        SetAccessibleCaption(m_texts[input.index], m_radios[input.index]->text());
    }
    // Goes over all rows, not just the listed ones, so that rows hidden by an earlier layout come
    // back when the new one needs them.
    for (int i = 0; i < kInputCount; ++i) {
        m_radios[i]->setVisible(shown[i]);
        m_sliders[i]->setVisible(shown[i]);
        m_texts[i]->setVisible(shown[i]);
    }
    adjustSize();
}

// Reads all fourteen inputs, hidden ones included, so a later change of layout reveals rows that
// already hold their values.
void MusicSourceDialog::Refresh() {
    for (int i = 0; i < kInputCount; ++i) {
        const int level = ModelInt(m_context.device, kSourceGroup, kFirstLevelParam + i);
        m_sliders[i]->setPosition(level);  // clamps to 0..100
        m_texts[i]->setText(QString::asprintf("%d%%", level));
    }
    const int source = ModelInt(m_context.device, kSourceGroup, kSourceParam);
    // An exclusive group does not let its checked button be unchecked. Lifting the rule for the
    // loop allows every mark to be cleared when the stored source is outside 0..13.
    m_group->setExclusive(false);
    for (int i = 0; i < kInputCount; ++i) {
        m_radios[i]->setChecked(i == source);
    }
    m_group->setExclusive(true);
}

void MusicSourceDialog::relabel() {
    setWindowTitle(m_context.language.pick("音源设置", "Music source setting"));
    // Every layout takes its texts from the keys of the full layout.
    ApplyLanguageTable(this, kDialogId, m_context.language.table());
}

void MusicSourceDialog::wheelEvent(QWheelEvent* event) {
    // Offers the event to one slider at a time and stops at the first that takes it. If none does,
    // the dialog handles it as usual.
    for (PictureSlider* slider : m_sliders) {
        if (ForwardWheelToFocused(event, {slider})) {
            return;
        }
    }
    QDialog::wheelEvent(event);
}

}  // namespace dsptuner
