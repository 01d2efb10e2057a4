#include "error_type_names.h"

#include <array>
#include <utility>

namespace enqx {
namespace {

// The codes the installer records. "11", "13" and "12" name the mirror a run used (first, second,
// third): written when it gave no release version, and when a download from it failed. The
// second record of a failed hash ("31", "32", "37") is written once the restart has begun.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kNames = {{
    {"0", "no error type sent"},
    {"11", "mirror 1 failed (no version, or a download)"},
    {"13", "mirror 2 failed (no version, or a download)"},
    {"12", "mirror 3 failed (no version, or a download)"},
    {"21", "k5.rpk damaged (hash check)"},
    {"22", "data.rpk damaged (hash check)"},
    {"23", "package download failed"},
    {"24", "no mirror gave the release version"},
    {"25", "no mirror gave a usable check list"},
    {"26", "a mirror's release not signed by the publisher"},
    {"27", "another data file damaged (hash check)"},
    {"31", "k5.rpk damaged, after the restart"},
    {"32", "data.rpk damaged, after the restart"},
    {"33", "package enqx.7z damaged (hash check)"},
    {"37", "another data file damaged, after the restart"},
    {"41", "package could not be unpacked"},
    {"51", "game launcher missing"},
    {"52", "game launcher failed to start"},
    {"53", "no Wine found to start the game"},
    {"54", "the chosen Wine or Proton unusable"},
    {"55", "the game's Wine prefix could not be made"},
    {"56", "Wine failed to start the game"},
    {"", "error type left empty"},
}};

}  // namespace

std::string ErrorTypeName(std::string_view code) {
    for (const auto& [known, name] : kNames) {
        if (known == code)
            return std::string(name);
    }
    return "unknown error type";
}

}  // namespace enqx
