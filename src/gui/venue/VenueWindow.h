#pragma once

// The Venue window: the rooms of a venue file in a table with what is known of each (reachable,
// model, mode, whether it differs from the reference preset, the last result), a tag filter,
// and an operation run on the selected rooms through the core's fleet runner. The runner works
// on its own thread; each room's start and end come back to this window as queued calls, so the
// window never waits for a processor. Double-clicking a room asks the main window to connect to
// it as the connection dialog would.

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/venue/FleetRunner.h"
#include "core/venue/RoomOperations.h"
#include "core/venue/VenueFile.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace dsptuner {

class Language;

// The operations the window offers, in the order of its list.
enum class VenueWindowOperation { Info, ReadAll, WriteAll, Backup, Restore, Diff };

class VenueWindow : public QDialog {
    Q_OBJECT
public:
    explicit VenueWindow(Language& language, QWidget* parent = nullptr);
    ~VenueWindow() override;  // cancels a running operation and waits for its rooms to end

    // Reads a venue file; false (the window unchanged) with the reason, line included, in
    // `error` when it is refused.
    bool openVenue(const QString& path, QString* error = nullptr);
    // Starts an empty venue to be saved at `path` (written at once).
    bool createVenue(const QString& path, QString* error = nullptr);

    // Runs an operation on the selected rooms (every shown room when none is selected). `path`
    // is the folder or preset the operation needs. Returns false when one is running already or
    // the preset, folder or selection is refused (reason in `error`); the run itself reports
    // through the table.
    bool runOperation(VenueWindowOperation operation, const QString& path,
                      QString* error = nullptr);
    void cancelOperation();
    bool running() const { return m_running; }
    // Rooms in their table order, shown or not, and their last results.
    const venue::Venue& venue() const { return m_venue; }
    const std::vector<venue::RoomResult>& results() const { return m_results; }

    // Adds a room ("192.168.1.20" or "192.168.1.20:30303"; tags separated by commas) or removes
    // the selected ones, and saves the file at once (atomically). False with the reason when
    // the room is refused or the file cannot be written; the window is then unchanged.
    bool addRoom(const QString& name, const QString& address, const QString& tags,
                 QString* error = nullptr);
    bool removeSelectedRooms(QString* error = nullptr);

    void setTagFilter(const QString& tag);  // empty: every room
    void relabel();

    QTableWidget* table() const { return m_table; }
    QLabel* progressLabel() const { return m_progress; }
    QComboBox* operationBox() const { return m_operation; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* addRoomButton() const { return m_addRoom; }
    QPushButton* removeRoomButton() const { return m_removeRoom; }

    // How long a room may take; tests shorten it.
    void setRoomTiming(const venue::RoomTiming& timing) { m_timing = timing; }

signals:
    // A room was double-clicked: connect the main window to it.
    void connectRequested(const QString& address, int port);
    // An operation ended (every selected room reported).
    void operationFinished();

private:
    enum Column { kName, kAddress, kTags, kReachable, kModel, kMode, kDiffers, kResult, kColumns };

    void fillTable();
    void updateRow(int row);
    void roomUpdate(size_t index, int row, const venue::RoomResult& result);
    void finished(const venue::FleetSummary& summary);
    void showSummary();
    void chooseAndRun();
    void chooseOpen();
    void chooseCreate();
    void chooseAddRoom();
    bool saveVenue(const venue::Venue& venue, QString* error);
    std::vector<int> selectedRows() const;
    QString statusText(const venue::RoomResult& result) const;
    void joinWorker();

    Language& m_language;
    QString m_path;
    venue::Venue m_venue;
    std::vector<venue::RoomResult> m_results;  // one per room, by table row
    std::vector<bool> m_differs;               // known after a comparison
    std::vector<bool> m_compared;
    QString m_tagFilter;
    venue::RoomTiming m_timing;

    QLabel* m_file = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_addRoom = nullptr;
    QPushButton* m_removeRoom = nullptr;
    QLabel* m_tagLabel = nullptr;
    QComboBox* m_tags = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_operationLabel = nullptr;
    QComboBox* m_operation = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_progress = nullptr;

    // The running operation: the runner lives as long as its thread.
    std::unique_ptr<venue::FleetRunner> m_runner;
    std::thread m_worker;
    bool m_running = false;
    int m_done = 0;
    int m_failed = 0;
    int m_total = 0;
    std::optional<venue::FleetSummary> m_summary;  // of the last operation, shown below
};

}  // namespace dsptuner
