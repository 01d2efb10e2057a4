#include "installer/free_space.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/text.h"

namespace enqx {
namespace {

// The path itself when it exists, else its nearest existing parent; "." for a relative path none
// of whose parents exist.
std::string ExistingFolderOf(std::string path) {
    while (!path.empty()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            return path;
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            break;
        path.erase(slash == 0 ? 1 : slash);
        if (path == "/")
            return path;
    }
    return ".";
}

}  // namespace

std::vector<FixedVolume> SystemVolumes::List() const {
    return ListFixedVolumes();
}

std::optional<uint64_t> SystemVolumes::FreeBytes(const std::string& path) const {
    return FreeSpaceBytes(path);
}

std::optional<uint64_t> FreeSpaceGB(const VolumeSource& volumes, const std::string& path) {
    const std::string folder = ExistingFolderOf(path);
    std::optional<uint64_t> bytes = volumes.FreeBytes(folder);
    if (!bytes)
        bytes = volumes.FreeBytes(folder);
    if (!bytes)
        return std::nullopt;
    return *bytes >> 30;
}

std::string FindRoomiestDrive(const VolumeSource& volumes) {
    std::string roomiest;
    uint32_t mostGB = 0;
    for (const FixedVolume& volume : volumes.List()) {
        const std::optional<uint64_t> bytes = volumes.FreeBytes(volume.root);
        if (!bytes)
            continue;
        const uint32_t gigabytes = static_cast<uint32_t>(*bytes >> 30);
        if (gigabytes > mostGB) {
            mostGB = gigabytes;
            roomiest = volume.root;
        }
    }
    if (!roomiest.empty() && roomiest.back() != '/')
        roomiest += '/';
    return roomiest;
}

std::string DefaultInstallFolder(const VolumeSource& volumes, const std::u16string& downPath) {
    std::string name = Utf16ToUtf8(downPath);
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    // Without a listed volume (a root file system missing from the mount table, as in a chroot
    // or some containers) the folder is still absolute: on the home folder's volume, which the
    // player can write.
    std::string root = FindRoomiestDrive(volumes);
    if (root.empty()) {
        root = HomeFolder();
        if (root.back() != '/')
            root += '/';
    }
    return root + "Games/Quennel/" + name;
}

}  // namespace enqx
