/*
 * Turns the tool's command line into an InstallOptions value and holds the usage text printed with
 * any argument error and for --help. ParseInstallOptions walks the arguments once, left to right,
 * and takes a value after each option that needs one. Sizes and rates go through ParseRate, counts
 * through ParseCount and the unpack ratio through ParseUnpackRatio. Every failure returns nothing
 * with `problem` set to a one-line reason, and main prints that reason followed by kInstallUsage.
 */
#include "options.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "installer/staging_bound.h"

namespace enqx::tool {

// The exit statuses listed at the end are the ones main returns through kExitFinished to
// kExitGameNotStarted. The defaults quoted here (8 connections, 4M) match the initialisers of
// InstallOptions, so a change to one needs the other.
const char* const kInstallUsage =
    "usage: enqx-install [--server-config FILE] [--max-restarts N] [--limit-rate RATE] [--play]\n"
    "                    [--connections N] [--segment-from SIZE] [--runner PATH] [--reinstall]\n"
    "                    [--max-unpack-ratio N] [--verbose] INSTALL_DIR\n"
    "\n"
    "Installs the game into INSTALL_DIR the way the installer window does: learns the release\n"
    "from the mirrors, downloads and verifies the package and the data files, extracts the\n"
    "package, writes the desktop shortcut and reports its events. Running it accepts the\n"
    "licence agreement. The status lines are printed as they change (one updating line on a\n"
    "terminal, plain lines otherwise).\n"
    "\n"
    "  --server-config FILE  the mirrors from FILE (the [config] file of the build profile's\n"
    "                        format) instead of the build profile's\n"
    "  --max-restarts N      give up after N failed runs were started again (default: never)\n"
    "  --limit-rate RATE     cap the download speed of the whole installation, in bytes per\n"
    "                        second with an optional K, M or G suffix (2M = 2 MiB/s)\n"
    "  --connections N       fetch a large file over at most N connections at once, spread over\n"
    "                        the mirrors that answer (default 8; 1: one connection per file)\n"
    "  --segment-from SIZE   files of at least SIZE bytes (K, M or G suffix) go over several\n"
    "                        connections (default 4M)\n"
    "  --play                start the game's launcher once the installation has finished; a\n"
    "                        Windows launcher runs through Wine in the game's own prefix\n"
    "                        ($XDG_DATA_HOME/enqx/prefixes/vantora-online, made on first use)\n"
    "  --runner PATH         run a Windows launcher with this Wine or Proton build (its folder,\n"
    "                        or its wine program or proton script) instead of the one named by\n"
    "                        runner= in [game] of $XDG_CONFIG_HOME/enqx/settings.ini, or wine\n"
    "                        on PATH\n"
    "  --reinstall           take the mirrors' signed release even when it is older than the\n"
    "                        one INSTALL_DIR holds (otherwise an older one is refused and the\n"
    "                        next mirror asked), and remember it as the folder's release\n"
    "  --max-unpack-ratio N  unpack the package while it downloads, before it has verified,\n"
    "                        only while it declares at most N times its packed size unpacked\n"
    "                        (default: max-unpack-ratio= in [download] of settings.ini, else\n"
    "                        100); a package without signed block digests that declares more\n"
    "                        is unpacked once it has verified\n"
    "  --verbose             also the download engine's, the extraction's and the shortcut's own\n"
    "                        lines (every file extracted) and the launcher's output, on standard\n"
    "                        error\n"
    "\n"
    "Questions the window would ask are answered and printed: a message that only informs is\n"
    "acknowledged; \"open the download page?\" (no mirror answered) is answered no, and pages\n"
    "the window would open are printed instead.\n"
    "\n"
    "Ctrl-C pauses: the partial files and the progress record stay, and the next run with the\n"
    "same INSTALL_DIR continues where this one stopped.\n"
    "\n"
    "Exit status: 0 finished (and the launcher started with --play), 1 the release could not be\n"
    "learnt, there is not enough space, the folder cannot be used (the message says why; also\n"
    "when another installation is running into it: this one exits, it does not wait), the same\n"
    "local failure repeated, or the arguments or FILE are unusable, 2 interrupted, 3 the\n"
    "restarts given by --max-restarts are used up, 4 the game could not be started (--play: no\n"
    "runner for the Windows launcher, or it failed at once; the message says which and how to\n"
    "mend it).\n";

// from_chars reads the leading digits and takes no sign or leading space. Anything left over must
// be exactly one suffix letter. So "2M" gives 2 << 20 = 2097152 and "500k" gives 512000, while
// "2MB", "M" and " 2M" give nothing. Zero is accepted.
std::optional<uint64_t> ParseRate(const std::string& text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || rest == text.data())
        return std::nullopt;
    unsigned shift = 0;
    if (rest != end) {
        if (rest + 1 != end)
            return std::nullopt;
        // toupper is given the byte as unsigned char, so the suffix is accepted in either case.
        switch (std::toupper(static_cast<unsigned char>(*rest))) {
            case 'K':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
            default:
                return std::nullopt;
        }
    }
    // The shift would drop high bits, so a value that cannot fit is refused before shifting. With
    // G the limit is UINT64_MAX >> 30 = 17179869183, so "17179869184G" gives nothing.
    if (value > (UINT64_MAX >> shift))
        return std::nullopt;
    return value << shift;
}

namespace {

// Accepts a non-negative int made of digits only. Text after the digits, an empty string, or a
// number beyond int's range (which from_chars reports as out of range) gives nothing. Narrower
// ranges, such as 1 to 64, are checked by the callers.
std::optional<int> ParseCount(const char* text) {
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    if (error != std::errc() || rest != end || rest == text || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

// Options may come in any order, before or after INSTALL_DIR, and a repeated option keeps its last
// value. Parsing stops at the first unusable argument, so the arguments after it are never looked
// at.
std::optional<InstallOptions> ParseInstallOptions(int argc, char** argv, std::string& problem) {
    InstallOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the next argument by advancing i, so a value is never read again as an option or
        // as INSTALL_DIR. At the end of the list it sets `problem` and returns null, which is why
        // the branches below set their own message only when the text is non-null.
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                problem = argument + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        // --help does not end parsing: an unknown option or a bad value after it still fails. It
        // does lift the INSTALL_DIR requirement checked after the loop.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--play") {
            options.play = true;
        } else if (argument == "--reinstall") {
            options.reinstall = true;
        } else if (argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "--server-config") {
            const char* file = value();
            if (!file)
                return std::nullopt;
            options.serverConfigFile = file;
        } else if (argument == "--runner") {
            const char* runner = value();
            if (!runner)
                return std::nullopt;
            // An empty value would leave runner empty, which means the player's setting, so it is
            // refused here instead of being silently ignored.
            if (!*runner) {
                problem = "--runner needs the path of a Wine or Proton build";
                return std::nullopt;
            }
            options.runner = runner;
        } else if (argument == "--max-restarts") {
            const char* text = value();
            // A missing value and a malformed one both end up in the null branch below; only the
            // malformed one gets a new message, and 0 stays accepted as restart without limit.
            const std::optional<int> count = text ? ParseCount(text) : std::nullopt;
            if (!count) {
                if (text)
                    problem =
                        "--max-restarts takes a whole number, not \"" + std::string(text) + "\"";
                return std::nullopt;
            }
            options.maxRestarts = *count;
        } else if (argument == "--max-unpack-ratio") {
            const char* text = value();
            const std::optional<uint64_t> ratio = text ? ParseUnpackRatio(text) : std::nullopt;
            if (!ratio) {
                if (text)
                    problem = "--max-unpack-ratio takes a whole number from 1 on, not \"" +
                              std::string(text) + "\"";
                return std::nullopt;
            }
            options.maxUnpackRatio = *ratio;
        } else if (argument == "--limit-rate") {
            const char* text = value();
            const std::optional<uint64_t> rate = text ? ParseRate(text) : std::nullopt;
            if (!rate) {
                if (text)
                    problem = "--limit-rate takes bytes per second like 2M or 500K, not \"" +
                              std::string(text) + "\"";
                return std::nullopt;
            }
            options.limitRate = *rate;
        } else if (argument == "--connections") {
            const char* text = value();
            const std::optional<int> count = text ? ParseCount(text) : std::nullopt;
            // ParseCount already refuses negatives; 0 and anything above 64, such as "65", are
            // refused here.
            if (!count || *count < 1 || *count > 64) {
                if (text)
                    problem = "--connections takes a number from 1 to 64, not \"" +
                              std::string(text) + "\"";
                return std::nullopt;
            }
            options.connections = *count;
        } else if (argument == "--segment-from") {
            const char* text = value();
            // Uses the same parser as --limit-rate, so "16M" is 16777216 bytes and 0 is accepted.
            const std::optional<uint64_t> size = text ? ParseRate(text) : std::nullopt;
            if (!size) {
                if (text)
                    problem = "--segment-from takes a size like 16M or 500K, not \"" +
                              std::string(text) + "\"";
                return std::nullopt;
            }
            options.segmentFrom = *size;
        } else if (argument.size() > 1 && argument[0] == '-') {
            problem = "unknown option " + argument;
            return std::nullopt;
        } else if (options.installFolder.empty()) {
            options.installFolder = argument;
        } else {
            problem = "one INSTALL_DIR only";
            return std::nullopt;
        }
    }
    // This check comes after the loop, so INSTALL_DIR may appear anywhere among the options.
    if (!options.help && options.installFolder.empty()) {
        problem = "INSTALL_DIR is missing";
        return std::nullopt;
    }
    return options;
}

}  // namespace enqx::tool
