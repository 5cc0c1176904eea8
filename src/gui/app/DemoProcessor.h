#pragma once

// The processor of `dsptuner --demo`: the simulated processor in this process, served by its
// network host on a free loopback port, so a new user sees every page working without hardware.
// The application connects to it as to any network host.

#include <QString>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/link/HidBackend.h"

namespace dsptuner {

namespace sim {
class SimProcessor;
class SimTcpHost;
}  // namespace sim

class DemoProcessor {
public:
    DemoProcessor();
    ~DemoProcessor();  // stops the host; close the application's link to it first
    DemoProcessor(const DemoProcessor&) = delete;
    DemoProcessor& operator=(const DemoProcessor&) = delete;

    // Starts the host on 127.0.0.1 and a free port. False with a reason when it cannot listen.
    bool start(QString* error = nullptr);
    QString address() const { return QStringLiteral("127.0.0.1"); }
    int port() const;

    sim::SimProcessor& processor() { return *m_processor; }

private:
    std::unique_ptr<sim::SimProcessor> m_processor;
    std::unique_ptr<sim::SimTcpHost> m_host;
};

// A HID backend that finds nothing: in the demo a processor on USB is left alone.
class NoHidBackend : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    HidOpenResult open(const std::string&) override { return {nullptr, ENODEV}; }
};

}  // namespace dsptuner
