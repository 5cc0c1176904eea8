// The Venue window of the main frame: opened from the application menu and the ribbon, and a
// double-clicked room connected through the connection dialog, so the attempt, its errors and
// the read-all after it are exactly those of a typed address.

#include <QLineEdit>
#include <QSpinBox>

#include "gui/app/ConnectDialog.h"
#include "gui/app/MainFrame.h"
#include "gui/venue/VenueWindow.h"

namespace dsptuner {

VenueWindow* MainFrame::venueWindow() const {
    return m_venueWindow.data();
}

void MainFrame::openVenueWindow() {
    if (!m_venueWindow) {
        m_venueWindow = new VenueWindow(m_language, this);
        // Closing only hides it: an operation in flight goes on and the table keeps its results.
        m_venueWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(m_venueWindow, &VenueWindow::connectRequested, this,
                [this](const QString& address, int port) {
                    openConnectDialog();
                    if (m_connectDialog != nullptr && !m_connectDialog->attemptRunning()) {
                        m_connectDialog->addressEdit()->setText(address);
                        m_connectDialog->portSpin()->setValue(port);
                        m_connectDialog->tryConnect();
                    }
                });
    }
    m_venueWindow->show();
    m_venueWindow->raise();
    m_venueWindow->activateWindow();
}

}  // namespace dsptuner
