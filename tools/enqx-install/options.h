// The command line of enqx-install.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace enqx::tool {

struct InstallOptions {
    std::string installFolder;
    std::string serverConfigFile;     // empty: the build profile's mirrors
    int maxRestarts = 0;              // 0: restart without limit
    uint64_t limitRate = 0;           // bytes per second, 0: none
    int connections = 8;              // most connections per large file; 1: one per file
    uint64_t segmentFrom = 4u << 20;  // files from this size on go over several connections
    // Unpacked size that may be unpacked ahead of verification, as a multiple of the packed
    // size; nothing: the player's setting, else the default.
    std::optional<uint64_t> maxUnpackRatio;
    bool play = false;
    bool reinstall = false;  // an older signed release than the folder's is taken too
    std::string runner;      // empty: the player's setting, else wine on PATH
    bool verbose = false;    // the engine's and the extraction's own console lines on stderr
    bool help = false;
};

// Parses the arguments after the program name; nothing (and `problem` says why) when they are
// not usable.
std::optional<InstallOptions> ParseInstallOptions(int argc, char** argv, std::string& problem);

// "2M", "500k", "1048576": bytes per second with an optional binary K, M or G suffix.
std::optional<uint64_t> ParseRate(const std::string& text);

extern const char* const kInstallUsage;

}  // namespace enqx::tool
