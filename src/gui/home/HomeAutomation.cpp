/*
 * Connects the main view to the home-automation window and builds that window on demand. The
 * constructor creates the link and the key store and subscribes to the main view. open() creates
 * the window over those two objects the first time it is called with a device connected, and shows
 * the same one from then on. Events from the main view reach the window only while it exists.
 * openByName() takes the same path from a name, waiting for the controller's data before it picks
 * a tab or a dialog.
 */
#include "gui/home/HomeAutomation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStringDecoder>

#include "core/home/ZwaveLink.h"
#include "core/remote/KeyList.h"
#include "gui/app/Language.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/home/HomeDialogs.h"
#include "gui/home/HomeWindow.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {
namespace {

constexpr int kNoticeMs = 1100;

// Key files written by the vendor's tool on a Chinese desktop are in its code page when they are
// not UTF-8; GB18030 reads them (and every GBK file). Where Qt has no such codec, the system's.
std::optional<std::string> DecodeLegacyText(std::string_view bytes) {
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid()) {
        decoder = QStringDecoder(QStringDecoder::System);
    }
    // The decoder does its work when the result is converted to a QString, so hasError() must be
    // asked after this assignment. Bytes it cannot decode fail the whole text with nullopt instead
    // of leaving replacement characters in it.
    const QString text =
        decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text.toStdString();
}

std::filesystem::path ToPath(const QString& folder) {
    return std::filesystem::path(QDir::toNativeSeparators(folder).toStdString());
}

}  // namespace

HomeAutomation::HomeAutomation(PageContext& context, MainView& view, QWidget& frame)
    : QObject(&frame),
      m_context(context),
      m_frame(frame),
      m_link(std::make_unique<ZwaveLink>(context.device)),
      m_keys(std::make_unique<KeyListStore>(ToPath(defaultKeyFolder()), DecodeLegacyText)) {
    connect(&view, &MainView::linkOpened, this, [this] { m_link->linkOpened(); });
    // Z-Wave events that arrive before the first open() are dropped here, as there is no window to
    // take them.
    connect(&view, &MainView::zwaveEvent, this, [this](Event event, int w, int l) {
        if (m_window != nullptr) {
            m_window->handleZwaveEvent(event, w, l);
        }
    });
    connect(&view, &MainView::closeDeviceWindows, this, [this] {
        if (m_window != nullptr) {
            m_window->closeForArrival();
        }
    });
}

// The window is a child of the frame, so without this delete it could outlive the link and the key
// store. m_window is a QPointer: if the frame has already destroyed the window, this deletes null,
// which does nothing.
HomeAutomation::~HomeAutomation() {
    // The window works with the link and the key lists: it goes first.
    delete m_window;
}

HomeWindow* HomeAutomation::window() const {
    return m_window;
}

QString HomeAutomation::defaultKeyFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("830/Plug"));
}

void HomeAutomation::setKeyFolder(const QString& folder) {
    m_keys->setFolder(ToPath(folder));
}

void HomeAutomation::open() {
    if (!m_context.isConnected()) {
        m_context.notices.ShowNotice(
            m_context.language.pick("请先连接设备!", "Please connect device!"), kNoticeMs);
        return;
    }
    if (m_window == nullptr) {
        m_window = new HomeWindow(m_context, *m_link, *m_keys, &m_frame);
        // The parent gives the window an owner; the flag makes it a top-level window rather than a
        // widget drawn inside the frame. It is set before present() because changing window flags
        // hides a widget.
        m_window->setWindowFlag(Qt::Window, true);
    }
    m_window->present(m_frame.frameGeometry().center());
}

QStringList HomeAutomation::dialogNames() {
    return {QStringLiteral("home-devices"), QStringLiteral("home-scenes"),
            QStringLiteral("home-keys"),    QStringLiteral("home-edit"),
            QStringLiteral("home-switch"),  QStringLiteral("home-dimmer"),
            QStringLiteral("home-wait")};
}

QWidget* HomeAutomation::openByName(const QString& name, QWidget** under) {
    *under = nullptr;
    open();
    HomeWindow* window = m_window;
    if (window == nullptr) {
        return nullptr;
    }
    // The window's lists come from the controller: wait (bounded) for its read-all.
    QElapsedTimer timer;
    timer.start();
    // Ends early only when the link is synchronised and its worker has stopped. After 8 seconds
    // the code goes on with whatever the link holds by then.
    while (timer.elapsed() < 8000 && (!m_link->synchronised() || m_link->workerRunning())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    window->refreshLists();
    const auto firstOfKind = [this](NodeKind kind) {
        for (int node : m_link->sockets()) {
            if (m_link->nodeRecord(node).kind == static_cast<uint8_t>(kind)) {
                return node;
            }
        }
        return 0;
    };
    if (name == QLatin1String("home-devices")) {
        window->selectTab(HomeWindow::DevicesPage);
        return window;
    }
    if (name == QLatin1String("home-scenes")) {
        window->selectTab(HomeWindow::ScenesPage);
        return window;
    }
    if (name == QLatin1String("home-keys")) {
        window->selectTab(HomeWindow::KeysPage);
        return window;
    }
    *under = window;
    if (name == QLatin1String("home-edit")) {
        window->addDevice();
    } else if (name == QLatin1String("home-switch")) {
        window->controlDevice(firstOfKind(NodeKind::Switch));
    } else if (name == QLatin1String("home-dimmer")) {
        window->controlDevice(firstOfKind(NodeKind::Dimmer));
    } else if (name == QLatin1String("home-wait")) {
        // This starts the real remove operation, not a mock-up. The wait dialog appears while
        // events are processed, so it is polled for up to 3 seconds; the result is null if it
        // never shows.
        window->removeDevice();
        timer.restart();
        while (timer.elapsed() < 3000 && window->waitDialog() == nullptr) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return window->waitDialog();
    } else {
        return nullptr;
    }
    const QList<QDialog*> open = window->openChildren();
    return open.isEmpty() ? nullptr : open.last();
}

}  // namespace dsptuner
