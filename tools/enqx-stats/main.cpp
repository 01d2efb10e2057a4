// enqx-stats: the statistics receiver for tests and demonstrations.
//
//   enqx-stats --settings REPORT_INI --events FILE [--port N] [--window SECONDS]
//
// REPORT_INI is a build profile's report.ini (section [report]: endpoint, appkey, secret,
// signpos). The receiver listens on the loopback address and port of the endpoint (127.0.0.1
// when the endpoint's host is not a loopback address); --port overrides the port, 0 lets the
// system choose. It prints "listening on ADDRESS:PORT" once it accepts connections, logs every
// accepted and rejected report on standard error, and stops on SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <signal.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "stats_receiver.h"

namespace enqx {
namespace {

constexpr const char* kUsage =
    "usage: enqx-stats --settings REPORT_INI --events FILE [--port N] [--window SECONDS]\n"
    "  Accepts signed event reports at /pc/event on a loopback port and appends each accepted\n"
    "  event as one JSON line to FILE. The port defaults to the one of the settings' endpoint;\n"
    "  0 lets the system choose. The window (default 300) bounds the distance of a token's time\n"
    "  stamp from the receiver's clock.\n";

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Host and port of "http://host[:port]/...": the loopback host to bind to, and the port.
void EndpointAddress(const std::string& endpoint, std::string& host, uint16_t& port) {
    std::string_view rest = std::string_view(endpoint).substr(7);  // after "http://"
    rest = rest.substr(0, rest.find('/'));
    const size_t colon = rest.rfind(':');
    host = std::string(rest.substr(0, colon));
    port = 80;
    if (colon != std::string_view::npos && !ParseNumber(rest.substr(colon + 1), port))
        port = 80;
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127)
        host = "127.0.0.1";
}

int Main(int argc, char** argv) {
    std::string settingsPath, eventsPath, portText, windowText;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string* target = arg == "--settings" ? &settingsPath
                              : arg == "--events" ? &eventsPath
                              : arg == "--port"   ? &portText
                              : arg == "--window" ? &windowText
                                                  : nullptr;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (!target || i + 1 >= argc) {
            std::cerr << kUsage;
            return 2;
        }
        *target = argv[++i];
    }
    if (settingsPath.empty() || eventsPath.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    std::ifstream in(settingsPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        std::cerr << "enqx-stats: cannot read " << settingsPath << "\n";
        return 1;
    }
    std::string problem;
    const std::optional<ReportSettings> settings = ParseReportSettings(text.str(), &problem);
    if (!settings) {
        std::cerr << "enqx-stats: " << settingsPath << ": missing or malformed value of \""
                  << problem << "\" in [report]\n";
        return 1;
    }

    StatsReceiverOptions options;
    options.settings = *settings;
    options.eventsPath = eventsPath;
    EndpointAddress(settings->endpoint, options.bindAddress, options.port);
    if ((!portText.empty() && !ParseNumber(portText, options.port)) ||
        (!windowText.empty() && !ParseNumber(windowText, options.windowSeconds))) {
        std::cerr << kUsage;
        return 2;
    }

    // The signals are taken by sigwait below, never by a handler, on every thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    StatsReceiver receiver(options);
    std::string error;
    if (!receiver.Start(&error)) {
        std::cerr << "enqx-stats: " << error << "\n";
        return 1;
    }
    std::cout << "listening on " << options.bindAddress << ":" << receiver.port() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    receiver.Stop();
    std::cerr << "enqx-stats: " << receiver.accepted() << " accepted, " << receiver.rejected()
              << " rejected\n";
    return 0;
}

}  // namespace
}  // namespace enqx

int main(int argc, char** argv) {
    return enqx::Main(argc, argv);
}
