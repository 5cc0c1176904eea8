// The "System response" window of the main frame: opened from the application menu and from the
// outputs pages' navigation row, kept (hidden when closed) so its measurements stay loaded.

#include "core/Device.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/pages/OutputSections.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/SystemResponseWindow.h"

namespace dsptuner {

SystemResponseWindow* MainFrame::systemResponseWindow() const {
    return m_systemResponseWindow.data();
}

void MainFrame::openSystemResponse() {
    Device* device = m_controller.deviceModel();
    if (device == nullptr || m_pageContext == nullptr) {
        return;
    }
    if (!m_systemResponseWindow) {
        m_systemResponseWindow = new SystemResponseWindow(
            *device, m_language, [this] { return StoredPairLinks(*m_pageContext); },
            [this] { m_view->reloadFromModel(); }, this);
        m_systemResponseWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    m_systemResponseWindow->show();
    m_systemResponseWindow->raise();
    m_systemResponseWindow->activateWindow();
}

}  // namespace dsptuner
