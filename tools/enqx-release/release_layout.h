// What `enqx-release build` reads and writes.
//
// Input, GAME_DIR:
//   package/   every file and folder in it goes into the package "enqx.7z", paths kept; the
//              installer extracts it into the install folder
//   data/      the data files, among them "k5.rpk" and "data.rpk"; the installer downloads each
//              one straight into the install folder by its name. Subfolders only group files in
//              the check list's directory tree, so names must be unique across data/.
// Output, OUT_DIR (the mirror tree, served as it is under each mirror's base URL):
//   version.dat                  the version, followed by CR LF
//   V/checkdownloadlist.dat      the check list of version V
//   N/enqx.7z, N/<data file>...  the release's files in server folder N (--folder, default 1)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace enqx::release {

inline constexpr const char* kPackageName = "enqx.7z";
inline constexpr const char* kVersionFileName = "version.dat";
// The data files the installer verifies; a release without them never installs.
inline constexpr const char* kVerifiedDataFiles[] = {"k5.rpk", "data.rpk"};

// A version or a data file's name: it becomes a component of a URL path and of a path on the
// mirror, and a bracketed check-list value, so it is held to letters, digits, ".", "_" and "-",
// not starting with "." and at most 200 characters.
bool IsPlainName(std::string_view name);

struct PackageItem {
    std::string path;    // below package/, "/"-separated
    std::string source;  // the file or folder on disk
    bool folder = false;
};

struct DataFile {
    std::vector<std::string> folders;  // below data/
    std::string name;
    std::string source;
};

struct GameDir {
    std::vector<PackageItem> package;  // sorted, every folder before what it holds
    std::vector<DataFile> data;        // sorted by folders, then name
};

// Reads GAME_DIR's layout. False, with the reason in `error`, when package/ or data/ is missing,
// when either holds something other than files and folders (links, devices...), when a data
// name is not plain, appears twice or is reserved ("enqx.7z", "checkdownloadlist.dat"), when a
// verified data file is missing, or when a top-level item of package/ has a data file's name
// (both would land at the same path of the install folder).
bool ScanGameDir(const std::string& gameDir, GameDir& game, std::string& error);

}  // namespace enqx::release
