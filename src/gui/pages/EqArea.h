#pragma once

// The equaliser area every EQ page carries: the curve editor, the band list (one row per visible
// band, editable in place) and the band editor (type buttons, three vertical sliders and fields)
// that takes the list's place while a band is selected, plus, on the speaker outputs page, the
// crossover selector. The area keeps the three in step and turns input on any of them into a
// band change, which it hands to the page's WriteBand hook; it never writes to the device itself.

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/model/Encoding.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTableWidgetItem;

namespace dsptuner {

class AutoEqDialog;
class EqCurveEditor;
class PictureSlider;
struct FilterImport;
struct FitResult;
struct Measurement;

// One band as stored in the EQ band memory.
struct EqBandValues {
    int type = 1;
    double frequencyHz = 1000;
    double gainDb = 0;
    double q = 1.41;
    bool operator==(const EqBandValues&) const = default;
};

// The application-wide copied EQ set: the number of the set copied and a snapshot of its band
// records taken at copy time, so a later paste gives the bands as they were when copied.
struct CopiedEqSet {
    int set = -1;  // -1: nothing copied
    std::vector<EqBandValues> bands;
};

struct EqAreaConfig {
    int eqSet = 0;
    int rows = 15;             // rows of the band list
    int typeColumnWidth = 60;  // 55 on the microphone and effect pages
    bool crossoverSelector = false;
    QColor listText{0, 200, 255};
    QColor listBackground{20, 20, 20};
};

class Device;

class EqArea : public QWidget {
    Q_OBJECT
public:
    enum class EditorField { Gain, Frequency, Q };

    // Reads one band record of the EQ band memory (set, band).
    using ReadBandHook = std::function<EqBandValues(int set, int band)>;
    // Writes band `band` of the editor's set to the device; a band that carries linked sections
    // writes them too (see BandWithLinks). The speaker outputs page writes to every linked channel.
    using WriteBandHook = std::function<void(const EqCurveEditor& panel, int band)>;

    explicit EqArea(QWidget* parent = nullptr);
    ~EqArea() override;

    void configure(const EqAreaConfig& config);
    const EqAreaConfig& config() const { return m_config; }
    void setReadBand(ReadBandHook hook) { m_readBand = std::move(hook); }
    void setWriteBand(WriteBandHook hook) { m_writeBand = std::move(hook); }
    // Brackets the writes of a paste or an import (begin true, then false), so that the page can
    // make them one step of the edit history.
    using EditGroupHook = std::function<void(bool begin)>;
    void setEditGroup(EditGroupHook hook) { m_editGroup = std::move(hook); }
    void setCopiedEqSet(CopiedEqSet* copied) { m_copied = copied ? copied : &m_ownCopied; }
    CopiedEqSet& copiedEqSet() { return *m_copied; }
    void setLanguage(int language);  // 0 Chinese, 1 English; rebuilds the texts
    int language() const { return m_language; }
    void setBypass(bool bypass);

    // The band and its linked sections with their values, in the order they are written.
    static std::vector<std::pair<int, EqBandValues>> BandWithLinks(const EqCurveEditor& panel,
                                                                   int band);
    static QString TypeName(int type, int language);

    void BuildBandList();
    void ReloadEqArea();
    void RefreshBandRow(int band);
    void RefreshBandEditor(int band);
    void ApplyBandEditor(EditorField changed);
    void WriteBand(int band);

    // Filter lists ("Import filters...", "Export filters..." beside the band list). An import
    // reads the file, shows what was rounded, clamped or dropped (the confirm hook; by default the
    // FilterImportDialog) and only then writes the bands through WriteBand, as an edit does.
    // Both return whether they did their job; a failure is told through the message hook (by
    // default a warning box).
    using ConfirmImportHook = std::function<bool(const FilterImport& import, const QString& path)>;
    using MessageHook = std::function<void(const QString& text)>;
    void setConfirmImport(ConfirmImportHook hook) { m_confirmImport = std::move(hook); }
    void setMessageHook(MessageHook hook) { m_message = std::move(hook); }
    bool importFiltersFrom(const QString& path);
    bool exportFiltersTo(const QString& path);
    QPushButton* importButton() const { return m_importButton; }
    QPushButton* exportButton() const { return m_exportButton; }

    // Measurements ("Measurement..." and drops on the curve editor). Loaded measurements are kept
    // per EQ set while the application runs and listed in the button's menu; the one shown is
    // drawn under the bands with the predicted response and the target. "Auto EQ..." fits the
    // set to it: a fit is previewed on the editor without writing, "Apply" writes the bands as
    // one edit (through WriteBand, link sets included), "Cancel" reloads what the set holds.
    //
    // A measurement is read on a worker (a long impulse response takes a moment) and lands on
    // the set it was asked for, shown when that set is still the one on screen; a file that
    // cannot be read is told as before. loadMeasurementFrom returns once the read has started;
    // measurementLoaded(ok) follows on this thread.
    void loadMeasurementFrom(const QString& path);
    bool loadingMeasurement() const { return !m_loaders.empty(); }
    void showMeasurement(int index);  // of the set's list; -1 hides
    int shownMeasurement() const;
    int measurementCount() const;
    AutoEqDialog* openAutoEq();  // nullptr without a measurement shown
    void previewFit(const FitResult& result);
    void applyFit(const FitResult& result);
    void cancelFit();
    bool exportPredictedTo(const QString& path);
    QPushButton* measurementButton() const { return m_measureButton; }
    QPushButton* autoEqButton() const { return m_autoEqButton; }
    // Forgets every measurement of every set (tests).
    static void ForgetMeasurements();
    // The measurement shown for `eqSet`, if any (the system response view shares it).
    static std::optional<Measurement> ShownMeasurementOf(int eqSet);

    int selectedBand() const { return m_selected; }
    bool editorMode() const;

    // The pieces, for pages and tests.
    EqCurveEditor* panel() const { return m_panel; }
    QTableWidget* bandList() const { return m_list; }
    PictureSlider* gainSlider() const { return m_sliders[0]; }
    PictureSlider* frequencySlider() const { return m_sliders[1]; }
    PictureSlider* qSlider() const { return m_sliders[2]; }
    QLineEdit* gainField() const { return m_fields[0]; }
    QLineEdit* frequencyField() const { return m_fields[1]; }
    QLineEdit* qField() const { return m_fields[2]; }
    QRadioButton* typeButton(int type) const { return m_typeButtons.at(type - 1); }
    QComboBox* crossoverSelector() const { return m_crossover; }
    QLabel* crossoverLabel() const { return m_crossoverLabel; }
    QLabel* bandNumber() const { return m_bandNumber; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A measurement read started by loadMeasurementFrom has ended (false: it was told why).
    void measurementLoaded(bool ok);

private:
    // Rows no taller than needed for every band to show whole (never below the text's height):
    // a short list must not end in a row cut through its text. Where not every band fits, the
    // list is as tall as the whole rows that do and scrolls one row at a time.
    void fitRows();

    void onBandPicked(int band);
    void onBlankClicked();
    void onBandChanged(int band);
    void onCopyPaste(int operation, int set);
    void onTypeButton(int type);
    void onSliderMoved(int field, int position);
    void onCrossoverActivated(int entry);
    void onItemChanged(QTableWidgetItem* item);
    void copySet(int set);
    void pasteInto();
    void applyCrossoverRule();
    void setEditorMode(bool editor);
    void applyTexts();
    void setCell(int row, int column, const QString& text);

    EqAreaConfig m_config;
    ReadBandHook m_readBand;
    WriteBandHook m_writeBand;
    EditGroupHook m_editGroup;
    CopiedEqSet m_ownCopied;
    CopiedEqSet* m_copied = &m_ownCopied;
    int m_language = 0;
    int m_selected = -1;
    bool m_bypass = false;
    bool m_refreshing = false;

    EqCurveEditor* m_panel = nullptr;
    QTableWidget* m_list = nullptr;
    QWidget* m_listHolder = nullptr;  // the list at its top, the height it may take
    QStackedWidget* m_stack = nullptr;
    QWidget* m_editor = nullptr;
    QLabel* m_bandNumber = nullptr;
    std::array<QGroupBox*, 4> m_groups{};
    std::array<QRadioButton*, 5> m_typeButtons{};
    std::array<PictureSlider*, 3> m_sliders{};
    std::array<QLineEdit*, 3> m_fields{};
    QComboBox* m_crossover = nullptr;
    QLabel* m_crossoverLabel = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    ConfirmImportHook m_confirmImport;
    MessageHook m_message;

    void onImportClicked();
    void onExportClicked();
    void tell(const QString& text);
    void rebuildMeasurementMenu();
    void refreshOverlay();
    std::vector<EqBand> currentBands() const;

    QPushButton* m_measureButton = nullptr;
    QPushButton* m_autoEqButton = nullptr;
    QMenu* m_measureMenu = nullptr;
    AutoEqDialog* m_autoEq = nullptr;
    std::vector<double> m_targetDb;  // of the shown measurement, from the last fit (else flat)
    std::pair<double, double> m_fitRange{0.0, 0.0};  // of the last fit; 0: none yet
    unsigned m_loadsStarted = 0;
    std::vector<std::pair<unsigned, std::thread>> m_loaders;  // running reads, by id
};

// The edit group of a page that writes `device`: one step of its edit history.
EqArea::EditGroupHook HistoryEditGroup(Device& device);

}  // namespace dsptuner
