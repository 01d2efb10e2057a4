// Real installer reports sent at a steady rate while an abuser attacks the receiver; prints the
// share of real reports accepted and how long their answers took.
//   bench_stats_abuse --settings REPORT_INI --port P --attack NAME [--seconds S] [--rate R]
//                     [--sources N]
// NAME is one of:
//   none     no abuser
//   replay   8 threads replaying one captured report from 127.0.0.2
//   forge    8 threads sending new reports signed with the secret from 127.0.0.2, each for a
//            device of its own
//   hold     40 connections from 127.0.0.1 (the installers' address) that send nothing, made
//            anew as soon as the receiver closes one
//   trickle  1,200 connections from 40 loopback addresses (127.0.2.1-40), each sending one byte
//            of a request every second, made anew as soon as the receiver closes one
// Real reports come from 127.0.0.1, R a second (default 50), one connection each, for S seconds
// (default 20), from 8 threads; each waits at most 15 s for its answer. With --sources N they
// come from N addresses in turn (127.0.0.1, then 127.0.3.1 ...), as installers of many places.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/event_json.h"
#include "report/report_settings.h"
#include "report_wire.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Request(const enqx::ReportSettings& settings, const std::string& device,
                    const char* event, size_t serial) {
    char body[512];
    std::snprintf(body, sizeof body,
                  "{\"DeviceID\":\"%s\",\"EventValue\":{\"channelid\":\"bench\",\"downloaded\":"
                  "\"100%%\",\"os\":\"Linux 6.1\",\"time\":\"00:%02zu:%02zu\",\"version\":"
                  "\"1.0.2\"},\"eventID\":\"%s\"}\n",
                  device.c_str(), serial / 60 % 60, serial % 60, event);
    return enqx::bench::ReportRequest(settings, static_cast<uint32_t>(std::time(nullptr)), body);
}

// Connections from `sources` (as many from each) kept open until `stop`: a closed one is made
// anew at once; when `trickle`, each sends the next byte of a request every second.
void HoldConnections(uint16_t port, const std::vector<std::string>& sources, size_t perSource,
                     bool trickle, const std::atomic<bool>& stop, std::atomic<size_t>& reopened) {
    const std::string request = "POST /pc/event HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Held {
        int fd;
        size_t source;
        size_t sent;
    };
    std::vector<Held> held;
    for (size_t s = 0; s < sources.size(); ++s) {
        for (size_t i = 0; i < perSource; ++i)
            held.push_back({enqx::bench::ConnectFrom(port, sources[s], false), s, 0});
    }
    auto nextByte = Clock::now();
    while (!stop) {
        std::vector<pollfd> polled;
        for (const Held& h : held)
            polled.push_back({h.fd, POLLIN, 0});
        ::poll(polled.data(), polled.size(), 50);
        for (size_t i = 0; i < held.size(); ++i) {
            char sink[512];
            if (held[i].fd >= 0 && polled[i].revents == 0)
                continue;
            if (held[i].fd >= 0 && ::recv(held[i].fd, sink, sizeof sink, MSG_DONTWAIT) > 0)
                continue;
            if (held[i].fd >= 0)
                ::close(held[i].fd);
            held[i] = {enqx::bench::ConnectFrom(port, sources[held[i].source], false),
                       held[i].source, 0};
            ++reopened;
        }
        if (trickle && Clock::now() >= nextByte) {
            nextByte += std::chrono::seconds(1);
            for (Held& h : held) {
                if (h.fd >= 0 && ::send(h.fd, request.data() + h.sent % request.size(), 1,
                                        MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++h.sent;
            }
        }
    }
    for (const Held& h : held) {
        if (h.fd >= 0)
            ::close(h.fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    std::ifstream in(args["--settings"]);
    std::stringstream text;
    text << in.rdbuf();
    const auto settings = enqx::ParseReportSettings(text.str());
    const std::string attack = args.count("--attack") ? args["--attack"] : "none";
    if (!settings || args["--port"].empty() ||
        (attack != "none" && attack != "replay" && attack != "forge" && attack != "hold" &&
         attack != "trickle")) {
        std::cerr << "usage: bench_stats_abuse --settings REPORT_INI --port P --attack"
                     " none|replay|forge|hold|trickle [--seconds S] [--rate R] [--sources N]\n";
        return 2;
    }
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const uint16_t port = static_cast<uint16_t>(std::stoi(args["--port"]));
    const int seconds = args.count("--seconds") ? std::stoi(args["--seconds"]) : 20;
    const int rate = args.count("--rate") ? std::stoi(args["--rate"]) : 50;
    std::vector<std::string> realSources = {"127.0.0.1"};
    const int sourceCount = args.count("--sources") ? std::stoi(args["--sources"]) : 1;
    for (int i = 1; i < sourceCount; ++i)
        realSources.push_back("127.0.3." + std::to_string(i));

    std::atomic<bool> stop{false};
    std::atomic<size_t> abusive{0};  // the abuser's requests or connections made
    std::map<int, size_t> abuserStatuses;
    std::mutex lock;
    std::vector<std::thread> abusers;
    if (attack == "replay" || attack == "forge") {
        const std::string captured = Request(*settings, "CAPTURED", "Install", 0);
        for (int t = 0; t < 8; ++t) {
            abusers.emplace_back([&, captured, t] {
                std::map<int, size_t> mine;
                for (size_t i = 0; !stop; ++i) {
                    const std::string request =
                        attack == "replay"
                            ? captured
                            : Request(*settings, "FORGED" + std::to_string(t * 1000000000 + i),
                                      "Install", i);
                    ++mine[enqx::bench::SendReport(port, "127.0.0.2", request)];
                    ++abusive;
                }
                std::lock_guard guard(lock);
                for (const auto& [status, count] : mine)
                    abuserStatuses[status] += count;
            });
        }
    } else if (attack == "hold") {
        abusers.emplace_back(
            [&] { HoldConnections(port, {"127.0.0.1"}, 40, false, stop, abusive); });
    } else if (attack == "trickle") {
        std::vector<std::string> sources;
        for (int i = 1; i <= 40; ++i)
            sources.push_back("127.0.2." + std::to_string(i));
        abusers.emplace_back(
            [&, sources] { HoldConnections(port, sources, 30, true, stop, abusive); });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the attack under way

    // Real reports: device i sends its five events in turn; report k is due at k / rate s.
    static const char* const kEvents[] = {"LaunchDler", "Install", "Downloaded", "Ready2Play",
                                          "Play"};
    const size_t total = static_cast<size_t>(seconds) * static_cast<size_t>(rate);
    std::atomic<size_t> next{0};
    std::map<int, size_t> statuses;
    std::vector<double> answerMs;
    const auto start = Clock::now();
    std::vector<std::thread> installers;
    for (int c = 0; c < 8; ++c) {
        installers.emplace_back([&] {
            std::map<int, size_t> mine;
            std::vector<double> times;
            for (size_t k; (k = next++) < total;) {
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(k * 1000000 / static_cast<size_t>(rate)));
                char device[40];
                std::snprintf(device, sizeof device, "REAL%028zu", k / 5);
                const std::string request = Request(*settings, device, kEvents[k % 5], k);
                const auto sent = Clock::now();
                ++mine[enqx::bench::SendReport(port, realSources[k % realSources.size()], request)];
                times.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
            std::lock_guard guard(lock);
            for (const auto& [status, count] : mine)
                statuses[status] += count;
            answerMs.insert(answerMs.end(), times.begin(), times.end());
        });
    }
    for (std::thread& installer : installers)
        installer.join();
    stop = true;
    for (std::thread& abuser : abusers)
        abuser.join();

    std::sort(answerMs.begin(), answerMs.end());
    const auto rank = [&](double p) {
        return answerMs.empty() ? 0.0
                                : answerMs[std::min(answerMs.size() - 1,
                                                    static_cast<size_t>(p * answerMs.size()))];
    };
    std::printf("%-8s real: %zu of %zu accepted (%.2f%%);", attack.c_str(), statuses[200], total,
                100.0 * static_cast<double>(statuses[200]) / static_cast<double>(total));
    for (const auto& [status, count] : statuses) {
        if (status != 200)
            std::printf(" %d: %zu", status, count);
    }
    std::printf(" answer p50 %.1f ms, p99 %.1f ms, max %.1f ms; abuser: %zu %s", rank(0.5),
                rank(0.99), answerMs.empty() ? 0.0 : answerMs.back(), abusive.load(),
                attack == "hold" || attack == "trickle" ? "connections" : "requests");
    for (const auto& [status, count] : abuserStatuses)
        std::printf(" %d: %zu", status, count);
    std::printf("\n");
    return 0;
}
