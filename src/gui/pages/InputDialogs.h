#pragma once

// Owns the floating dialogs of the input side: device settings (F7), music source, features and
// the automatic subwoofer dialog opened from the features dialog. Each is created on first use,
// kept, centred on the main window at every opening, reloaded after a synchronisation and
// relabelled on a language switch; all are destroyed when a USB device arrives (and created
// again on the next request, for the device that is now connected).

#include <QObject>
#include <QPointer>
#include <QStringList>

class QDialog;
class QPixmap;
class QWidget;

namespace dsptuner {

class AutoSubDialog;
class DeviceSettingsDialog;
class FeaturesDialog;
class MainFrame;
class MusicSourceDialog;
struct PageContext;

class InputDialogs : public QObject {
    Q_OBJECT
public:
    InputDialogs(PageContext& context, MainFrame& frame);

    void showDeviceSettings();
    void showMusicSource(int layoutId);
    void showFeatures();
    void showAutoSub();

    // Opens a dialog by its short name ("settings", "source", "features", "autosub"), as its
    // command would; the dialog, or null for an unknown name.
    QDialog* openByName(const QString& name);
    static QStringList dialogNames();

    // Reloads every dialog that exists from the model.
    void reloadAll();
    void relabelAll();
    void destroyAll();

    DeviceSettingsDialog* deviceSettings() const;
    MusicSourceDialog* musicSource() const;
    FeaturesDialog* features() const;
    AutoSubDialog* autoSub() const;

private:
    void present(QDialog* dialog);

    PageContext& m_context;
    MainFrame& m_frame;
    QPointer<DeviceSettingsDialog> m_settings;
    QPointer<MusicSourceDialog> m_source;
    QPointer<FeaturesDialog> m_features;
    QPointer<AutoSubDialog> m_autoSub;
};

// A picture of `window` with `dialog` drawn over its centre in a plain frame with its caption,
// as the desktop would show it (for renders made without a window manager).
QPixmap GrabWithDialog(QWidget& window, QDialog& dialog);

}  // namespace dsptuner
