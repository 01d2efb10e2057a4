// Sends signed event reports, shaped as the installer sends them (one connection each), from
// several client threads to one or more receivers, and prints how many a second were answered.
//   bench_stats_load --settings REPORT_INI --ports P[,P...] (--reports N | --installations N)
//                    [--clients C] [--idle K] [--same] [--expect FILE]
// --idle K holds K silent connections from 127.0.0.2 the whole time; --same sends one report
// N times (a flood of replays) instead of N different ones. --installations N sends the whole
// event stream of N simulated installations (the devices' reports interleaved, each device's in
// its order), every tenth report a second time to the next receiver (a retry through the
// balancer), and writes to --expect what a report over them must count, as JSON.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/event_json.h"
#include "report/report_settings.h"
#include "report_wire.h"
#include "simulated_installations.h"

namespace {

std::string Request(const enqx::ReportSettings& settings, uint32_t stamp, size_t i) {
    static const char* const kEvents[] = {"LaunchDler", "Install", "Downloaded", "Ready2Play",
                                          "Play"};
    char body[512];
    std::snprintf(body, sizeof body,
                  "{\"DeviceID\":\"BENCH%027zu\",\"EventValue\":{\"CDN\":\"1\","
                  "\"averagespeed\":\"812KB/S\",\"channelid\":\"bench\",\"downloaded\":\"100%%\","
                  "\"enqxextracted\":\"0%%\",\"os\":\"Linux 6.1\",\"time\":\"00:01:00\","
                  "\"version\":\"1.0.2\"},\"eventID\":\"%s\"}\n",
                  i / 5, kEvents[i % 5]);
    return enqx::bench::ReportRequest(settings, stamp, std::string(body));
}

// The report bodies of the simulated installations, the devices interleaved: the k-th report of
// every device before the (k+1)-th of any. Writes the expected counts to `expectPath`.
std::vector<std::string> InstallationBodies(size_t count, const std::string& expectPath) {
    const enqx::bench::SimulatedInstallations simulated =
        enqx::bench::SimulateInstallations(count, 20261214);
    std::vector<std::string> bodies;
    std::set<std::string> distinct;
    for (size_t k = 0;; ++k) {
        bool any = false;
        for (const std::vector<std::string>& device : simulated.devices) {
            if (k < device.size()) {
                bodies.push_back(device[k]);
                distinct.insert(device[k]);
                any = true;
            }
        }
        if (!any)
            break;
    }
    if (!expectPath.empty()) {
        std::ofstream out(expectPath);
        out << "{\"devices\":" << count << ",\"reports\":" << distinct.size()
            << ",\"errors\":" << simulated.errors << ",\"reached\":[";
        for (size_t i = 0; i < simulated.reached.size(); ++i)
            out << (i ? "," : "") << simulated.reached[i];
        out << "]}\n";
    }
    return bodies;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        args[name] = name == "--same" ? "1" : (i + 1 < argc ? argv[++i] : "");
    }
    std::ifstream in(args["--settings"]);
    std::stringstream text;
    text << in.rdbuf();
    const auto settings = enqx::ParseReportSettings(text.str());
    const bool installations = !args["--installations"].empty();
    if (!settings || args["--ports"].empty() || (args["--reports"].empty() && !installations)) {
        std::cerr << "usage: bench_stats_load --settings REPORT_INI --ports P[,P...]"
                     " (--reports N | --installations N) [--clients C] [--idle K] [--same]"
                     " [--expect FILE]\n";
        return 2;
    }
    std::vector<uint16_t> ports;
    std::stringstream portList(args["--ports"]);
    for (std::string port; std::getline(portList, port, ',');)
        ports.push_back(static_cast<uint16_t>(std::stoi(port)));
    size_t reports = installations ? 0 : std::stoul(args["--reports"]);
    const int clients = args.count("--clients") ? std::stoi(args["--clients"]) : 8;
    const int idleCount = args.count("--idle") ? std::stoi(args["--idle"]) : 0;
    const bool same = args.count("--same") > 0;

    const uint32_t stamp = static_cast<uint32_t>(std::time(nullptr));
    // Simulated installations are signed as they are sent, each under its second's token (the
    // stream may take longer than the receivers' window); a retry sends the very same request.
    std::vector<std::string> bodies;
    if (installations) {
        bodies = InstallationBodies(std::stoul(args["--installations"]), args["--expect"]);
        reports = bodies.size();
    }
    std::vector<std::string> requests;
    for (size_t i = 0; !installations && i < (same ? 1 : reports); ++i)
        requests.push_back(Request(*settings, stamp, i));
    std::atomic<size_t> retries{0};

    std::vector<int> idle;
    for (int i = 0; i < idleCount; ++i)
        idle.push_back(enqx::bench::ConnectFrom(ports[0], "127.0.0.2"));

    std::atomic<size_t> next{0};
    std::mutex lock;
    std::map<int, size_t> statuses;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::map<int, size_t> mine;
            for (size_t i; (i = next++) < reports;) {
                const std::string signedNow =
                    installations
                        ? enqx::bench::ReportRequest(
                              *settings, static_cast<uint32_t>(std::time(nullptr)), bodies[i])
                        : std::string();
                const std::string& request = installations ? signedNow : requests[same ? 0 : i];
                const int status = enqx::bench::SendReport(ports[i % ports.size()], "", request);
                ++mine[status];
                if (installations && i % 10 == 0 && status == 200) {
                    ++mine[enqx::bench::SendReport(ports[(i + 1) % ports.size()], "", request)];
                    ++retries;
                }
            }
            std::lock_guard guard(lock);
            for (const auto& [status, count] : mine)
                statuses[status] += count;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int fd : idle)
        ::close(fd);
    std::printf("%zu reports (%zu sent again) in %.2f s: %.0f/s;", reports, retries.load(), seconds,
                static_cast<double>(reports + retries) / seconds);
    for (const auto& [status, count] : statuses)
        std::printf(" %d: %zu", status, count);
    std::printf("\n");
    return 0;
}
