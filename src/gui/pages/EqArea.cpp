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

namespace dsptuner {

namespace {

const char* const kTypeNamesZh[] = {"关闭", "参量", "低通", "高通", "低架", "高架"};
const char* const kTypeNamesEn[] = {"OFF", "PEQ", "LP", "HP", "LS", "HS"};
const char* const kFamilies[] = {"LinkwitzRiely 12dB", "LinkwitzRiely 24dB", "LinkwitzRiely 36dB",
                                 "LinkwitzRiely 48dB", "Bessel 12dB",        "Bessel 18dB",
                                 "Bessel 24dB",        "Butterworth 12dB",   "Butterworth 18dB",
                                 "Butterworth 24dB",   "Chebyshev 12dB"};

enum Column { kLabelColumn, kNumberColumn, kTypeColumn, kGainColumn, kFrequencyColumn, kQColumn };

// Bands of a channel set that are equaliser bands; 9..12 are its crossover sections.
constexpr int kChannelEqBands = 9;
constexpr int kChannelBands = 13;

// The number at the start of a text ("+3.0dB" -> 3, "1000Hz" -> 1000); 0 when there is none.
// Read in the C locale: these fields always show a decimal point.
double LeadingNumber(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+))"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        return 0.0;
    }
    bool ok = false;
    const double value = m.captured(1).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QString GainText(double db) {
    return QString::asprintf("%+-.1fdB", db);
}

// The type column edits through a drop-down of the five selectable type names.
class TypeDelegate : public QStyledItemDelegate {
public:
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
        combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    const int* m_language;
};

}  // namespace

QString EqArea::TypeName(int type, int language) {
    if (type < 0 || type > 5) {
        return {};
    }
    return QString::fromUtf8(language == 0 ? kTypeNamesZh[type] : kTypeNamesEn[type]);
}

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
    holderLayout->addStretch(0);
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
        typeGroup->addButton(button, t);
        typeLayout->addWidget(button);
        connect(button, &QRadioButton::clicked, this, [this, t] { onTypeButton(t); });
    }
    typeLayout->addStretch();
    typeColumn->addWidget(m_groups[0], 1);
    editorLayout->addLayout(typeColumn);
    static const int kIds[3] = {1209, 1210, 1211};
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
        connect(m_fields[f], &QLineEdit::returnPressed, this,
                [this, f] { ApplyBandEditor(static_cast<EditorField>(f)); });
    }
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
    configure(m_config);
}

EqArea::~EqArea() {
    // A read still running finishes first: its result is queued to this object.
    for (auto& [id, loader] : m_loaders) {
        loader.join();
    }
}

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
    BuildBandList();
    for (int b = 0; b < m_panel->bandCount(); ++b) {
        RefreshBandRow(b);
    }
}

void EqArea::setBypass(bool bypass) {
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
        m_sliders[f]->setAccessibleName(m_groups[f + 1]->title());
        m_fields[f]->setAccessibleName(m_groups[f + 1]->title());
    }
}

bool EqArea::editorMode() const {
    return m_stack->currentWidget() == m_editor;
}

void EqArea::setEditorMode(bool editor) {
    m_stack->setCurrentWidget(editor ? m_editor : m_listHolder);
    if (!editor) {
        m_crossover->setVisible(false);
        m_crossoverLabel->setVisible(false);
    }
}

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
    const int rows = std::min(m_config.rows, m_panel->bandCount());
    m_list->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        setCell(r, kLabelColumn, QString());
        setCell(r, kNumberColumn, QString::number(r + 1));
        m_list->item(r, kNumberColumn)->setFlags(Qt::ItemIsEnabled);
        setCell(r, kTypeColumn, QStringLiteral("-"));
        setCell(r, kGainColumn, QStringLiteral("-"));
        setCell(r, kFrequencyColumn, QStringLiteral("-"));
        setCell(r, kQColumn, QStringLiteral("-"));
    }
    const int listWidth = 30 + m_config.typeColumnWidth + 60 + 60 + 50 + 4;
    m_list->setFixedWidth(listWidth);
    m_stack->setFixedWidth(std::max(listWidth, 330));
    m_crossover->setFixedWidth(m_stack->width() - 44);
    m_refreshing = false;
    fitRows();
}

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
        if (v.frequencyHz != 0) {
            m_panel->SetBandFrequency(j, std::clamp(v.frequencyHz, 20.0, 20000.0));
        }
        m_panel->SetBandQ(j, v.q);
    }
    for (int b = 0; b < m_panel->bandCount(); ++b) {
        RefreshBandRow(b);
    }
    m_panel->setBypass(m_bypass);
}

void EqArea::RefreshBandRow(int band) {
    if (band < 0 || band >= m_list->rowCount() || band >= m_panel->bandCount()) {
        return;
    }
    m_refreshing = true;
    const EqCurveEditor::EqBand& b = m_panel->band(band);
    setCell(band, kGainColumn, GainText(b.gainDb));
    setCell(band, kFrequencyColumn, QString::asprintf("%.0fHz", b.frequencyHz));
    setCell(band, kQColumn, QString::asprintf("%.2f", b.q));
    const int m = m_panel->menuType(band, b.type);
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
    m_sliders[2]->setRange(10, m == 1 ? 3000 : 200);
    m_fields[0]->setText(GainText(b.gainDb));
    m_sliders[0]->setPosition(static_cast<int>(std::lround(b.gainDb * 10)));
    m_fields[1]->setText(QString::asprintf("%.0fHz", b.frequencyHz));
    m_sliders[1]->setPosition(static_cast<int>(std::lround(b.frequencyHz)));
    m_fields[2]->setText(QString::asprintf("%.2f", b.q));
    m_sliders[2]->setPosition(static_cast<int>(std::lround(b.q * 100)));
    for (int t = 1; t <= 5; ++t) {
        m_typeButtons[t - 1]->setAutoExclusive(false);
        m_typeButtons[t - 1]->setChecked(t == m);
        m_typeButtons[t - 1]->setAutoExclusive(true);
    }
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
            m_panel->SetBandFrequency(b, std::clamp(f, 20.0, 20000.0));
            break;
        }
        case EditorField::Q:
            m_panel->SetBandQ(b, LeadingNumber(m_fields[2]->text()));
            break;
    }
    WriteBand(b);
    RefreshBandRow(b);
    RefreshBandEditor(b);
}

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
    applyCrossoverRule();
}

void EqArea::onBlankClicked() {
    if (m_selected >= 0) {
        m_selected = -1;
        setEditorMode(false);
    }
}

void EqArea::onBandChanged(int band) {
    WriteBand(band);
    RefreshBandRow(band);
    RefreshBandEditor(band);
}

void EqArea::onCopyPaste(int operation, int set) {
    if (operation == 0) {
        copySet(set);
        ReloadEqArea();
    } else {
        pasteInto();
    }
}

void EqArea::copySet(int set) {
    CopiedEqSet snapshot;
    snapshot.set = set;
    const int count = EqCurveEditor::BandCount(set);
    for (int b = 0; b < count; ++b) {
        if (m_readBand) {
            snapshot.bands.push_back(m_readBand(set, b));
        } else if (set == m_panel->eqSet()) {
            const EqCurveEditor::EqBand& band = m_panel->band(b);
            snapshot.bands.push_back({band.type, band.frequencyHz, band.gainDb, band.q});
        }
    }
    *m_copied = std::move(snapshot);
}

namespace {
// One paste or import: the page's edit-history step around its writes.
class EditGroup {
public:
    explicit EditGroup(const EqArea::EditGroupHook& hook) : m_hook(hook) {
        if (m_hook) {
            m_hook(true);
        }
    }
    ~EditGroup() {
        if (m_hook) {
            m_hook(false);
        }
    }
    EditGroup(const EditGroup&) = delete;
    EditGroup& operator=(const EditGroup&) = delete;

private:
    const EqArea::EditGroupHook& m_hook;
};
}  // namespace

void EqArea::pasteInto() {
    const CopiedEqSet& copied = *m_copied;
    const int destination = m_config.eqSet;
    if (copied.set < 0 || copied.bands.empty()) {
        ReloadEqArea();
        return;
    }
    const bool sourceChannel = EqCurveEditor::IsChannelSet(copied.set);
    const bool destinationChannel = EqCurveEditor::IsChannelSet(destination);
    const bool sameKind = sourceChannel && destinationChannel;
    // Between channel sets the crossover sections travel with the bands. Between sets of
    // different kinds only equaliser bands are copied: a channel's crossover sections (or any
    // section type) would otherwise turn a microphone EQ band into a steep filter.
    int count;
    if (sameKind) {
        count = std::min(kChannelBands, static_cast<int>(copied.bands.size()));
    } else {
        const int sourceBands =
            sourceChannel ? kChannelEqBands : static_cast<int>(copied.bands.size());
        const int destinationBands =
            destinationChannel ? kChannelEqBands : EqCurveEditor::BandCount(destination);
        count = std::min(sourceBands, destinationBands);
    }
    count = std::min(count, m_panel->bandCount());
    std::vector<bool> pasted(static_cast<size_t>(count), false);
    for (int b = 0; b < count; ++b) {
        const EqBandValues& v = copied.bands[static_cast<size_t>(b)];
        if (!sameKind && (v.type < 0 || v.type > 5)) {
            continue;
        }
        m_panel->SetBandType(b, v.type);
        m_panel->SetBandGain(b, v.gainDb);
        if (v.frequencyHz != 0) {
            m_panel->SetBandFrequency(b, std::clamp(v.frequencyHz, 20.0, 20000.0));
        }
        m_panel->SetBandQ(b, v.q);
        pasted[static_cast<size_t>(b)] = true;
    }
    // Linked sections are written with the band that carries them.
    const EditGroup step(m_editGroup);
    for (int b = 0; b < count; ++b) {
        if (pasted[static_cast<size_t>(b)] && m_panel->band(b).visible) {
            WriteBand(b);
        }
    }
    ReloadEqArea();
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
    applyCrossoverRule();
}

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
            const int family = id.matched && id.family <= 10 ? id.family : 0;
            m_crossover->setCurrentIndex(family);
        }
    }
    m_crossover->setVisible(show);
    m_crossoverLabel->setVisible(show);
}

void EqArea::onItemChanged(QTableWidgetItem* item) {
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

// ---- Filter lists ------------------------------------------------------------------------

namespace {

QString FilterFileFilter(int language) {
    return language == 0 ? QStringLiteral("滤波器列表 (*.txt);;所有文件 (*)")
                         : QStringLiteral("Filter lists (*.txt);;All files (*)");
}

}  // namespace

void EqArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitRows();
}

bool EqArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_listHolder && event->type() == QEvent::Resize) {
        fitRows();
    }
    return QWidget::eventFilter(watched, event);
}

void EqArea::fitRows() {
    const int rows = m_list->rowCount();
    if (rows == 0) {
        return;
    }
    const int preferred = static_cast<int>(std::ceil(m_list->fontMetrics().height() * 1.2)) + 4;
    const int smallest = m_list->fontMetrics().height() + 2;
    const QHeaderView* header = m_list->horizontalHeader();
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
    m_list->setMaximumHeight(chrome + shown * height);
}

void EqArea::tell(const QString& text) {
    if (m_message) {
        m_message(text);
        return;
    }
    // Parented to the window: the area's dark label style must not reach the box.
    QMessageBox::warning(window(),
                         m_language == 0 ? QStringLiteral("错误") : QStringLiteral("Error"), text);
}

void EqArea::onImportClicked() {
    const QString path = AskOpenFile(
        window(), m_language == 0 ? QStringLiteral("导入滤波器") : QStringLiteral("Import filters"),
        FilterFileFilter(m_language), kFilterFiles);
    if (!path.isEmpty()) {
        importFiltersFrom(path);
    }
}

void EqArea::onExportClicked() {
    const QString path = AskSaveFile(
        window(), m_language == 0 ? QStringLiteral("导出滤波器") : QStringLiteral("Export filters"),
        FilterFileFilter(m_language), kFilterFiles,
        QStringLiteral("eq-set-%1.txt").arg(m_config.eqSet));
    if (!path.isEmpty()) {
        exportFiltersTo(path);
    }
}

bool EqArea::importFiltersFrom(const QString& path) {
    const bool zh = m_language == 0;
    const std::string file = path.toStdString();
    std::vector<uint8_t> bytes;
    const WholeFileResult read = ReadWholeFile(file, kMaxFilterTextBytes, bytes);
    FilterList list;
    FilterTextError error;
    QString problem;
    if (!read.ok()) {
        problem = QString::fromStdString(DescribeWholeFileError(read, file, kMaxFilterTextBytes));
    } else if (!ReadFilterText(
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   list, error)) {
        problem = QString::fromStdString(DescribeFilterTextError(error));
    }
    if (!problem.isEmpty()) {
        tell((zh ? QStringLiteral("无法读取滤波器列表:\n%1\n")
                 : QStringLiteral("Cannot read the filter list:\n%1\n"))
                 .arg(QDir::toNativeSeparators(path)) +
             problem);
        return false;
    }

    const int set = m_config.eqSet;
    const int count = std::min(FilterImportBandCount(set), m_panel->bandCount());
    std::vector<EqBand> current;
    for (int b = 0; b < count; ++b) {
        const EqCurveEditor::EqBand& band = m_panel->band(b);
        current.push_back({band.gainDb, static_cast<int>(std::lround(band.frequencyHz)), band.q,
                           static_cast<uint8_t>(std::clamp(band.type, 0, 255))});
    }
    const FilterImport import = ImportFilters(list, set, current);

    bool confirmed = false;
    if (m_confirmImport) {
        confirmed = m_confirmImport(import, path);
    } else {
        FilterImportDialog dialog(import, path, m_language, window());
        confirmed = dialog.exec() == QDialog::Accepted;
    }
    if (!confirmed) {
        return false;
    }
    const int written = std::min(static_cast<int>(import.bands.size()), m_panel->bandCount());
    for (int b = 0; b < written; ++b) {
        const EqBand& band = import.bands[static_cast<size_t>(b)];
        // Type first: it resets the gain and Q that follow.
        m_panel->SetBandType(b, band.type);
        m_panel->SetBandFrequency(b, band.frequencyHz);
        m_panel->SetBandGain(b, band.gainDb);
        m_panel->SetBandQ(b, band.q);
    }
    const EditGroup step(m_editGroup);
    for (int b = 0; b < written; ++b) {
        WriteBand(b);
    }
    ReloadEqArea();
    return true;
}

bool EqArea::exportFiltersTo(const QString& path) {
    const int set = m_config.eqSet;
    const int count = std::min(FilterImportBandCount(set), m_panel->bandCount());
    std::vector<EqBand> bands;
    for (int b = 0; b < count; ++b) {
        const EqBandValues v =
            m_readBand ? m_readBand(set, b)
                       : EqBandValues{m_panel->band(b).type, m_panel->band(b).frequencyHz,
                                      m_panel->band(b).gainDb, m_panel->band(b).q};
        bands.push_back({v.gainDb, static_cast<int>(std::lround(v.frequencyHz)), v.q,
                         static_cast<uint8_t>(std::clamp(v.type, 0, 255))});
    }
    const std::string title = "EQ set " + std::to_string(set) + " (" +
                              EqCurveEditor::SetTitle(set, 1).toStdString() + ")";
    const std::string text = WriteFilterText(bands, title);
    const std::string file = path.toStdString();
    const WholeFileResult written =
        WriteWholeFile(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!written.ok()) {
        tell((m_language == 0 ? QStringLiteral("无法写入滤波器列表:\n")
                              : QStringLiteral("Cannot write the filter list:\n")) +
             QString::fromStdString(DescribeWholeFileError(written, file)));
        return false;
    }
    return true;
}

// ---- Measurements and the automatic EQ ----------------------------------------------------

namespace {

// The measurements loaded per EQ set while the application runs, and the one shown of each.
struct SetMeasurements {
    std::vector<Measurement> list;
    int shown = -1;
};
std::map<int, SetMeasurements>& MeasurementShelf() {
    static std::map<int, SetMeasurements> shelf;
    return shelf;
}

QString MeasurementFileFilter(int language) {
    return language == 0 ? QStringLiteral("测量 (*.txt *.frd *.csv *.wav);;所有文件 (*)")
                         : QStringLiteral("Measurements (*.txt *.frd *.csv *.wav);;All files (*)");
}

}  // namespace

void EqArea::ForgetMeasurements() {
    MeasurementShelf().clear();
}

std::optional<Measurement> EqArea::ShownMeasurementOf(int eqSet) {
    const auto it = MeasurementShelf().find(eqSet);
    if (it == MeasurementShelf().end() || it->second.shown < 0 ||
        it->second.shown >= static_cast<int>(it->second.list.size())) {
        return std::nullopt;
    }
    return it->second.list[static_cast<size_t>(it->second.shown)];
}

int EqArea::shownMeasurement() const {
    const auto it = MeasurementShelf().find(m_config.eqSet);
    return it == MeasurementShelf().end() ? -1 : it->second.shown;
}

int EqArea::measurementCount() const {
    const auto it = MeasurementShelf().find(m_config.eqSet);
    return it == MeasurementShelf().end() ? 0 : static_cast<int>(it->second.list.size());
}

void EqArea::loadMeasurementFrom(const QString& path) {
    const unsigned id = ++m_loadsStarted;
    const int set = m_config.eqSet;
    m_loaders.emplace_back(
        id, std::thread([this, id, set, file = std::filesystem::path(path.toStdU16String())] {
            auto m = std::make_shared<Measurement>();
            MeasurementError error;
            const bool ok = LoadMeasurementFile(file, *m, error);
            const std::string message = ok ? std::string() : DescribeMeasurementError(error);
            // Queued to this object's thread; the destructor joins this thread first.
            QMetaObject::invokeMethod(
                this,
                [this, id, set, ok, m, message] {
                    for (auto it = m_loaders.begin(); it != m_loaders.end(); ++it) {
                        if (it->first == id) {
                            it->second.join();
                            m_loaders.erase(it);
                            break;
                        }
                    }
                    if (!ok) {
                        tell((m_language == 0 ? QStringLiteral("无法读取测量:\n")
                                              : QStringLiteral("Cannot read the measurement:\n")) +
                             QString::fromStdString(message));
                        emit measurementLoaded(false);
                        return;
                    }
                    SetMeasurements& entry = MeasurementShelf()[set];
                    entry.list.push_back(std::move(*m));
                    entry.shown = static_cast<int>(entry.list.size()) - 1;
                    if (set == m_config.eqSet) {
                        m_targetDb.clear();
                        m_fitRange = {0.0, 0.0};
                        refreshOverlay();
                    }
                    emit measurementLoaded(true);
                },
                Qt::QueuedConnection);
        }));
}

void EqArea::showMeasurement(int index) {
    SetMeasurements& entry = MeasurementShelf()[m_config.eqSet];
    entry.shown = index >= 0 && index < static_cast<int>(entry.list.size()) ? index : -1;
    m_targetDb.clear();
    m_fitRange = {0.0, 0.0};
    refreshOverlay();
}

void EqArea::refreshOverlay() {
    const int shown = shownMeasurement();
    m_autoEqButton->setEnabled(shown >= 0);
    if (shown < 0) {
        m_panel->clearOverlay();
        return;
    }
    const Measurement& m = MeasurementShelf()[m_config.eqSet].list[static_cast<size_t>(shown)];
    EqCurveEditor::Overlay overlay;
    overlay.name = QString::fromStdString(m.name);
    overlay.frequencyHz = m.frequencyHz;
    overlay.measuredDb = m.magnitudeDb;
    // Drawn around its mean over its pass band (where the third-octave level is within 15 dB of
    // its peak), so a woofer's roll-off does not push its useful range off the scale.
    const Measurement smooth = Smooth(m, 1.0 / 3.0);
    double peak = -1e300;
    for (size_t i = 0; i < smooth.size(); ++i) {
        if (smooth.frequencyHz[i] >= 20.0 && smooth.frequencyHz[i] <= 20000.0) {
            peak = std::max(peak, smooth.magnitudeDb[i]);
        }
    }
    overlay.f0 = 20000.0;
    overlay.f1 = 20.0;
    for (size_t i = 0; i < smooth.size(); ++i) {
        const double f = smooth.frequencyHz[i];
        if (f >= 20.0 && f <= 20000.0 && smooth.magnitudeDb[i] >= peak - 15.0) {
            overlay.f0 = std::min(overlay.f0, f);
            overlay.f1 = std::max(overlay.f1, f);
        }
    }
    if (m_fitRange.first > 0.0) {
        std::tie(overlay.f0, overlay.f1) = m_fitRange;
    }
    overlay.targetDb = m_targetDb.size() == m.size()
                           ? m_targetDb
                           : TargetCurveDb(Target{}, m, overlay.f0, overlay.f1, m.frequencyHz);
    m_panel->setOverlay(overlay);
}

void EqArea::rebuildMeasurementMenu() {
    const bool zh = m_language == 0;
    m_measureMenu->clear();
    m_measureMenu->addAction(
        zh ? QStringLiteral("载入测量...") : QStringLiteral("Load measurement..."), this, [this] {
            const QString path = AskOpenFile(
                this,
                m_language == 0 ? QStringLiteral("载入测量") : QStringLiteral("Load measurement"),
                MeasurementFileFilter(m_language), kMeasurementFiles);
            if (!path.isEmpty()) {
                loadMeasurementFrom(path);
            }
        });
    const auto it = MeasurementShelf().find(m_config.eqSet);
    if (it != MeasurementShelf().end() && !it->second.list.empty()) {
        m_measureMenu->addSeparator();
        for (size_t i = 0; i < it->second.list.size(); ++i) {
            QAction* action =
                m_measureMenu->addAction(QString::fromStdString(it->second.list[i].name), this,
                                         [this, i] { showMeasurement(static_cast<int>(i)); });
            action->setCheckable(true);
            action->setChecked(static_cast<int>(i) == it->second.shown);
        }
        m_measureMenu->addSeparator();
        struct Layer {
            int bit;
            const char* zh;
            const char* en;
        };
        const Layer layers[] = {{EqCurveEditor::MeasuredLayer, "显示测量", "Show measured"},
                                {EqCurveEditor::PredictedLayer, "显示预测", "Show predicted"},
                                {EqCurveEditor::TargetLayer, "显示目标", "Show target"}};
        for (const Layer& layer : layers) {
            QAction* action =
                m_measureMenu->addAction(QString::fromUtf8(zh ? layer.zh : layer.en), this,
                                         [this, bit = layer.bit](bool on) {
                                             const int now = m_panel->overlayLayers();
                                             m_panel->setOverlayLayers(on ? now | bit : now & ~bit);
                                         });
            action->setCheckable(true);
            action->setChecked((m_panel->overlayLayers() & layer.bit) != 0);
        }
        m_measureMenu->addAction(
            zh ? QStringLiteral("导出预测响应...") : QStringLiteral("Export predicted response..."),
            this, [this] {
                const QString path =
                    AskSaveFile(this,
                                m_language == 0 ? QStringLiteral("导出预测响应")
                                                : QStringLiteral("Export predicted response"),
                                MeasurementFileFilter(m_language), kMeasurementFiles,
                                QStringLiteral("predicted.txt"));
                if (!path.isEmpty()) {
                    exportPredictedTo(path);
                }
            });
        m_measureMenu->addAction(
            zh ? QStringLiteral("隐藏测量") : QStringLiteral("Hide measurement"), this,
            [this] { showMeasurement(-1); });
    }
}

std::vector<EqBand> EqArea::currentBands() const {
    std::vector<EqBand> bands;
    for (int b = 0; b < m_panel->bandCount(); ++b) {
        const EqCurveEditor::EqBand& band = m_panel->band(b);
        bands.push_back({band.gainDb, static_cast<int>(std::lround(band.frequencyHz)), band.q,
                         static_cast<uint8_t>(std::clamp(band.type, 0, 255))});
    }
    return bands;
}

AutoEqDialog* EqArea::openAutoEq() {
    const int shown = shownMeasurement();
    if (shown < 0) {
        return nullptr;
    }
    delete m_autoEq;
    const Measurement& m = MeasurementShelf()[m_config.eqSet].list[static_cast<size_t>(shown)];
    m_autoEq = new AutoEqDialog(m, m_config.eqSet, currentBands(), m_language, this);
    m_autoEq->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(m_autoEq, &AutoEqDialog::previewReady, this, &EqArea::previewFit);
    connect(m_autoEq, &AutoEqDialog::applyRequested, this, &EqArea::applyFit);
    connect(m_autoEq, &AutoEqDialog::cancelRequested, this, &EqArea::cancelFit);
    // While the dialog is open a drag across the editor picks the range; the two fields follow
    // it and the editor shades what the fields hold.
    m_panel->setRangePicking(true);
    m_panel->setFitRange(m_autoEq->fromField()->value(), m_autoEq->toField()->value());
    connect(m_panel, &EqCurveEditor::fitRangeDragged, m_autoEq, &AutoEqDialog::setRange);
    connect(m_autoEq, &AutoEqDialog::rangeChanged, m_panel, &EqCurveEditor::setFitRange);
    connect(m_autoEq, &QDialog::finished, m_panel,
            [panel = m_panel] { panel->setRangePicking(false); });
    return m_autoEq;
}

void EqArea::previewFit(const FitResult& result) {
    // Shown on the editor only: the bands take the fitted values in memory, nothing is written.
    const int count = std::min(static_cast<int>(result.bands.size()), m_panel->bandCount());
    for (int b = 0; b < count; ++b) {
        const FitBandInfo& info = result.bands[static_cast<size_t>(b)];
        if (info.kept) {
            continue;
        }
        // Type first: it resets the gain and Q that follow.
        m_panel->SetBandType(b, info.stored.type);
        m_panel->SetBandFrequency(b, info.stored.frequencyHz);
        m_panel->SetBandGain(b, info.stored.gainDb);
        // The Q that the band write encodes to the fitted record's code.
        double q = info.stored.q;
        EqBand probe = info.stored;
        if (EncodeEqBand(probe)[4] != info.record[4] || EncodeEqBand(probe)[5] != info.record[5]) {
            q = (ReadBe16(info.record.data() + 4) + 0.5) / 1000.0;
        }
        m_panel->SetBandQ(b, q);
    }
    if (const int shown = shownMeasurement(); shown >= 0 && m_autoEq != nullptr) {
        const Measurement& m = MeasurementShelf()[m_config.eqSet].list[static_cast<size_t>(shown)];
        m_targetDb =
            TargetCurveDb(m_autoEq->target(), m, result.report.f0, result.report.f1, m.frequencyHz);
        m_fitRange = {result.report.f0, result.report.f1};
        refreshOverlay();
    }
    m_panel->update();
}

void EqArea::applyFit(const FitResult& result) {
    previewFit(result);
    const int count = std::min(static_cast<int>(result.bands.size()), m_panel->bandCount());
    // One step of the edit history; linked sections are written with the band that carries them.
    const EditGroup step(m_editGroup);
    for (int b = 0; b < count; ++b) {
        if (m_panel->band(b).visible) {
            WriteBand(b);
        }
    }
    ReloadEqArea();
}

void EqArea::cancelFit() {
    // The preview lived in the editor only: reading the set back drops it.
    ReloadEqArea();
}

bool EqArea::exportPredictedTo(const QString& path) {
    const int shown = shownMeasurement();
    if (shown < 0) {
        return false;
    }
    const Measurement& m = MeasurementShelf()[m_config.eqSet].list[static_cast<size_t>(shown)];
    Measurement predicted = PredictedResponse(m, currentBands());
    predicted.name = m.name + " predicted";
    const std::string text = WriteMeasurementText(predicted);
    const std::string file = path.toStdString();
    const WholeFileResult written =
        WriteWholeFile(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!written.ok()) {
        tell((m_language == 0 ? QStringLiteral("无法写入预测响应:\n")
                              : QStringLiteral("Cannot write the predicted response:\n")) +
             QString::fromStdString(DescribeWholeFileError(written, file)));
        return false;
    }
    return true;
}

EqArea::EditGroupHook HistoryEditGroup(Device& device) {
    return [&device](bool begin) {
        if (begin) {
            device.history.beginGesture();
        } else {
            device.history.endGesture();
        }
    };
}

}  // namespace dsptuner
