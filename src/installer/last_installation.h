// The installation the player last started and has not finished, remembered in the player's own
// state folder ("installation.ini"), so that the next start of the program offers Continue in
// that folder with the bar where it was, as game launchers do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace enqx {

struct LastInstallation {
    std::u16string folder;  // the normalised install folder, with its trailing "/"
    int32_t progress = 0;   // the download percentage last shown, 0..100
};

// The remembered installation in `stateFolder` (with its trailing "/"); nothing when there is
// none or the file is not one this program wrote.
std::optional<LastInstallation> ReadLastInstallation(const std::string& stateFolder);
// Remembers `last`, replacing the file whole. False when it could not be written.
bool SaveLastInstallation(const std::string& stateFolder, const LastInstallation& last);
// The installation finished: nothing is remembered any more.
void ForgetLastInstallation(const std::string& stateFolder);

}  // namespace enqx
