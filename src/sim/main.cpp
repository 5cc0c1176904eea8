// dsptuner-sim: the simulated processor on TCP. See SimUsageText() for the options.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/Trace.h"
#include "sim/SimCommandLine.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "sim/SimVenue.h"
#include "sim/SimZwaveController.h"

namespace {

// --rooms: a venue of independent processors in this one process.
int RunVenue(const dsptuner::sim::SimCommandLine& options, const sigset_t& stopSignals) {
    using namespace dsptuner::sim;
    SimVenueOptions venueOptions;
    venueOptions.rooms = options.rooms;
    // A negative portBase means none was given, so the single-processor port becomes the base. Any
    // other value wins, 0 included.
    venueOptions.portBase =
        static_cast<uint16_t>(options.portBase >= 0 ? options.portBase : options.host.port);
    venueOptions.faulty = options.faulty;
    venueOptions.processor = options.processor;
    venueOptions.host = options.host;
    venueOptions.zwave = options.zwave;
    SimVenue venue(venueOptions);
    std::string error;
    if (!venue.start(&error)) {
        std::fprintf(stderr, "dsptuner-sim: %s\n", error.c_str());
        return 1;
    }
    // Rooms are indexed from 0 but printed from 1: with three rooms, i runs 0 to 2 and the lines
    // name rooms 1 to 3.
    for (int i = 0; i < venue.size(); ++i) {
        std::printf("dsptuner-sim room %d listening on %s:%u%s\n", i + 1,
                    options.host.bindAddress.c_str(), static_cast<unsigned>(venue.port(i)),
                    venue.faulty(i) && !options.faulty.empty() ? " (faulty)" : "");
    }
    // Standard output is fully buffered when it goes to a pipe or file. Without the flush, a
    // script waiting for these lines would see nothing while the process sits in sigwait.
    std::fflush(stdout);
    int signal = 0;
    // Relies on main having blocked both signals already. The calling thread sleeps here until one
    // is pending, and sigwait stores its number in signal.
    sigwait(&stopSignals, &signal);
    venue.stop();
    std::fprintf(stderr, "dsptuner-sim: stopped (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}

}  // namespace

// Parses the options, blocks the stop signals, then runs either a venue or one processor until
// SIGINT or SIGTERM. The exit status is 0 after help or a normal stop, 1 when a host or the log
// file cannot be opened, and 2 for a bad command line.
int main(int argc, char** argv) {
    using namespace dsptuner::sim;

    SimCommandLine options;
    std::string error;
    const std::vector<std::string> args(argv + 1, argv + argc);
    switch (ParseSimCommandLine(args, options, error)) {
        case ParseOutcome::Help:
            std::fputs(SimUsageText().c_str(), stdout);
            return 0;
        case ParseOutcome::Error:
            std::fprintf(stderr, "dsptuner-sim: %s\n", error.c_str());
            return 2;
        case ParseOutcome::Run:
            break;
    }
    if (options.trace) {
        dsptuner::SetTraceEnabled(true);
    }

    // A client that vanishes mid-send must cost us the connection, not the process. The stop
    // signals are taken by sigwait below; blocking them first means every thread inherits the
    // mask and none of them is interrupted by them.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A thread copies its creator's mask when it is created, so this call has to stay ahead of
    // RunVenue and of the controller, which has a timer thread.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Zero rooms means the single processor below; the log file and the fault seed line belong to
    // that path alone.
    if (options.rooms > 0) {
        return RunVenue(options, stopSignals);
    }

    SimProcessor processor(options.processor);
    // The returned pointer can be dropped because the processor owns the controller.
    InstallSimZwaveController(processor, options.zwave);
    // Null stands for no log, and unique_ptr does not call fclose on null. The observer captures
    // log and logMutex by reference; both are declared before host, so they are destroyed after
    // it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, &std::fclose);
    std::mutex logMutex;
    if (!options.logPath.empty()) {
        // Mode "w" empties a file left by an earlier run.
        log.reset(std::fopen(options.logPath.c_str(), "w"));
        if (!log) {
            std::fprintf(stderr, "dsptuner-sim: cannot write %s: %s\n", options.logPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        // Flushed line by line, so a test reading the file sees each message once it arrived.
        processor.setObserver([&log, &logMutex](const SimLogEntry& entry) {
            // Held for the whole line, so messages observed on different threads cannot mix their
            // bytes. Channel 0x1E with message bytes 4 and 1 gives "1E 04 01".
            std::lock_guard lock(logMutex);
            std::fprintf(log.get(), "%02X", entry.channel);
            for (uint8_t byte : entry.message) {
                std::fprintf(log.get(), " %02X", byte);
            }
            std::fputc('\n', log.get());
            std::fflush(log.get());
        });
    }
    SimTcpHost host(processor, options.host);
    if (!host.start(&error)) {
        std::fprintf(stderr, "dsptuner-sim: %s\n", error.c_str());
        return 1;
    }
    if (!IsLoopbackAddress(options.host.bindAddress)) {
        std::fprintf(stderr,
                     "dsptuner-sim: listening on %s: other machines on the network can reach "
                     "this simulator\n",
                     options.host.bindAddress.c_str());
    }
    if (options.host.dropRate > 0 || options.host.corruptRate > 0 ||
        options.host.lengthDamageRate > 0 || options.host.strayRate > 0) {
        // Printed when at least one of the four rates is above zero. The cast matches %llu, since
        // a 64-bit integer type may be unsigned long on some platforms.
        std::fprintf(stderr, "dsptuner-sim: fault seed %llu\n",
                     static_cast<unsigned long long>(host.seed()));
    }
    // The port is asked of the host, not the options: a request for port 0 lets the system choose,
    // and only the started host knows the result.
    std::printf("dsptuner-sim listening on %s:%u\n", options.host.bindAddress.c_str(),
                static_cast<unsigned>(host.port()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    host.stop();
    // The set holds just two signals, so anything other than SIGINT is SIGTERM.
    std::fprintf(stderr, "dsptuner-sim: stopped (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}
