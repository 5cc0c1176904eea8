#include "gui/app/DemoProcessor.h"

#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "sim/SimZwaveController.h"

namespace dsptuner {

DemoProcessor::DemoProcessor() : m_processor(std::make_unique<sim::SimProcessor>()) {
    // The home-automation window has sockets to show; a socket asked to join or leave has its
    // button "pressed" a moment later, as a user would.
    sim::SimZwaveOptions zwave;
    zwave.pressAfter = std::chrono::milliseconds(3000);
    sim::InstallSimZwaveController(*m_processor, zwave);
    sim::SimHostOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    m_host = std::make_unique<sim::SimTcpHost>(*m_processor, options);
}

DemoProcessor::~DemoProcessor() {
    m_host->stop();
}

bool DemoProcessor::start(QString* error) {
    std::string reason;
    if (m_host->start(&reason)) {
        return true;
    }
    if (error != nullptr) {
        *error = QString::fromStdString(reason);
    }
    return false;
}

int DemoProcessor::port() const {
    return m_host->port();
}

}  // namespace dsptuner
