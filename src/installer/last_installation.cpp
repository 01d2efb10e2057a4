/*
 * Reads, writes and removes a small text file in the state folder: the line "[installation]", then
 * "folder=" and "progress=" lines. Reading rejects the whole file on a wrong first line, an
 * overlong line or a bad progress value, and it skips unknown lines; a repeated key overwrites the
 * earlier one. Saving writes the whole file atomically.
 */
#include "installer/last_installation.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/text.h"

namespace enqx {
namespace {

constexpr const char* kFileName = "installation.ini";
constexpr const char* kSection = "[installation]";
// A path longer than any folder a player picks is not this program's file.
constexpr size_t kMaxLineBytes = 4096;

}  // namespace

std::optional<LastInstallation> ReadLastInstallation(const std::string& stateFolder) {
    // `stateFolder` is joined without a separator, so it must end with "/".
    std::ifstream file(stateFolder + kFileName, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string line;
    if (!std::getline(file, line) || line != kSection)
        return std::nullopt;
    LastInstallation last;
    bool hasFolder = false;
    while (std::getline(file, line)) {
        if (line.size() > kMaxLineBytes)
            return std::nullopt;
        // `rfind` at position 0 is a prefix test, and `substr(7)` drops "folder=". An empty folder
        // clears `hasFolder`, so a file with only "folder=" reads as nothing.
        if (line.rfind("folder=", 0) == 0) {
            last.folder = Utf8ToUtf16(line.substr(7));
            hasFolder = !last.folder.empty();
        } else if (line.rfind("progress=", 0) == 0) {
            char* end = nullptr;
            const long value = std::strtol(line.c_str() + 9, &end, 10);
            // "progress=42" passes. "progress=" fails because nothing was parsed, "progress=4x"
            // fails on the trailing character, and -1 or 101 fail on the range.
            if (end == line.c_str() + 9 || *end != '\0' || value < 0 || value > 100)
                return std::nullopt;
            last.progress = static_cast<int32_t>(value);
        }
    }
    if (!hasFolder)
        return std::nullopt;
    return last;
}

bool SaveLastInstallation(const std::string& stateFolder, const LastInstallation& last) {
    // One line per value: a folder whose name holds a line break is not remembered.
    if (stateFolder.empty() || last.folder.find(u'\n') != std::u16string::npos)
        return false;
    std::ostringstream text;
    text << kSection << "\nfolder=" << Utf16ToUtf8(last.folder) << "\nprogress=" << last.progress
         << "\n";
    // Mode 0600 leaves the file readable and writable by its owner only.
    return WriteFileAtomically(stateFolder + kFileName, text.str(), 0600);
}

void ForgetLastInstallation(const std::string& stateFolder) {
    // The result of unlink is ignored, so a file that is already gone is not an error.
    if (!stateFolder.empty())
        ::unlink((stateFolder + kFileName).c_str());
}

}  // namespace enqx
