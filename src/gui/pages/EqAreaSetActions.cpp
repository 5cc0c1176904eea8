// The EQ area's actions on a whole set: copy and paste between sets, filter lists in and out,
// measurements and the automatic EQ fitted to them. The band table, the band editor and the
// crossover selector are in EqArea.cpp.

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

// Bands of a channel set that are equaliser bands; 9..12 are its crossover sections.
constexpr int kChannelEqBands = 9;
// The nine equaliser bands plus sections 9..12, and the most bands a paste between two channel
// sets carries.
constexpr int kChannelBands = 13;

// One paste or import: the page's edit-history step around its writes.
class EditGroup {
public:
    // Opens the step at once and keeps a reference to the hook, not a copy, so the hook must
    // outlive this object. Declare it as a named local just before the first write: an unnamed
    // temporary would end the step before any band was written.
    explicit EditGroup(const EqArea::EditGroupHook& hook) : m_hook(hook) {
        if (m_hook) {
            m_hook(true);
        }
    }
    // Runs on every way out of the scope, an exception included, so a begin is not left without
    // its end. In the methods below the closing ReloadEqArea therefore still runs inside the step.
    ~EditGroup() {
        if (m_hook) {
            m_hook(false);
        }
    }
    // A copy would call the hook with false a second time for a single begin.
    EditGroup(const EditGroup&) = delete;
    EditGroup& operator=(const EditGroup&) = delete;

private:
    const EqArea::EditGroupHook& m_hook;
};

// The double semicolon separates the entries of a Qt file filter; the first entry is the one
// preselected.
QString FilterFileFilter(int language) {
    return language == 0 ? QStringLiteral("滤波器列表 (*.txt);;所有文件 (*)")
                         : QStringLiteral("Filter lists (*.txt);;All files (*)");
}

// The measurements loaded per EQ set while the application runs, and the one shown of each.
struct SetMeasurements {
    std::vector<Measurement> list;
    // Index into list, or -1 when the set has measurements but shows none.
    int shown = -1;
};
// One shelf for all EqArea objects, created on first use. There is no lock: the loader threads
// leave it alone, and results are added by a call queued to the area's thread. Looking a set up
// with [] adds an empty entry for it, while find does not. Adding to a set's list can move its
// elements, so do not keep a reference to a Measurement across a load.
std::map<int, SetMeasurements>& MeasurementShelf() {
    static std::map<int, SetMeasurements> shelf;
    return shelf;
}

QString MeasurementFileFilter(int language) {
    return language == 0 ? QStringLiteral("测量 (*.txt *.frd *.csv *.wav);;所有文件 (*)")
                         : QStringLiteral("Measurements (*.txt *.frd *.csv *.wav);;All files (*)");
}

}  // namespace

// Operation 0 copies; any other value pastes. The set argument matters for the copy alone, since a
// paste goes to the set this area is configured for.
void EqArea::onCopyPaste(int operation, int set) {
    if (operation == 0) {
        copySet(set);
        ReloadEqArea();
    } else {
        pasteInto();
    }
}

// Takes the bands from the read hook if there is one. Without it only the set on the editor can be
// read; for another set the snapshot keeps the set number but no bands, which pasteInto treats as
// nothing to paste. The snapshot is built aside and then replaces the previous copy as a whole.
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

// Works in three passes: the copied values go into the editor, the changed bands are written from
// there, and the area is reloaded from what the set then holds.
void EqArea::pasteInto() {
    const CopiedEqSet& copied = *m_copied;
    const int destination = m_config.eqSet;
    if (copied.set < 0 || copied.bands.empty()) {
        ReloadEqArea();
        return;
    }
    const bool sourceChannel = EqCurveEditor::IsChannelSet(copied.set);
    const bool destinationChannel = EqCurveEditor::IsChannelSet(destination);
    // True only from channel to channel. Two sets that are both not channels also take the other
    // branch, with its limit on band types.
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
        // For example, a channel snapshot of 13 bands pasted into a ten-band set that is not a
        // channel gives min(9, 10) = 9 bands.
        const int destinationBands =
            destinationChannel ? kChannelEqBands : EqCurveEditor::BandCount(destination);
        count = std::min(sourceBands, destinationBands);
    }
    // The setters below index the editor's bands, so its own count is the last limit.
    count = std::min(count, m_panel->bandCount());
    // Remembers which bands took values, so that a skipped one is not written back.
    std::vector<bool> pasted(static_cast<size_t>(count), false);
    for (int b = 0; b < count; ++b) {
        const EqBandValues& v = copied.bands[static_cast<size_t>(b)];
        // The destination band keeps its own values when the copied type is outside 0..5; bands
        // after it are still pasted to their own numbers.
        if (!sameKind && (v.type < 0 || v.type > 5)) {
            continue;
        }
        // The type has to come before gain and Q, because setting it resets both.
        m_panel->SetBandType(b, v.type);
        m_panel->SetBandGain(b, v.gainDb);
        // A stored frequency of 0 is not a usable value, so the destination keeps its own. Others
        // are held to the audio range: 15 becomes 20 and 24000 becomes 20000.
        if (v.frequencyHz != 0) {
            m_panel->SetBandFrequency(b, std::clamp(v.frequencyHz, 20.0, 20000.0));
        }
        m_panel->SetBandQ(b, v.q);
        pasted[static_cast<size_t>(b)] = true;
    }
    // Linked sections are written with the band that carries them.
    const EditGroup step(m_editGroup);
    // A separate pass, because the write hook takes its values from the editor and a band may
    // bring linked sections with higher numbers. Writing inside the loop above would send those
    // sections with their old values.
    for (int b = 0; b < count; ++b) {
        if (pasted[static_cast<size_t>(b)] && m_panel->band(b).visible) {
            WriteBand(b);
        }
    }
    ReloadEqArea();
}

// An installed hook replaces the box entirely, so a caller that sets one is not held up by a modal
// dialog.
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
    // An empty path means that the user cancelled.
    if (!path.isEmpty()) {
        importFiltersFrom(path);
    }
}

// The suggested name carries the set number: set 3 gives eq-set-3.txt.
void EqArea::onExportClicked() {
    const QString path = AskSaveFile(
        window(), m_language == 0 ? QStringLiteral("导出滤波器") : QStringLiteral("Export filters"),
        FilterFileFilter(m_language), kFilterFiles,
        QStringLiteral("eq-set-%1.txt").arg(m_config.eqSet));
    if (!path.isEmpty()) {
        exportFiltersTo(path);
    }
}

// Reads and parses the file, matches it to the set, asks for confirmation and only then touches
// the editor. A false result covers both a file that could not be used, which is told, and a
// refusal by the user, which is not.
bool EqArea::importFiltersFrom(const QString& path) {
    const bool zh = m_language == 0;
    const std::string file = path.toStdString();
    std::vector<uint8_t> bytes;
    const WholeFileResult read = ReadWholeFile(file, kMaxFilterTextBytes, bytes);
    FilterList list;
    FilterTextError error;
    QString problem;
    // The text is parsed only after a complete read. The parser gets a view of the byte buffer
    // rather than a copy, so bytes must stay alive and unchanged during the call.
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
        // EqBand holds whole hertz and an 8-bit type: 99.6 Hz becomes 100, and the clamp stops a
        // type outside 0..255 from wrapping into a different one.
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
    // Limited again by the editor, since the number of bands in the import is set by ImportFilters
    // and not by count above.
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
    // Starts once the editor holds every imported band, so a write that includes linked sections
    // sends their new values.
    for (int b = 0; b < written; ++b) {
        WriteBand(b);
    }
    ReloadEqArea();
    return true;
}

// Prefers the values read through the hook, so a fit that is merely previewed on the editor does
// not end up in the file. Without a hook the editor's values are exported.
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
    // The title is requested in English whatever the interface language, so the header of the file
    // does not depend on it.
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

// Empties the shelf without refreshing any area, so an overlay already handed to an editor is not
// removed here.
void EqArea::ForgetMeasurements() {
    MeasurementShelf().clear();
}

// Returns a copy, which stays valid when more measurements are loaded or the shelf is cleared. An
// unknown set, a hidden measurement and an index past the end all give nullopt.
std::optional<Measurement> EqArea::ShownMeasurementOf(int eqSet) {
    const auto it = MeasurementShelf().find(eqSet);
    if (it == MeasurementShelf().end() || it->second.shown < 0 ||
        it->second.shown >= static_cast<int>(it->second.list.size())) {
        return std::nullopt;
    }
    return it->second.list[static_cast<size_t>(it->second.shown)];
}

int EqArea::shownMeasurement() const {
    // Uses find so that a mere query does not create an entry for the set.
    const auto it = MeasurementShelf().find(m_config.eqSet);
    return it == MeasurementShelf().end() ? -1 : it->second.shown;
}

int EqArea::measurementCount() const {
    const auto it = MeasurementShelf().find(m_config.eqSet);
    return it == MeasurementShelf().end() ? 0 : static_cast<int>(it->second.list.size());
}

// The set number and the path are captured by value at the start, because the area may be showing
// another set by the time the read ends. The worker uses this only as the target of the queued
// call; members are touched on the area's own thread.
void EqArea::loadMeasurementFrom(const QString& path) {
    // Reads can end in a different order than they began, and erasing one shifts the rest, so each
    // is found by id and not by position.
    const unsigned id = ++m_loadsStarted;
    const int set = m_config.eqSet;
    m_loaders.emplace_back(
        id, std::thread([this, id, set, file = std::filesystem::path(path.toStdU16String())] {
            // Shared, so that the queued call can carry the result across threads without copying
            // the measurement's data.
            auto m = std::make_shared<Measurement>();
            MeasurementError error;
            const bool ok = LoadMeasurementFile(file, *m, error);
            const std::string message = ok ? std::string() : DescribeMeasurementError(error);
            // Queued to this object's thread; the destructor joins this thread first.
            QMetaObject::invokeMethod(
                this,
                [this, id, set, ok, m, message] {
                    // The thread must be joined before its entry goes, since destroying a joinable
                    // std::thread terminates the program. The join is short: posting this call was
                    // the worker's last step. The entry is already in the list, because this call
                    // waits for the event loop of the thread that added it.
                    for (auto it = m_loaders.begin(); it != m_loaders.end(); ++it) {
                        if (it->first == id) {
                            it->second.join();
                            m_loaders.erase(it);
                            break;
                        }
                    }
                    // A failed read leaves the shelf and the shown measurement as they were.
                    if (!ok) {
                        tell((m_language == 0 ? QStringLiteral("无法读取测量:\n")
                                              : QStringLiteral("Cannot read the measurement:\n")) +
                             QString::fromStdString(message));
                        emit measurementLoaded(false);
                        return;
                    }
                    // The newest measurement becomes the shown one of its set even when another
                    // set is on screen: a third load gives index 2.
                    SetMeasurements& entry = MeasurementShelf()[set];
                    entry.list.push_back(std::move(*m));
                    entry.shown = static_cast<int>(entry.list.size()) - 1;
                    // The target and the fit range belong to the measurement shown before, so they
                    // are dropped before the overlay is redrawn.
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
    // An index outside the list hides the measurement: with two loaded, 0 and 1 select one, while
    // 2 or -1 store -1.
    entry.shown = index >= 0 && index < static_cast<int>(entry.list.size()) ? index : -1;
    m_targetDb.clear();
    m_fitRange = {0.0, 0.0};
    refreshOverlay();
}

// Brings the Auto EQ button and the editor's overlay in line with the shelf. Call it after any
// change to the shown measurement, m_targetDb or m_fitRange.
void EqArea::refreshOverlay() {
    const int shown = shownMeasurement();
    m_autoEqButton->setEnabled(shown >= 0);
    if (shown < 0) {
        m_panel->clearOverlay();
        return;
    }
    // A shown index of 0 or more means the set already has an entry, so [] adds none here.
    const Measurement& m = MeasurementShelf()[m_config.eqSet].list[static_cast<size_t>(shown)];
    EqCurveEditor::Overlay overlay;
    overlay.name = QString::fromStdString(m.name);
    overlay.frequencyHz = m.frequencyHz;
    overlay.measuredDb = m.magnitudeDb;
    // Drawn around its mean over its pass band (where the third-octave level is within 15 dB of
    // its peak), so a woofer's roll-off does not push its useful range off the scale.
    const Measurement smooth = Smooth(m, 1.0 / 3.0);
    // Starts below any real level, so the first point within 20 Hz to 20 kHz replaces it.
    double peak = -1e300;
    for (size_t i = 0; i < smooth.size(); ++i) {
        if (smooth.frequencyHz[i] >= 20.0 && smooth.frequencyHz[i] <= 20000.0) {
            peak = std::max(peak, smooth.magnitudeDb[i]);
        }
    }
    // The limits start crossed so that the first accepted point sets both. With a peak of 90 dB,
    // points from 75 dB up count: 74 dB at 50 Hz is left out, 76 dB at 60 Hz and 75 dB at 15 kHz
    // are taken, giving 60 to 15000 Hz. A dip between the two does not split the range.
    overlay.f0 = 20000.0;
    overlay.f1 = 20.0;
    for (size_t i = 0; i < smooth.size(); ++i) {
        const double f = smooth.frequencyHz[i];
        if (f >= 20.0 && f <= 20000.0 && smooth.magnitudeDb[i] >= peak - 15.0) {
            overlay.f0 = std::min(overlay.f0, f);
            overlay.f1 = std::max(overlay.f1, f);
        }
    }
    // Once a fit exists its range replaces the estimate, so the curves are drawn around the same
    // band that was fitted.
    if (m_fitRange.first > 0.0) {
        std::tie(overlay.f0, overlay.f1) = m_fitRange;
    }
    // The fitted target holds one value per measurement point. When the sizes differ, as after it
    // was cleared, a default target is computed over the range found above.
    overlay.targetDb = m_targetDb.size() == m.size()
                           ? m_targetDb
                           : TargetCurveDb(Target{}, m, overlay.f0, overlay.f1, m.frequencyHz);
    m_panel->setOverlay(overlay);
}

// Builds the menu anew from the shelf and the editor's layer flags. Loading is offered in any
// case; the other entries need at least one measurement in the set.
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
            // The index is captured by value and fits the list as it was when the menu was built.
            // Should the list be cleared meanwhile, showMeasurement turns the index into -1.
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
            // setChecked does not emit triggered, so marking the present state does not run the
            // handler.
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

// Takes the bands from the editor, not through the read hook, so a previewed fit is included.
// Hidden bands are included too, which keeps the index equal to the band number.
std::vector<EqBand> EqArea::currentBands() const {
    std::vector<EqBand> bands;
    for (int b = 0; b < m_panel->bandCount(); ++b) {
        const EqCurveEditor::EqBand& band = m_panel->band(b);
        bands.push_back({band.gainDb, static_cast<int>(std::lround(band.frequencyHz)), band.q,
                         static_cast<uint8_t>(std::clamp(band.type, 0, 255))});
    }
    return bands;
}

// Creates and connects the dialog but leaves showing it to the caller. The dialog gets the bands
// as they stand on the editor at this moment.
AutoEqDialog* EqArea::openAutoEq() {
    const int shown = shownMeasurement();
    if (shown < 0) {
        return nullptr;
    }
    // One dialog per area: the previous one goes, and its connections with it, before the new one
    // is connected.
    delete m_autoEq;
    const Measurement& m = MeasurementShelf()[m_config.eqSet].list[static_cast<size_t>(shown)];
    m_autoEq = new AutoEqDialog(m, m_config.eqSet, currentBands(), m_language, this);
    // The dialog must survive being closed, because m_autoEq is still used afterwards: previewFit
    // reads its target and the next call here deletes it.
    m_autoEq->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(m_autoEq, &AutoEqDialog::previewReady, this, &EqArea::previewFit);
    connect(m_autoEq, &AutoEqDialog::applyRequested, this, &EqArea::applyFit);
    connect(m_autoEq, &AutoEqDialog::cancelRequested, this, &EqArea::cancelFit);
    // While the dialog is open a drag across the editor picks the range; the two fields follow
    // it and the editor shades what the fields hold.
    m_panel->setRangePicking(true);
    // Shades the dialog's initial range, since the signals connected below report later changes
    // only.
    m_panel->setFitRange(m_autoEq->fromField()->value(), m_autoEq->toField()->value());
    connect(m_panel, &EqCurveEditor::fitRangeDragged, m_autoEq, &AutoEqDialog::setRange);
    connect(m_autoEq, &AutoEqDialog::rangeChanged, m_panel, &EqCurveEditor::setFitRange);
    // Covers accepting as well as rejecting. With the editor as context, the connection ends if
    // the editor is destroyed first.
    connect(m_autoEq, &QDialog::finished, m_panel,
            [panel = m_panel] { panel->setRangePicking(false); });
    return m_autoEq;
}

void EqArea::previewFit(const FitResult& result) {
    // Shown on the editor only: the bands take the fitted values in memory, nothing is written.
    const int count = std::min(static_cast<int>(result.bands.size()), m_panel->bandCount());
    for (int b = 0; b < count; ++b) {
        const FitBandInfo& info = result.bands[static_cast<size_t>(b)];
        // A kept band was not changed by the fit, so the editor's values for it stay.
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
        // Bytes 4 and 5 of the record are the Q code. If encoding the stored values does not
        // reproduce both, the Q is rebuilt from the code itself.
        if (EncodeEqBand(probe)[4] != info.record[4] || EncodeEqBand(probe)[5] != info.record[5]) {
            // Aims half a step above the code, so that a small floating-point error cannot drop it
            // to the code below. Bytes 0x05 and 0x82 read as 1410 and give 1.4105; times 1000 and
            // cut to a whole number, that is 1410 again.
            q = (ReadBe16(info.record.data() + 4) + 0.5) / 1000.0;
        }
        m_panel->SetBandQ(b, q);
    }
    // The target comes from the dialog's settings, so this part needs both a dialog and a shown
    // measurement. Target and range are stored before refreshOverlay, which reads them.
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
    // Puts the result into the editor first, since WriteBand takes its values from there; the
    // outcome does not depend on an earlier preview.
    previewFit(result);
    const int count = std::min(static_cast<int>(result.bands.size()), m_panel->bandCount());
    // One step of the edit history; linked sections are written with the band that carries them.
    const EditGroup step(m_editGroup);
    for (int b = 0; b < count; ++b) {
        // Kept bands are written as well, with the values they already have on the editor.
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

// Without a shown measurement this returns false and tells nothing; a failed write is told.
bool EqArea::exportPredictedTo(const QString& path) {
    const int shown = shownMeasurement();
    if (shown < 0) {
        return false;
    }
    const Measurement& m = MeasurementShelf()[m_config.eqSet].list[static_cast<size_t>(shown)];
    // The prediction uses the editor's bands, so during a preview the file describes the previewed
    // fit and not what the set holds.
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

// The returned hook refers to the device, which must outlive every area holding it. Each begin
// needs its end, which EditGroup provides.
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
