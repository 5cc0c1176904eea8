/*
 * Opens, refreshes and drops four non-modal dialogs as signals from the main frame, its view and
 * the language arrive. A show method builds its dialog on the first call, brings data and labels
 * up to date and hands it to present(), which places it and brings it to the front. A null pointer
 * means "not built", so the reload and relabel passes skip it, and destroyAll() returns to that
 * state. Features and the subwoofer dialog share parameters, so an edit in one refreshes the other
 * if it exists.
 */
#include "gui/pages/InputDialogs.h"

#include <QDialog>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

#include "core/Device.h"
#include "gui/app/CommandIds.h"
#include "gui/app/Language.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/pages/AutoSubDialog.h"
#include "gui/pages/DeviceSettingsDialog.h"
#include "gui/pages/FeaturesDialog.h"
#include "gui/pages/MusicSourceDialog.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {

namespace {
// The name is a fixed-size character array that may fill its whole length without a terminator, so
// qstrnlen bounds the read. The QString copy is made while the lock is still held.
QString ModuleName(Device& device) {
    std::lock_guard lock(device.mirrorMutex);
    const auto& name = device.mirrors.identity.moduleName;
    return QString::fromLatin1(name.data(), static_cast<int>(qstrnlen(name.data(), name.size())));
}
}  // namespace

// The frame is the QObject parent and so deletes this object. Its view must exist by now, since
// two of the connections are made to it.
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

QStringList InputDialogs::dialogNames() {
    return {QStringLiteral("settings"), QStringLiteral("source"), QStringLiteral("features"),
            QStringLiteral("autosub")};
}

// Going through the signal or command runs the same slots as the user's own request; for the
// source dialog that also supplies the layout id, which is not known here. The pointer is read
// after the call, so a dialog built by it is returned.
QDialog* InputDialogs::openByName(const QString& name) {
    if (name == QLatin1String("settings")) {
        emit m_frame.deviceSettingsRequested();
        return m_settings;
    }
    if (name == QLatin1String("source")) {
        m_frame.runCommand(cmd::kInputSource);
        return m_source;
    }
    if (name == QLatin1String("features")) {
        m_frame.runCommand(cmd::kFeatures);
        return m_features;
    }
    // Features opens first and the subwoofer dialog second, which leaves the latter in front.
    if (name == QLatin1String("autosub")) {
        showFeatures();
        showAutoSub();
        return m_autoSub;
    }
    return nullptr;
}

QPixmap GrabWithDialog(QWidget& window, QDialog& dialog) {
    QPixmap shot = window.grab();
    const QPixmap inner = dialog.grab();
    constexpr int kTitle = 28;
    constexpr int kBorder = 1;
    // The caption strip already includes the top border, so height adds one border and width two.
    // A 300x200 dialog gives 302x229, and in a 1000x700 window its corner lands at (349, 235).
    const QSize outer(inner.width() + 2 * kBorder, inner.height() + kTitle + kBorder);
    const QPoint at((shot.width() - outer.width()) / 2, (shot.height() - outer.height()) / 2);
    QPainter p(&shot);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(at + QPoint(4, 6), outer), QColor(0, 0, 0, 60));  // shadow
    p.fillRect(QRect(at, outer), QColor(0x8d, 0xb2, 0xe3));
    p.fillRect(QRect(at + QPoint(kBorder, kBorder), QSize(inner.width(), kTitle - kBorder)),
               QColor(0xdd, 0xe9, 0xf7));
    p.setPen(QColor(0x15, 0x42, 0x8b));
    p.drawText(QRect(at + QPoint(10, 0), QSize(inner.width() - 20, kTitle)),
               Qt::AlignVCenter | Qt::AlignLeft, dialog.windowTitle());
    p.drawText(QRect(at + QPoint(10, 0), QSize(inner.width() - 20, kTitle)),
               Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("✕"));
    p.drawPixmap(at + QPoint(kBorder, kTitle), inner);
    return shot;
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

// The size must be settled before the move, because the centre is computed from it. raise() and
// activateWindow() matter for a dialog that is already visible, where show() changes nothing.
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
        // Connected in the creation branch, so reopening adds no second connection. The lambda
        // tests m_autoSub at the time of the edit, since that dialog may be built later or be
        // gone.
        connect(m_features, &FeaturesDialog::autoSubRequested, this, &InputDialogs::showAutoSub);
        connect(m_features, &FeaturesDialog::edited, this, [this] {
            if (m_autoSub != nullptr) {
                m_autoSub->RefreshAutoSub();
            }
        });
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
        // The synchronisation may have been with another model than the last opening's.
        if (m_context.isConnected && m_context.isConnected()) {
            // The layout is set before Refresh(). Without a connection the layout of the last
            // opening stays.
            m_source->setLayoutId(MusicSourceLayout(ModuleName(m_context.device)));
        }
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

// Dialogs vanish at once but are deleted from the event loop, so one whose own signal is still
// being handled is not destroyed beneath it.
void InputDialogs::destroyAll() {
    for (QDialog* dialog :
         std::initializer_list<QDialog*>{m_settings, m_source, m_features, m_autoSub}) {
        if (dialog != nullptr) {
            dialog->hide();
            dialog->deleteLater();
        }
    }
    // A QPointer clears itself only at the real deletion. Without these resets, a request arriving
    // before then would reuse a dialog that is about to go.
    m_settings = nullptr;
    m_source = nullptr;
    m_features = nullptr;
    m_autoSub = nullptr;
}

}  // namespace dsptuner
