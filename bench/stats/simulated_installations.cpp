/*
 * Generates, from one seeded Mersenne Twister, the JSON report bodies that simulated installers
 * send, walking each device through a randomized install funnel. Device builds each body from its
 * fixed base fields and a running clock. Install drives one device through the steps, drawing
 * every random choice from the shared generator. SimulateInstallations runs the devices one after
 * another and tallies how far each got and how many errors it reported. All devices draw from one
 * generator in order, so adding or reordering a single Pick call changes every later device for
 * the same seed.
 */
#include "simulated_installations.h"

#include <json/value.h>

#include <cstdio>
#include <map>
#include <random>

#include "report/compact_json.h"

namespace enqx::bench {
namespace {

using Figures = std::map<std::string, std::string>;

class Device {
  public:
    Device(size_t index, std::mt19937& random) : random_(random) {
        char id[40];
        // Zero-pads the index to 29 digits, so every id is 32 characters: index 7 gives SIM, then
        // 28 zeros, then 7.
        std::snprintf(id, sizeof id, "SIM%029zu", index);
        id_ = id;
        // Repeated entries weight the draw, so official and Windows_10 each come up half the time.
        static const char* const kChannels[] = {"official", "official", "steam", "partner"};
        static const char* const kSystems[] = {"Windows_10", "Windows_10", "Windows_7",
                                               "Linux_6_1"};
        base_ = {{"channelid", kChannels[Pick(4)]},
                 {"version", Pick(3) ? "1.4.3" : "1.4.2"},
                 {"os", kSystems[Pick(4)]}};
        speed_ = std::to_string(300 + Pick(3000)) + "KB/S";
    }

    // n must be at least 1; each call advances the shared generator.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    // Chance(10) is true for draws 0 to 9 out of 0..99, ten times in a hundred.
    bool Chance(int percent) { return Pick(100) < static_cast<size_t>(percent); }

    void Send(const char* event, Figures figures = {}, bool withBase = true) {
        Json::Value root(Json::objectValue);
        root["DeviceID"] = id_;
        Json::Value& values = root["EventValue"] = Json::Value(Json::objectValue);
        if (withBase) {
            for (const auto& [key, value] : base_)
                values[key] = value;
        }
        // insert keeps any key the caller already gave; figures are written after the base, so a
        // figure replaces a base field of the same name.
        figures.insert({{"downloaded", downloaded_}, {"time", Clock()}});
        for (const auto& [key, value] : figures)
            values[key] = value;
        root["eventID"] = event;
        bodies_.push_back(CompactJson(root) + "\n");
        ++sent_;
    }

    // The installer's timer: seconds since the run began, as "HH:MM:SS".
    std::string Clock() {
        char text[16];
        // Each earlier report adds 37 s, wrapping at one day: with sent_ at 3 this gives 111 s,
        // "00:01:51".
        const unsigned s = static_cast<unsigned>(sent_ * 37 % 86400);
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
        return text;
    }

    std::vector<std::string> bodies_;
    std::string downloaded_ = "0%";
    std::string speed_;
    uint64_t errors_ = 0;

  private:
    std::mt19937& random_;
    std::string id_;
    Figures base_;
    size_t sent_ = 0;
};

// One installation; returns the furthest funnel step reached (0 launch .. 4 Play).
int Install(Device& d) {
    d.Send("LaunchDler", {{"version", "0"}, {"averagespeed", "0KB/S"}}, false);
    if (d.Chance(10))
        return 0;
    d.Send("Install");
    static const char* const kMirrorCodes[] = {"11", "13", "12"};
    size_t mirror = d.Pick(3);
    // Each error report also bumps errors_, which SimulateInstallations adds to the total.
    const auto error = [&](const char* type, bool namesMirror) {
        Figures figures = {{"errortype", type}};
        if (namesMirror)
            figures["CDN"] = std::to_string(mirror + 1);
        d.Send("Error", figures);
        ++d.errors_;
    };
    if (d.Chance(3)) {  // every mirror down: no release version
        for (const char* code : {"11", "13", "12", "24"})
            error(code, false);
        return 1;
    }
    const bool namesMirror = d.Chance(80);  // older installers name none
    for (int percent : {1, 5, 10, 30, 50, 80, 100}) {
        d.downloaded_ = std::to_string(percent) + "%";
        if (percent == 30 && d.Chance(20)) {
            d.Send("Pause");
            d.Send("Continue");
        }
        // The failure names the mirror in use by its code (mirror 2 gives "12"), then code 23; the
        // Downloaded report at 50% already names the next mirror.
        if (percent == 50 && d.Chance(8)) {  // the download failed: restart on the next mirror
            error(kMirrorCodes[mirror], namesMirror);
            error("23", namesMirror);
            mirror = (mirror + 1) % 3;
        }
        d.Send("Downloaded", {{"CDN", std::to_string(mirror + 1)}, {"averagespeed", d.speed_}});
    }
    if (d.Chance(5))
        return 2;       // left once the download was complete
    if (d.Chance(8)) {  // a damaged data file, fetched again
        error("22", namesMirror);
        error("32", namesMirror);
    }
    for (const char* percent : {"5%", "30%", "100%"})
        d.Send("Decompress", {{"enqxextracted", percent}});
    if (d.Chance(2)) {
        error("41", false);
        return 2;
    }
    d.Send("Md5Check", {{"enqxextracted", "100%"}});
    d.Send("Ready2Play", {{"enqxextracted", "100%"}});
    if (d.Chance(15)) {
        d.Send("Quit");
        return 3;
    }
    d.Send("Play", {{"enqxextracted", "100%"}});
    return 4;
}

}  // namespace

SimulatedInstallations SimulateInstallations(size_t count, uint32_t seed) {
    SimulatedInstallations result;
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; ++i) {
        Device device(i, random);
        const int furthest = Install(device);
        // reached is cumulative: a device whose furthest step is 2 is counted at launch, Install
        // and download.
        for (int step = 0; step <= furthest; ++step)
            ++result.reached[static_cast<size_t>(step)];
        result.errors += device.errors_;
        result.devices.push_back(std::move(device.bodies_));
    }
    return result;
}

}  // namespace enqx::bench
