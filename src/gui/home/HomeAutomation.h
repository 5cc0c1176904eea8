#pragma once

// The home-automation side of the main window: the Z-Wave link to the controller inside the
// processor, the sockets' infrared key lists and the home-automation window.
//
// The link is created with this object, before the main view opens its first link, because the
// link installs its receive hooks on the device and they must be in place before a receive thread
// runs. Every new link resets the link's "synchronised" flag (`linkOpened`), so the window reads
// the controller again when it next opens. The window is created on its first opening, kept, and
// closed when a USB device arrives.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "core/common/Events.h"

class QWidget;

namespace dsptuner {

class HomeWindow;
class KeyListStore;
class MainView;
class ZwaveLink;
struct PageContext;

class HomeAutomation : public QObject {
    Q_OBJECT
public:
    HomeAutomation(PageContext& context, MainView& view, QWidget& frame);
    ~HomeAutomation() override;

    // Documents/830/Plug of the user.
    static QString defaultKeyFolder();
    void setKeyFolder(const QString& folder);

    // The ribbon's command: without a link the notice "请先连接设备!" instead of the window.
    void open();
    HomeWindow* window() const;
    ZwaveLink& link() { return *m_link; }
    KeyListStore& keys() { return *m_keys; }

    // Renders for the documentation: the window on one of its tabs, or one of its dialogs
    // ("home-devices", "home-scenes", "home-keys", "home-edit", "home-switch", "home-dimmer",
    // "home-wait"). The widget to grab and, for a dialog, the window under it.
    static QStringList dialogNames();
    QWidget* openByName(const QString& name, QWidget** under);

private:
    PageContext& m_context;
    QWidget& m_frame;
    std::unique_ptr<ZwaveLink> m_link;
    std::unique_ptr<KeyListStore> m_keys;
    QPointer<HomeWindow> m_window;
};

}  // namespace dsptuner
