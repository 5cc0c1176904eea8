/*
 * Joins a curve editor, a band list and a single-band editor into one view of an EQ set. The curve
 * panel holds the working values: ReloadEqArea fills it through the read callback, and the list
 * and editor are redrawn from it. An edit made in the list or the editor is stored in the panel
 * first, then WriteBand hands the band to the write callback and the row and editor are refreshed.
 * m_selected names the band in the editor, or is -1, and m_refreshing keeps the program's own cell
 * updates from being taken for user edits.
 */
#include "gui/pages/EqArea.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "core/Device.h"
#include "core/measure/FitEq.h"
#include "core/model/FilterText.h"
#include "core/model/WholeFile.h"
#include "gui/app/FileDialogs.h"
#include "gui/controls/AccessibleLabel.h"
#include "gui/controls/ControlFonts.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/EqMath.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/AutoEqDialog.h"
#include "gui/pages/FilterImportDialog.h"
#include "gui/pages/PageKit.h"

namespace dsptuner {

namespace {

// Both name arrays are indexed by band type 0 to 5. TypeName checks against exactly that range, so
// a new type needs an entry in each array and a wider check.
const char* const kTypeNamesZh[] = {"关闭", "参量", "低通", "高通", "低架", "高架"};
const char* const kTypeNamesEn[] = {"OFF", "PEQ", "LP", "HP", "LS", "HS"};
// The position in this list is the family number: the combo index goes straight to
// ApplyCrossoverFamily, and applyCrossoverRule selects the entry by the identified family.
// Reordering the names would pair them with other slopes.
const char* const kFamilies[] = {"LinkwitzRiely 12dB", "LinkwitzRiely 24dB", "LinkwitzRiely 36dB",
                                 "LinkwitzRiely 48dB", "Bessel 12dB",        "Bessel 18dB",
                                 "Bessel 24dB",        "Butterworth 12dB",   "Butterworth 18dB",
                                 "Butterworth 24dB",   "Chebyshev 12dB"};

// The order must match the header labels and the widths array in BuildBandList, which are both
// written by position.
enum Column { kLabelColumn, kNumberColumn, kTypeColumn, kGainColumn, kFrequencyColumn, kQColumn };

// The plus flag keeps the sign on positive values: 3 gives "+3.0dB" and -2.5 gives "-2.5dB".
QString GainText(double db) {
    return QString::asprintf("%+-.1fdB", db);
}

// The type column edits through a drop-down of the five selectable type names.
class TypeDelegate : public QStyledItemDelegate {
public:
    // Keeps a pointer to the area's language and not a copy, so an editor opened after a language
    // change offers the new names without a new delegate. The pointed-to value must stay alive as
    // long as editors can open.
    TypeDelegate(const int* language, QObject* parent)
        : QStyledItemDelegate(parent), m_language(language) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* combo = new QComboBox(parent);
        for (int t = 1; t <= 5; ++t) {
            combo->addItem(EqArea::TypeName(t, *m_language));
        }
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* combo = static_cast<QComboBox*>(editor);
        // findText gives -1 for a text that is not offered, such as the name of type 0 or the "-"
        // placeholder. The first entry is then preselected.
        combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        // Only the text is stored. The change raises itemChanged, and onItemChanged turns the name
        // back into a type number.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    const int* m_language;
};

}  // namespace

// Language 0 selects the Chinese names and any other value the English ones. A type outside 0 to 5
// gives an empty string, not a read past the array.
QString EqArea::TypeName(int type, int language) {
    if (type < 0 || type > 5) {
        return {};
    }
    return QString::fromUtf8(language == 0 ? kTypeNamesZh[type] : kTypeNamesEn[type]);
}

// Collects the values of a band followed by those of its linked bands, for callers that must treat
// them as one filter. Band 2 linked to 5 and 6 gives the entries 2, 5, 6 in that order. Links that
// point outside the panel's bands are dropped, and an invalid band gives an empty list.
std::vector<std::pair<int, EqBandValues>> EqArea::BandWithLinks(const EqCurveEditor& panel,
                                                                int band) {
    std::vector<std::pair<int, EqBandValues>> out;
    if (band < 0 || band >= panel.bandCount()) {
        return out;
    }
    auto values = [&](int i) {
        const EqCurveEditor::EqBand& b = panel.band(i);
        return EqBandValues{b.type, b.frequencyHz, b.gainDb, b.q};
    };
    out.emplace_back(band, values(band));
    const EqCurveEditor::EqBand& b = panel.band(band);
    for (int i = 0; i < b.linkCount; ++i) {
        if (b.links[i] >= 0 && b.links[i] < panel.bandCount()) {
            out.emplace_back(b.links[i], values(b.links[i]));
        }
    }
    return out;
}

EqArea::EqArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("eqArea"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(28, 31, 35));
    pal.setColor(QPalette::WindowText, QColor(220, 226, 232));
    setPalette(pal);
    setStyleSheet(
        QStringLiteral("QGroupBox { color: #c8d0d8; border: 1px solid #3a4048; border-radius: 4px;"
                       "  margin-top: 8px; padding-top: 4px; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 3px; }"
                       "QRadioButton { color: #dfe6ec; }"
                       "QLineEdit { background: #141414; color: #00c8ff; border: 1px solid #3a4048;"
                       "  border-radius: 3px; padding: 1px 2px; }"
                       "QLineEdit:disabled { color: #5a6068; }"
                       "QLabel { color: #c8d0d8; }"
                       "QComboBox { background: #1e2226; color: #dfe6ec; border: 1px solid #3a4048;"
                       "  border-radius: 3px; padding: 1px 6px; }"));

    m_panel = new EqCurveEditor(this);

    m_list = new QTableWidget(this);
    m_list->setItemDelegateForColumn(kTypeColumn, new TypeDelegate(&m_language, m_list));
    m_list->verticalHeader()->hide();
    m_list->setFont(
        ControlFont({"Arial", "DejaVu Sans Condensed", "WenQuanYi Micro Hei"}, 12, true));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Tab enters the table once and leaves it with the next Tab; the arrow keys move inside.
    m_list->setTabKeyNavigation(false);
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_listHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(m_listHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(m_list, 1);
    // Once fitRows has limited the list's height, this stretch takes up the space left under it,
    // so the list stays at the top.
    holderLayout->addStretch(0);
    // The holder is resized by the stack's layout, not directly by this widget, so its own resize
    // events are watched to fit the rows to its final height.
    m_listHolder->installEventFilter(this);

    m_editor = new QWidget(this);
    auto* editorLayout = new QHBoxLayout(m_editor);
    editorLayout->setContentsMargins(2, 2, 2, 2);
    editorLayout->setSpacing(6);
    auto* typeColumn = new QVBoxLayout;
    m_bandNumber = new QLabel(m_editor);
    m_bandNumber->setFont(ArialFont(24, true, QFont::Bold));
    m_bandNumber->setStyleSheet(QStringLiteral("color: rgb(20, 200, 20);"));
    m_bandNumber->setAlignment(Qt::AlignCenter);
    typeColumn->addWidget(m_bandNumber);
    m_groups[0] = new QGroupBox(m_editor);
    auto* typeLayout = new QVBoxLayout(m_groups[0]);
    auto* typeGroup = new QButtonGroup(this);
    for (int t = 1; t <= 5; ++t) {
        auto* button = new QRadioButton(m_groups[0]);
        m_typeButtons[t - 1] = button;
        // Button ids are the type numbers 1 to 5, while the array is indexed from 0, hence the t -
        // 1 throughout.
        typeGroup->addButton(button, t);
        typeLayout->addWidget(button);
        // The clicked signal does not fire for setChecked, so RefreshBandEditor can move the check
        // mark without applying a type again.
        connect(button, &QRadioButton::clicked, this, [this, t] { onTypeButton(t); });
    }
    typeLayout->addStretch();
    typeColumn->addWidget(m_groups[0], 1);
    editorLayout->addLayout(typeColumn);
    static const int kIds[3] = {1209, 1210, 1211};
    // Index f means gain, frequency, Q in that order, and its group box is f + 1 because box 0
    // holds the types. The casts to EditorField rely on the enumerators having the same order.
    for (int f = 0; f < 3; ++f) {
        m_groups[f + 1] = new QGroupBox(m_editor);
        auto* layout = new QVBoxLayout(m_groups[f + 1]);
        layout->setContentsMargins(4, 4, 4, 4);
        m_sliders[f] = new PictureSlider(Qt::Vertical, m_groups[f + 1]);
        m_sliders[f]->setControlId(kIds[f]);
        m_sliders[f]->setBackgroundColor(QColor(28, 31, 35));
        m_fields[f] = new QLineEdit(m_groups[f + 1]);
        m_fields[f]->setAlignment(Qt::AlignCenter);
        m_fields[f]->setMinimumWidth(62);
        layout->addWidget(m_sliders[f], 1, Qt::AlignHCenter);
        layout->addWidget(m_fields[f]);
        editorLayout->addWidget(m_groups[f + 1], 1);
        connect(m_sliders[f], &PictureSlider::SliderMoved, this,
                [this, f](int, int position) { onSliderMoved(f, position); });
        // Typed text takes effect on Enter. Until then the panel keeps the old value, and any
        // refresh of the editor overwrites the text.
        connect(m_fields[f], &QLineEdit::returnPressed, this,
                [this, f] { ApplyBandEditor(static_cast<EditorField>(f)); });
    }
    // The sliders work in integers, so each has its own scale: tenths of a decibel (-15.0 to
    // +15.0), whole hertz, and hundredths of Q (0.10 to 30.00). onSliderMoved and
    // RefreshBandEditor convert with the same factors and must change along with these ranges.
    m_sliders[0]->setRange(-150, 150);
    m_sliders[1]->setRange(20, 20000);
    m_sliders[2]->setRange(10, 3000);

    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_listHolder);
    m_stack->addWidget(m_editor);

    m_crossoverLabel = new QLabel(this);
    m_crossover = new QComboBox(this);
    for (const char* name : kFamilies) {
        m_crossover->addItem(QString::fromLatin1(name));
    }
    // The activated signal comes from a user's choice and not from setCurrentIndex, so
    // applyCrossoverRule can show the current family without rebuilding the slope.
    connect(m_crossover, &QComboBox::activated, this, &EqArea::onCrossoverActivated);
    auto* crossoverRow = new QHBoxLayout;
    crossoverRow->addWidget(m_crossoverLabel);
    crossoverRow->addWidget(m_crossover, 1);

    auto* side = new QVBoxLayout;
    side->addLayout(crossoverRow);
    side->addWidget(m_stack, 1);
    m_importButton = new QPushButton(this);
    m_exportButton = new QPushButton(this);
    m_importButton->setObjectName(QStringLiteral("importFilters"));
    m_exportButton->setObjectName(QStringLiteral("exportFilters"));
    connect(m_importButton, &QPushButton::clicked, this, &EqArea::onImportClicked);
    connect(m_exportButton, &QPushButton::clicked, this, &EqArea::onExportClicked);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(m_importButton);
    filterRow->addWidget(m_exportButton);
    side->addLayout(filterRow);
    m_measureButton = new QPushButton(this);
    m_autoEqButton = new QPushButton(this);
    m_measureButton->setObjectName(QStringLiteral("measurement"));
    m_autoEqButton->setObjectName(QStringLiteral("autoEq"));
    m_measureMenu = new QMenu(this);
    m_measureButton->setMenu(m_measureMenu);
    // The menu is refilled each time it is about to open, so its entries need no upkeep in
    // between.
    connect(m_measureMenu, &QMenu::aboutToShow, this, &EqArea::rebuildMeasurementMenu);
    connect(m_autoEqButton, &QPushButton::clicked, this, [this] {
        if (AutoEqDialog* dialog = openAutoEq()) {
            dialog->show();
        }
    });
    auto* measureRow = new QHBoxLayout;
    measureRow->addWidget(m_measureButton);
    measureRow->addWidget(m_autoEqButton);
    side->addLayout(measureRow);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_panel, 1);
    layout->addLayout(side);

    connect(m_panel, &EqCurveEditor::EqBandPicked, this, &EqArea::onBandPicked);
    connect(m_panel, &EqCurveEditor::EqBlankClicked, this, &EqArea::onBlankClicked);
    connect(m_panel, &EqCurveEditor::EqBandChanged, this, &EqArea::onBandChanged);
    connect(m_panel, &EqCurveEditor::EqCopyPaste, this, &EqArea::onCopyPaste);
    connect(m_list, &QTableWidget::itemChanged, this, &EqArea::onItemChanged);
    connect(m_panel, &EqCurveEditor::measurementDropped, this, &EqArea::loadMeasurementFrom);

    applyTexts();
    // The read callback can only be set after construction, so this first pass builds the list
    // from the panel's own values. The owner has to trigger a reload once its callbacks are set.
    configure(m_config);
}

// Joining here, while the members still exist, means no loader can outlive the object it reports
// to. The destructor blocks until the last one ends.
EqArea::~EqArea() {
    // A read still running finishes first: its result is queued to this object.
    for (auto& [id, loader] : m_loaders) {
        loader.join();
    }
}

// Switches the area to another EQ set. The panel must select the set before the list is built,
// since the row count is limited by the panel's band count. The target curve and fit range are
// cleared afterwards, and the overlay is refreshed without them.
void EqArea::configure(const EqAreaConfig& config) {
    m_config = config;
    m_panel->SelectEqSet(config.eqSet);
    BuildBandList();
    ReloadEqArea();
    m_targetDb.clear();
    m_fitRange = {0.0, 0.0};
    refreshOverlay();
}

void EqArea::setLanguage(int language) {
    m_language = language;
    m_panel->setLanguage(language);
    applyTexts();
    // Rebuilding puts "-" in the value cells, so the rows are filled again from the panel. Nothing
    // is read through the callback, and the selected band and the open editor stay as they are.
    BuildBandList();
    for (int b = 0; b < m_panel->bandCount(); ++b) {
        RefreshBandRow(b);
    }
}

void EqArea::setBypass(bool bypass) {
    // Remembered as well as passed on, because ReloadEqArea applies it to the panel again after
    // loading the bands.
    m_bypass = bypass;
    m_panel->setBypass(bypass);
}

void EqArea::applyTexts() {
    const bool zh = m_language == 0;
    const char* groups[4] = {zh ? "类型" : "EQ Type", zh ? "增益" : "Gain", zh ? "频率" : "F",
                             zh ? "Q值" : "Q"};
    for (int i = 0; i < 4; ++i) {
        m_groups[i]->setTitle(QString::fromUtf8(groups[i]));
    }
    for (int t = 1; t <= 5; ++t) {
        m_typeButtons[t - 1]->setText(TypeName(t, m_language));
    }
    m_crossoverLabel->setText(zh ? QStringLiteral("类型") : QStringLiteral("Type"));
    m_importButton->setText(zh ? QStringLiteral("导入滤波器...")
                               : QStringLiteral("Import filters..."));
    m_exportButton->setText(zh ? QStringLiteral("导出滤波器...")
                               : QStringLiteral("Export filters..."));
    m_importButton->setAccessibleName(m_importButton->text());
    m_exportButton->setAccessibleName(m_exportButton->text());
    m_measureButton->setText(zh ? QStringLiteral("测量...") : QStringLiteral("Measurement..."));
    m_autoEqButton->setText(zh ? QStringLiteral("自动均衡...") : QStringLiteral("Auto EQ..."));
    m_measureButton->setAccessibleName(m_measureButton->text());
    m_autoEqButton->setAccessibleName(m_autoEqButton->text());
    // The drawn and tabular parts of the area carry no caption of their own: name them for
    // screen readers by what they show.
    m_panel->setAccessibleName(zh ? QStringLiteral("均衡曲线") : QStringLiteral("EQ curve"));
    m_list->setAccessibleName(zh ? QStringLiteral("均衡频段") : QStringLiteral("EQ bands"));
    NameForScreenReaders(m_crossover,
                         zh ? QStringLiteral("分频类型") : QStringLiteral("Crossover type"));
    for (int f = 0; f < 3; ++f) {
        // Reads the group titles, so it has to run after they were set in the new language above.
        m_sliders[f]->setAccessibleName(m_groups[f + 1]->title());
        m_fields[f]->setAccessibleName(m_groups[f + 1]->title());
    }
}

bool EqArea::editorMode() const {
    return m_stack->currentWidget() == m_editor;
}

void EqArea::setEditorMode(bool editor) {
    m_stack->setCurrentWidget(editor ? m_editor : m_listHolder);
    // Going back to the list also hides the crossover selector. Entering the editor does not show
    // it: applyCrossoverRule decides that for the picked band.
    if (!editor) {
        m_crossover->setVisible(false);
        m_crossoverLabel->setVisible(false);
    }
}

// Creates the item on first use, after which the table owns it. Both setItem and setText can raise
// itemChanged, so callers set m_refreshing around this call, or onItemChanged would treat the text
// as a user edit.
void EqArea::setCell(int row, int column, const QString& text) {
    QTableWidgetItem* item = m_list->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(row, column, item);
    }
    item->setText(text);
}

void EqArea::BuildBandList() {
    m_refreshing = true;
    m_list->clear();
    m_list->setRowCount(0);
    m_list->setColumnCount(6);
    const bool zh = m_language == 0;
    m_list->setHorizontalHeaderLabels({QString(), QString(), zh ? QStringLiteral("类型") : "Type",
                                       zh ? QStringLiteral("增益") : "Gain",
                                       zh ? QStringLiteral("频率") : "Freq",
                                       zh ? QStringLiteral("Q值") : "Q"});
    m_list->setColumnHidden(kLabelColumn, true);
    const int widths[6] = {0, 30, m_config.typeColumnWidth, 60, 60, 50};
    for (int c = 1; c < 6; ++c) {
        m_list->setColumnWidth(c, widths[c]);
    }
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setStyleSheet(QStringLiteral("QTableWidget { background: %1; color: %2;"
                                         " gridline-color: #33383e; border: 1px solid #3a4048; }"
                                         "QHeaderView::section { background: #2a2f35;"
                                         " color: #c8d0d8; border: 0; border-right: 1px solid"
                                         " #3a4048; padding: 2px; }")
                              .arg(m_config.listBackground.name(), m_config.listText.name()));
    // The configuration may ask for more rows than the panel has bands. The smaller number wins,
    // so each row has a band behind it.
    const int rows = std::min(m_config.rows, m_panel->bandCount());
    m_list->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        setCell(r, kLabelColumn, QString());
        setCell(r, kNumberColumn, QString::number(r + 1));
        // Leaves out the editable flag, so the band number cannot be changed by a double click or
        // the edit key.
        m_list->item(r, kNumberColumn)->setFlags(Qt::ItemIsEnabled);
        setCell(r, kTypeColumn, QStringLiteral("-"));
        setCell(r, kGainColumn, QStringLiteral("-"));
        setCell(r, kFrequencyColumn, QStringLiteral("-"));
        setCell(r, kQColumn, QStringLiteral("-"));
    }
    const int listWidth = 30 + m_config.typeColumnWidth + 60 + 60 + 50 + 4;
    m_list->setFixedWidth(listWidth);
    // With a type column of 55 the list is 30 + 55 + 60 + 60 + 50 + 4 = 259 wide, the stack takes
    // the minimum of 330, and the crossover box gets 330 - 44 = 286. The stack's width must be
    // fixed first because the next line reads it.
    m_stack->setFixedWidth(std::max(listWidth, 330));
    m_crossover->setFixedWidth(m_stack->width() - 44);
    m_refreshing = false;
    fitRows();
}

// Replaces the panel's values with those from the read callback. It also drops the selection,
// returns to the list and moves the keyboard focus to the curve, so it suits a page change or
// reset and not a refresh in the middle of an edit.
void EqArea::ReloadEqArea() {
    m_panel->setSelectedBand(-1);
    m_selected = -1;
    setEditorMode(false);
    m_panel->setFocus(Qt::OtherFocusReason);
    m_panel->SelectEqSet(m_config.eqSet);
    for (int j = 0; j < m_panel->bandCount(); ++j) {
        if (!m_readBand) {
            break;
        }
        const EqBandValues v = m_readBand(m_config.eqSet, j);
        m_panel->SetBandType(j, v.type);
        m_panel->SetBandGain(j, v.gainDb);
        // A frequency of 0 is skipped and the panel keeps the one it has, since clamping would
        // turn it into 20 Hz. Other values are held to 20 to 20000, so 25000 becomes 20000.
        if (v.frequencyHz != 0) {
            m_panel->SetBandFrequency(j, std::clamp(v.frequencyHz, 20.0, 20000.0));
        }
        m_panel->SetBandQ(j, v.q);
    }
    // Runs even when there is no read callback, so the rows then show the panel's current values.
    for (int b = 0; b < m_panel->bandCount(); ++b) {
        RefreshBandRow(b);
    }
    m_panel->setBypass(m_bypass);
}

void EqArea::RefreshBandRow(int band) {
    // The list can have fewer rows than the panel has bands, so both limits are checked. A band
    // without a row is ignored, and callers can pass any index.
    if (band < 0 || band >= m_list->rowCount() || band >= m_panel->bandCount()) {
        return;
    }
    m_refreshing = true;
    const EqCurveEditor::EqBand& b = m_panel->band(band);
    setCell(band, kGainColumn, GainText(b.gainDb));
    setCell(band, kFrequencyColumn, QString::asprintf("%.0fHz", b.frequencyHz));
    setCell(band, kQColumn, QString::asprintf("%.2f", b.q));
    const int m = m_panel->menuType(band, b.type);
    // If the menu type falls outside 0 to 5, the type cell keeps its previous text.
    if (m >= 0 && m <= 5) {
        setCell(band, kTypeColumn, TypeName(m, m_language));
    }
    m_refreshing = false;
}

void EqArea::RefreshBandEditor(int band) {
    if (band < 0 || band >= m_panel->bandCount()) {
        return;
    }
    const EqCurveEditor::EqBand& b = m_panel->band(band);
    const int m = m_panel->menuType(band, 1);
    // The Q slider reaches 30.00 for type 1 and 2.00 otherwise. The range is set before the
    // position further down, so a Q of 25.00, position 2500, meets the wide range and not one left
    // by the previous band.
    m_sliders[2]->setRange(10, m == 1 ? 3000 : 200);
    m_fields[0]->setText(GainText(b.gainDb));
    m_sliders[0]->setPosition(static_cast<int>(std::lround(b.gainDb * 10)));
    m_fields[1]->setText(QString::asprintf("%.0fHz", b.frequencyHz));
    m_sliders[1]->setPosition(static_cast<int>(std::lround(b.frequencyHz)));
    m_fields[2]->setText(QString::asprintf("%.2f", b.q));
    // Rounds instead of truncating: 0.29 * 100 comes out just under 29 in floating point, and a
    // plain cast would put the slider at 28.
    m_sliders[2]->setPosition(static_cast<int>(std::lround(b.q * 100)));
    for (int t = 1; t <= 5; ++t) {
        m_typeButtons[t - 1]->setAutoExclusive(false);
        m_typeButtons[t - 1]->setChecked(t == m);
        m_typeButtons[t - 1]->setAutoExclusive(true);
    }
    // Types without a gain get the gain slider and field disabled, so no gain can be entered for
    // them here.
    const bool gainEditable = EqCurveEditor::HasGain(m);
    m_sliders[0]->setEnabled(gainEditable);
    m_fields[0]->setEnabled(gainEditable);
}

void EqArea::ApplyBandEditor(EditorField changed) {
    const int b = m_selected;
    if (b < 0 || b >= m_panel->bandCount()) {
        return;
    }
    // Only the field the user changed is applied: re-reading the others from their two-decimal
    // or whole-hertz texts would quietly round values the user never touched.
    switch (changed) {
        case EditorField::Gain:
            m_panel->SetBandGain(b, LeadingNumber(m_fields[0]->text()));
            break;
        case EditorField::Frequency: {
            const double f = LeadingNumber(m_fields[1]->text());
            // A 0 here becomes 20 Hz, unlike in the list, where a 0 leaves the frequency alone.
            m_panel->SetBandFrequency(b, std::clamp(f, 20.0, 20000.0));
            break;
        }
        case EditorField::Q:
            m_panel->SetBandQ(b, LeadingNumber(m_fields[2]->text()));
            break;
    }
    WriteBand(b);
    RefreshBandRow(b);
    // Shows what the panel kept and not what was typed: after an entry of 30000 the field reads
    // 20000Hz and the slider follows.
    RefreshBandEditor(b);
}

// Does nothing without a write callback or for an invalid band. The callback receives the whole
// panel, not just one band's values, so an owner can also gather linked bands through
// BandWithLinks.
void EqArea::WriteBand(int band) {
    if (m_writeBand && band >= 0 && band < m_panel->bandCount()) {
        m_writeBand(*m_panel, band);
    }
}

void EqArea::onBandPicked(int band) {
    m_selected = band;
    m_bandNumber->setText(QString::number(band + 1));
    setEditorMode(true);
    RefreshBandEditor(band);
    // Comes after m_selected is set, because the rule looks at the selected band to decide whether
    // the crossover selector is shown.
    applyCrossoverRule();
}

void EqArea::onBlankClicked() {
    if (m_selected >= 0) {
        m_selected = -1;
        setEditorMode(false);
    }
}

// The curve has already stored the change in the panel, so only the write and the redraw of row
// and editor remain.
void EqArea::onBandChanged(int band) {
    WriteBand(band);
    RefreshBandRow(band);
    RefreshBandEditor(band);
}

void EqArea::onTypeButton(int type) {
    const int b = m_selected;
    if (b < 0) {
        return;
    }
    m_panel->setSelectedBand(b);
    m_panel->ApplyMenuType(b, type);
    WriteBand(b);
    RefreshBandRow(b);
    RefreshBandEditor(b);
    // A new type can turn a pass slope into a peaking or shelving band or the reverse, so the
    // visibility and family of the selector are worked out again.
    applyCrossoverRule();
}

// Puts the slider value into the text field and then takes the same route as a typed entry. Gain
// position -35 becomes "-3.5dB" and is read back as -3.5, so the text format must stay readable to
// LeadingNumber.
void EqArea::onSliderMoved(int field, int position) {
    switch (field) {
        case 0:
            m_fields[0]->setText(GainText(position / 10.0));
            break;
        case 1:
            m_fields[1]->setText(QString::asprintf("%dHz", position));
            break;
        default:
            m_fields[2]->setText(QString::asprintf("%.2f", position / 100.0));
            break;
    }
    ApplyBandEditor(static_cast<EditorField>(field));
}

void EqArea::onCrossoverActivated(int entry) {
    const int b = m_selected;
    if (b < 0) {
        return;
    }
    // Changes the panel first, so the row, the editor and the write callback all see the rebuilt
    // slope.
    m_panel->ApplyCrossoverFamily(b, entry);
    RefreshBandRow(b);
    RefreshBandEditor(b);
    WriteBand(b);
}

void EqArea::applyCrossoverRule() {
    bool show = false;
    if (m_config.crossoverSelector && m_selected >= 0) {
        const EqCurveEditor::EqBand& b = m_panel->band(m_selected);
        // The selector only makes sense while the band is a low-/high-pass slope; left visible
        // for a peaking or shelving band, a family picked there would rebuild a slope.
        if (b.linkCount > 0 && EqCurveEditor::IsPassType(b.type)) {
            show = true;
            const eqmath::SectionIdentity id =
                eqmath::IdentifySectionTypes(m_panel->sectionTypes(m_selected));
            // Entries run from 0 to 10. Section types that match no family, or a number beyond the
            // list, show the first entry, so that entry alone does not prove a match.
            const int family = id.matched && id.family <= 10 ? id.family : 0;
            m_crossover->setCurrentIndex(family);
        }
    }
    m_crossover->setVisible(show);
    m_crossoverLabel->setVisible(show);
}

void EqArea::onItemChanged(QTableWidgetItem* item) {
    // Stops the cell updates made by BuildBandList and RefreshBandRow here. Without this check,
    // filling the list would write rounded cell texts back as edits.
    if (m_refreshing || !item) {
        return;
    }
    const int b = item->row();
    if (b < 0 || b >= m_panel->bandCount()) {
        return;
    }
    const QString text = item->text();
    if (item->column() == kTypeColumn) {
        int match = -1;
        for (int t = 0; t <= 5; ++t) {
            if (text == TypeName(t, m_language)) {
                match = t;
            }
        }
        // Types 1 to 5 are accepted for any band, but type 0 only for a band without links. A
        // refused or unknown name changes nothing in the panel.
        if (match >= 1 || (match == 0 && m_panel->band(b).linkCount == 0)) {
            // The edited row is the band the type applies to, in the curve editor as well.
            m_panel->setSelectedBand(b);
            if (match == 0) {
                m_panel->SetBandType(b, 0);
            } else {
                m_panel->ApplyMenuType(b, match);
            }
            WriteBand(b);
            RefreshBandEditor(b);
        }
        // Also runs after a refused entry, and so puts the band's real type name back in the cell.
        RefreshBandRow(b);
        return;
    }
    // As in the band editor, only the edited cell is applied, so untouched values keep their
    // full precision rather than the rounding of their cell texts.
    switch (item->column()) {
        case kGainColumn:
            m_panel->SetBandGain(b, LeadingNumber(text));
            break;
        case kFrequencyColumn: {
            const double f = LeadingNumber(text);
            // A 0 is taken as no usable entry: the frequency stays, and the refresh below restores
            // the cell text.
            if (f != 0) {
                m_panel->SetBandFrequency(b, std::clamp(f, 20.0, 20000.0));
            }
            break;
        }
        case kQColumn:
            m_panel->SetBandQ(b, LeadingNumber(text));
            break;
        default:
            return;
    }
    WriteBand(b);
    RefreshBandRow(b);
    RefreshBandEditor(b);
}

void EqArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitRows();
}

bool EqArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_listHolder && event->type() == QEvent::Resize) {
        fitRows();
    }
    // The resize is only observed, and the base class decides the result, so the holder still
    // handles the event itself.
    return QWidget::eventFilter(watched, event);
}

// Chooses how many rows to show and how tall they are. With a font height of 14, smallest is 16
// and preferred is ceil(16.8) + 4 = 21. Seven rows in 200 pixels all fit, and 200 / 7 = 28 is cut
// to 21. In 100 pixels 100 / 16 = 6 rows are shown at 16 each, and the seventh is reached by
// scrolling.
void EqArea::fitRows() {
    const int rows = m_list->rowCount();
    if (rows == 0) {
        return;
    }
    const int preferred = static_cast<int>(std::ceil(m_list->fontMetrics().height() * 1.2)) + 4;
    const int smallest = m_list->fontMetrics().height() + 2;
    const QHeaderView* header = m_list->horizontalHeader();
    // Takes the larger of actual height and size hint, because the header may not have its final
    // height before the first layout.
    const int chrome =
        std::max(header->height(), header->sizeHint().height()) + 2 * m_list->frameWidth();
    const int available = std::max(0, m_listHolder->height() - chrome);
    // Every row when all fit at a readable height; else the whole rows that fit, and the list
    // ends below the last of them, so scrolling (a row at a time) never shows a row cut through.
    const int shown = std::clamp(available / smallest, 1, rows);
    const int height = std::clamp(available / shown, smallest, preferred);
    // The style's least row height (the hidden row header's) would otherwise overrule ours.
    m_list->verticalHeader()->setMinimumSectionSize(smallest);
    for (int r = 0; r < rows; ++r) {
        m_list->setRowHeight(r, height);
    }
    // Limits the list to the header, the frame and the whole rows counted above. It is a maximum
    // and not a fixed height, so the layout can still make the list smaller.
    m_list->setMaximumHeight(chrome + shown * height);
}

}  // namespace dsptuner
