// enqx-stats: the statistics receiver, and the report and export of what it stored.
//
//   enqx-stats --settings REPORT_INI (--db FILE|URL | --events FILE) [--port N] [...]
//   enqx-stats report --db FILE|URL [--since DATE] [--channel C] (--html FILE | --json)
//   enqx-stats export --db FILE|URL [--since DATE] --jsonl FILE
//
// REPORT_INI is a build profile's report.ini (section [report]: endpoint, appkey, secret,
// signpos). The receiver listens on the loopback address and port of the endpoint (127.0.0.1
// when the endpoint's host is not a loopback address); --port overrides the port, 0 lets the
// system choose. It prints "listening on ADDRESS:PORT" once it accepts connections, logs every
// accepted report (unless --quiet) and the refused ones (the first of every 10 s one by one, the
// rest summed up) on standard error, and stops on SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/compact_json.h"
#include "report_numbers.h"
#include "report_page.h"
#include "stats_receiver.h"

namespace enqx {
namespace {

// One option per line, as help2man reads it for the man page.
constexpr const char* kUsage =
    "usage: enqx-stats --settings REPORT_INI (--db FILE|URL | --events FILE) [--port N]\n"
    "                  [--window SECONDS] [--peer-connections N] [--reports-per-token N]\n"
    "                  [--peer-reports N] [--device-reports N] [--store-timeout MS] [--quiet]\n"
    "       enqx-stats report --db FILE|URL [--since YYYY-MM-DD] [--channel C] (--html FILE | "
    "--json)\n"
    "       enqx-stats export --db FILE|URL [--since YYYY-MM-DD] --jsonl FILE\n"
    "\n"
    "Receives signed event reports at /pc/event on a loopback port and stores each accepted\n"
    "event.\n"
    "\n"
    "  --settings REPORT_INI  the statistics settings: endpoint, app key, secret, signature\n"
    "                         position ([report] of a build profile)\n"
    "  --db FILE|URL          store the events in a SQLite file, or in PostgreSQL\n"
    "                         (postgresql://...)\n"
    "  --events FILE          append each accepted event to FILE as one JSON line (a plain\n"
    "                         export)\n"
    "  --port N               the loopback port (default: the one of the settings' endpoint;\n"
    "                         0 lets the system choose)\n"
    "  --window SECONDS       how far a token's time stamp may be from the receiver's clock\n"
    "                         (default 300)\n"
    "  --peer-connections N   connections one peer address may hold; at that many its idlest\n"
    "                         one is closed for a new one (default 32)\n"
    "  --reports-per-token N  new reports one peer address may send under one token\n"
    "                         (default 1000)\n"
    "  --peer-reports N       new reports one peer address may send a second (default 100)\n"
    "  --device-reports N     new reports one device may send a minute (default 60)\n"
    "  --store-timeout MS     how long a report waits for the store before 503 (default 5000)\n"
    "  --quiet                log refusals only\n"
    "\n"
    "Commands:\n"
    "  report                 the install funnel, errors, percentiles, systems and refused\n"
    "                         reports since --since, of channel --channel: a self-contained\n"
    "                         HTML page (--html FILE) or JSON on standard output (--json)\n"
    "  export                 the stored events since --since as JSON lines (--jsonl FILE)\n";

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Options of the form "--name VALUE" (or a lone flag named in `flags`); false on anything else.
bool ParseOptions(int argc, char** argv, int first, const std::vector<std::string_view>& names,
                  const std::vector<std::string_view>& flags,
                  std::map<std::string, std::string, std::less<>>& values) {
    for (int i = first; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            values[std::string(arg)] = "1";
            continue;
        }
        if (std::find(names.begin(), names.end(), arg) == names.end() || i + 1 >= argc)
            return false;
        values[std::string(arg)] = argv[++i];
    }
    return true;
}

// Writes `text` to `path` through a temporary file beside it, so the file is either the old one
// or the whole new one.
bool WriteWhole(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<EventStore> OpenStoreOrSay(const std::string& target) {
    std::string error;
    std::unique_ptr<EventStore> store = OpenEventStore(target, &error);
    if (!store)
        std::cerr << "enqx-stats: cannot open the store: " << error << "\n";
    return store;
}

int Report(int argc, char** argv, bool exportLines) {
    std::map<std::string, std::string, std::less<>> values;
    const std::vector<std::string_view> names =
        exportLines ? std::vector<std::string_view>{"--db", "--since", "--jsonl"}
                    : std::vector<std::string_view>{"--db", "--since", "--channel", "--html"};
    const std::vector<std::string_view> flags =
        exportLines ? std::vector<std::string_view>{} : std::vector<std::string_view>{"--json"};
    if (!ParseOptions(argc, argv, 2, names, flags, values) || !values.count("--db") ||
        (exportLines ? !values.count("--jsonl")
                     : values.count("--html") + values.count("--json") != 1)) {
        std::cerr << kUsage;
        return 2;
    }
    ReportOptions options;
    if (values.count("--since")) {
        const std::optional<int64_t> since = ParseDay(values["--since"]);
        if (!since) {
            std::cerr << "enqx-stats: --since takes a date such as 2026-12-01\n";
            return 2;
        }
        options.since = *since;
    }
    if (values.count("--channel"))
        options.channel = values["--channel"];
    // A report reads what is there: a mistyped file name must not become a new, empty store.
    const std::string& target = values["--db"];
    if (!target.starts_with("postgres") && ::access(target.c_str(), F_OK) != 0) {
        std::cerr << "enqx-stats: " << target << ": no such database\n";
        return 1;
    }
    const std::unique_ptr<EventStore> store = OpenStoreOrSay(target);
    if (!store)
        return 1;
    std::string error;
    if (exportLines) {
        std::string text;
        const bool read = store->ReadEvents(
            options.since, [&](const EventView& event) { (text += event.line) += '\n'; }, &error);
        if (!read || !WriteWhole(values["--jsonl"], text)) {
            std::cerr << "enqx-stats: cannot export: "
                      << (read ? values["--jsonl"] + " not written" : error) << "\n";
            return 1;
        }
        return 0;
    }
    ReportNumbers numbers;
    if (!ComputeReport(*store, options, numbers, &error)) {
        std::cerr << "enqx-stats: cannot read the store: " << error << "\n";
        return 1;
    }
    if (values.count("--json")) {
        std::cout << CompactJson(ReportJson(numbers)) << "\n";
        return std::cout.flush() ? 0 : 1;
    }
    if (!WriteWhole(values["--html"], ReportHtml(numbers))) {
        std::cerr << "enqx-stats: cannot write " << values["--html"] << "\n";
        return 1;
    }
    return 0;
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

int Receive(int argc, char** argv) {
    std::map<std::string, std::string, std::less<>> values;
    if (!ParseOptions(
            argc, argv, 1,
            {"--settings", "--db", "--events", "--port", "--window", "--peer-connections",
             "--reports-per-token", "--peer-reports", "--device-reports", "--store-timeout"},
            {"--quiet"}, values) ||
        !values.count("--settings") || values.count("--db") + values.count("--events") != 1) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string settingsPath = values["--settings"];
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
    EndpointAddress(settings->endpoint, options.bindAddress, options.port);
    const auto number = [&](const char* name, auto& value) {
        return !values.count(name) || ParseNumber(values[name], value);
    };
    if (!number("--port", options.port) || !number("--window", options.windowSeconds) ||
        !number("--peer-connections", options.maxConnectionsPerPeer) ||
        !number("--reports-per-token", options.reportsPerToken) ||
        !number("--peer-reports", options.peerReportsPerSecond) ||
        !number("--device-reports", options.deviceReportsPerMinute) ||
        !number("--store-timeout", options.storeTimeoutMs) || options.storeTimeoutMs <= 0) {
        std::cerr << kUsage;
        return 2;
    }
    options.logAccepted = !values.count("--quiet");
    if (values.count("--db")) {
        options.store = OpenStoreOrSay(values["--db"]);
        if (!options.store)
            return 1;
    } else {
        options.eventsPath = values["--events"];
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

int Main(int argc, char** argv) {
    if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc >= 2 && std::string_view(argv[1]) == "report")
        return Report(argc, argv, false);
    if (argc >= 2 && std::string_view(argv[1]) == "export")
        return Report(argc, argv, true);
    return Receive(argc, argv);
}

}  // namespace
}  // namespace enqx

int main(int argc, char** argv) {
    return enqx::Main(argc, argv);
}
