#pragma once

// Owns the floating dialogs of the input side: device settings (F7), music source, features and
// the automatic subwoofer dialog opened from the features dialog. Each is created on first use,
// kept, centred on the main window at every opening, reloaded after a synchronisation and
// relabelled on a language switch; all are destroyed when a USB device arrives (and created
// again on the next request, for the device that is now connected).

#include <QObject>
#include <QPointer>

class QDialog;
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

}  // namespace dsptuner
