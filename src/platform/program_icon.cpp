/*
 * Copies a Windows program's icon pictures into the hicolor theme. In a scratch folder, wrestool
 * extracts the icon groups into one subfolder and icotool turns the first group by sorted name
 * into PNG pictures in another. The pictures are sorted by the size and depth in their names, and
 * the deepest for each theme size is written. Files of this name for theme sizes not written this
 * time are then removed.
 */
#include "platform/program_icon.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/files.h"
#include "platform/scratch_folder.h"
#include "platform/spawn.h"

namespace enqx {

namespace fs = std::filesystem;

namespace {

// A larger picture is not an icon; it is left out rather than copied.
constexpr uintmax_t kLargestPicture = 4 * 1024 * 1024;

// The files in `folder` whose names end in `suffix`, sorted by name.
std::vector<fs::path> FilesEndingIn(const std::string& folder, const std::string& suffix) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The name must be longer than the suffix, so a file named just ".ico" is left out; a
        // folder that cannot be read yields no files, since the error code makes the loop empty.
        if (entry.is_regular_file(error) && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The size and colour depth icotool writes into each picture's name, "..._<W>x<H>x<BPP>.png";
// nothing unless the picture is square.
struct PictureSize {
    int size = 0;
    int depth = 0;
};
std::optional<PictureSize> SizeOfPictureName(const std::string& name) {
    const size_t underscore = name.rfind('_');
    if (underscore == std::string::npos)
        return std::nullopt;
    int width = 0;
    int height = 0;
    int depth = 0;
    char x1 = 0;
    char x2 = 0;
    // For "app_48x48x32.png" the text after the last underscore reads as 48, 'x', 48, 'x', 32, and
    // reading stops at ".png"; a non-square or malformed name gives nothing.
    std::istringstream in(name.substr(underscore + 1));
    if (!(in >> width >> x1 >> height >> x2 >> depth) || x1 != 'x' || x2 != 'x' ||
        width != height || width <= 0)
        return std::nullopt;
    return PictureSize{width, depth};
}

std::optional<std::string> ReadPicture(const fs::path& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error || size == 0 || size > kLargestPicture)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // Streaming the buffer sets failbit when no byte is copied, which covers a file that could not
    // be opened.
    if (!(bytes << in.rdbuf()))
        return std::nullopt;
    return bytes.str();
}

// Runs an icoutils tool found on PATH with its output and its complaints dropped (a program
// without an icon is no error here); false when it could not be run or took longer than `limit`.
bool RunQuietly(const std::string& tool, std::vector<std::string> args,
                std::chrono::milliseconds limit) {
    // The tool's exit status is not looked at: a run that ends with any status counts as run, and
    // only a failed start or the time limit gives false.
    return RunToEnd({tool, std::move(args), {}, "", SpawnOutput::Discarded, true}, limit)
        .has_value();
}

std::string ThemeFile(const std::string& dataHome, int size, const std::string& iconName) {
    const std::string edge = std::to_string(size);
    return dataHome + "/icons/hicolor/" + edge + "x" + edge + "/apps/" + iconName + ".png";
}

}  // namespace

const std::vector<int>& ThemeIconSizes() {
    static const std::vector<int> sizes{16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};
    return sizes;
}

std::vector<int> InstallProgramIcon(const std::string& program, const std::string& dataHome,
                                    const std::string& iconName, std::string& why,
                                    std::chrono::milliseconds toolLimit) {
    const ScratchFolder scratch("enqx-icon-");
    if (scratch.path().empty()) {
        why = "no scratch folder for the icon";
        return {};
    }
    const std::string groups = scratch.path() + "/groups";
    const std::string pictures = scratch.path() + "/pictures";
    std::error_code error;
    fs::create_directory(groups, error);
    fs::create_directory(pictures, error);
    if (!RunQuietly("wrestool", {"--extract", "--type=14", "--output=" + groups, program},
                    toolLimit)) {
        why = "wrestool (icoutils) could not be run";
        return {};
    }
    const std::vector<fs::path> icons = FilesEndingIn(groups, ".ico");
    if (icons.empty()) {
        why = "the program has no icon";
        return {};
    }
    if (!RunQuietly("icotool", {"--extract", "--output=" + pictures, icons.front().string()},
                    toolLimit)) {
        why = "icotool (icoutils) could not be run";
        return {};
    }
    // The deepest colours of each theme size.
    std::map<int, std::pair<int, fs::path>, std::greater<>> chosen;
    const std::vector<int>& themeSizes = ThemeIconSizes();
    for (const fs::path& picture : FilesEndingIn(pictures, ".png")) {
        const std::optional<PictureSize> size = SizeOfPictureName(picture.filename().string());
        if (!size ||
            std::find(themeSizes.begin(), themeSizes.end(), size->size) == themeSizes.end())
            continue;
        auto [place, added] = chosen.try_emplace(size->size, size->depth, picture);
        // A later picture of the same size replaces the kept one only with a strictly greater
        // depth, so among equal depths the first by name stays.
        if (!added && size->depth > place->second.first)
            place->second = {size->depth, picture};
    }
    std::vector<int> written;
    // `chosen` is ordered with std::greater, so the sizes are written, and returned, largest
    // first.
    for (const auto& [size, picture] : chosen) {
        const std::optional<std::string> bytes = ReadPicture(picture.second);
        const std::string file = ThemeFile(dataHome, size, iconName);
        // A size whose picture cannot be read, whose folder cannot be made or whose file cannot be
        // written is skipped, and the other sizes still go in.
        if (bytes && MakeDirectoryPath(file) && WriteFileAtomically(file, *bytes))
            written.push_back(size);
    }
    if (written.empty()) {
        why = chosen.empty() ? "the program's icon has no picture of a usual size"
                             : "the icon pictures cannot be written under " + dataHome;
        return {};
    }
    // Only after at least one size went in are the other theme sizes' files of this name removed,
    // so a call that writes nothing leaves an earlier icon in place.
    for (int size : themeSizes) {
        if (std::find(written.begin(), written.end(), size) == written.end())
            fs::remove(ThemeFile(dataHome, size, iconName), error);
    }
    return written;
}

}  // namespace enqx
