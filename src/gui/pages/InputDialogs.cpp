#include "gui/pages/InputDialogs.h"

#include <QDialog>

#include "gui/app/Language.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/pages/AutoSubDialog.h"
#include "gui/pages/DeviceSettingsDialog.h"
#include "gui/pages/FeaturesDialog.h"
#include "gui/pages/MusicSourceDialog.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {

InputDialogs::InputDialogs(PageContext& context, MainFrame& frame)
    : QObject(&frame), m_context(context), m_frame(frame) {
    setObjectName(QStringLiteral("inputDialogs"));
    connect(&frame, &MainFrame::deviceSettingsRequested, this, &InputDialogs::showDeviceSettings);
    connect(&frame, &MainFrame::musicSourceRequested, this, &InputDialogs::showMusicSource);
    connect(&frame, &MainFrame::featuresRequested, this, &InputDialogs::showFeatures);
    connect(frame.view(), &MainView::synchronised, this, &InputDialogs::reloadAll);
    connect(frame.view(), &MainView::closeDeviceWindows, this, &InputDialogs::destroyAll);
    connect(&context.language, &Language::changed, this, &InputDialogs::relabelAll);
}

DeviceSettingsDialog* InputDialogs::deviceSettings() const {
    return m_settings;
}

MusicSourceDialog* InputDialogs::musicSource() const {
    return m_source;
}

FeaturesDialog* InputDialogs::features() const {
    return m_features;
}

AutoSubDialog* InputDialogs::autoSub() const {
    return m_autoSub;
}

void InputDialogs::present(QDialog* dialog) {
    dialog->adjustSize();
    dialog->move(m_frame.frameGeometry().center() - dialog->rect().center());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void InputDialogs::showDeviceSettings() {
    if (m_settings == nullptr) {
        m_settings = new DeviceSettingsDialog(m_context, &m_frame);
    }
    m_settings->relabel();
    m_settings->reload();
    present(m_settings);
}

void InputDialogs::showMusicSource(int layoutId) {
    if (m_source == nullptr) {
        m_source = new MusicSourceDialog(m_context, &m_frame);
    }
    // The connected model may call for another layout than the one of the last opening.
    m_source->setLayoutId(layoutId);
    m_source->relabel();
    m_source->Refresh();
    present(m_source);
}

void InputDialogs::showFeatures() {
    if (m_features == nullptr) {
        m_features = new FeaturesDialog(m_context, &m_frame);
        connect(m_features, &FeaturesDialog::autoSubRequested, this, &InputDialogs::showAutoSub);
    }
    m_features->RefreshFeatures();
    m_features->relabel();
    present(m_features);
}

void InputDialogs::showAutoSub() {
    if (m_autoSub == nullptr) {
        m_autoSub = new AutoSubDialog(m_context, &m_frame);
        // Both dialogs edit the ducking parameters: each shows the other's edits.
        connect(m_autoSub, &AutoSubDialog::edited, this, [this] {
            if (m_features != nullptr) {
                m_features->RefreshFeatures();
            }
        });
    }
    m_autoSub->RefreshAutoSub();
    m_autoSub->relabel();
    present(m_autoSub);
}

void InputDialogs::reloadAll() {
    if (m_settings != nullptr) {
        m_settings->reload();
    }
    if (m_source != nullptr) {
        m_source->Refresh();
    }
    if (m_features != nullptr) {
        m_features->RefreshFeatures();
    }
    if (m_autoSub != nullptr) {
        m_autoSub->RefreshAutoSub();
    }
}

void InputDialogs::relabelAll() {
    if (m_settings != nullptr) {
        m_settings->relabel();
    }
    if (m_source != nullptr) {
        m_source->relabel();
    }
    if (m_features != nullptr) {
        m_features->relabel();
    }
    if (m_autoSub != nullptr) {
        m_autoSub->relabel();
    }
}

void InputDialogs::destroyAll() {
    for (QDialog* dialog :
         std::initializer_list<QDialog*>{m_settings, m_source, m_features, m_autoSub}) {
        if (dialog != nullptr) {
            dialog->hide();
            dialog->deleteLater();
        }
    }
    m_settings = nullptr;
    m_source = nullptr;
    m_features = nullptr;
    m_autoSub = nullptr;
}

}  // namespace dsptuner
