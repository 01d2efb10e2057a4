/*
 * Wraps POSIX calls for the platform layer: existence and type checks, folder creation, atomic
 * file replacement, and opens that refuse to write through links or foreign files in shared
 * folders. WriteFileAtomically creates its temporary file with O_EXCL and O_NOFOLLOW.
 * OpenOwnFileForWriting checks what it opened before truncating it, and otherwise removes the name
 * and recreates it exclusively. The volume listing reads the mount table and maps the home's
 * volume to the home folder.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace enqx {

bool IsFolder(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutTrailingSlashes(std::string path) {
    // The size > 1 test keeps a lone "/", so "//" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

namespace {

// True when the folder is there afterwards: a file of that name, or a folder that could not be
// made, is a failure. A folder made by someone else meanwhile (EEXIST) counts as made.
bool IsFolderOrCreated(const std::string& folder) {
    // An empty name, the folder part of "/name", is the root and counts as present.
    if (folder.empty() || IsFolder(folder))
        return true;
    // A plain file of that name also gives EEXIST, so IsFolder makes the final decision.
    return ::mkdir(folder.c_str(), 0755) == 0 || (errno == EEXIST && IsFolder(folder));
}

dev_t DeviceOf(const std::string& path) {
    struct stat st {};
    // A result of 0 means failure; ListFixedVolumes then treats the home's device as unknown.
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME falls back to "/" just as an unset one does.
    return home && *home ? home : "/";
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool MakeDirectoryPath(const std::string& path) {
    // The path "/a/b/c" makes /a and /a/b but not c, while "/a/b/" makes /a and /a/b; a path
    // without "/" is taken whole as the folder.
    const size_t last = path.rfind('/');
    const std::string folder = last == std::string::npos ? path : path.substr(0, last);
    // Starting at 1 skips the root slash; each prefix that ends before a "/" is made in turn,
    // parents first.
    for (size_t i = 1; i < folder.size(); ++i) {
        if (folder[i] == '/' && !IsFolderOrCreated(folder.substr(0, i)))
            return false;
    }
    return IsFolderOrCreated(folder);
}

bool WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
    // The shared counter gives concurrent threads different temporary names for one path, and the
    // process id separates processes.
    static std::atomic<uint32_t> counter{0};
    std::string temp;
    UniqueFd fd;
    // A name taken by someone else (perhaps a planted link) is passed over for the next one.
    for (int attempt = 0; !fd.valid() && attempt < 100; ++attempt) {
        temp = path + ".tmp" + std::to_string(CurrentProcessId()) + "." + std::to_string(++counter);
        fd = UniqueFd(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        // Only a taken name (EEXIST) moves on to the next number; any other open error ends the
        // call at once, and after 100 taken names it gives up.
        if (!fd.valid() && errno != EEXIST)
            return false;
    }
    if (!fd.valid())
        return false;
    const bool written = WriteFully(fd.get(), content.data(), content.size());
    // Close is checked as well as the write, because close can report a write error; rename then
    // swaps the file in one step.
    if (!fd.Close() || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    // lstat examines the link itself rather than its target.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool RemoveIfLink(const std::string& path) {
    // ENOENT means the link vanished meanwhile, which still leaves no link at the name.
    return !IsSymbolicLink(path) || ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool MakeRealFolder(const std::string& path) {
    if (!RemoveIfLink(path))
        return false;
    // EEXIST may come from a file or from a freshly made link, so the lstat below decides whether
    // a real folder is there.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenOwnFileForWriting(const std::string& path, int flags, unsigned mode) {
    // Truncation waits until the file is known to be ours; O_NONBLOCK keeps a planted FIFO from
    // blocking the open.
    const bool truncate = (flags & O_TRUNC) != 0;
    // O_TRUNC is kept out of the open so that a file which fails the checks is not emptied.
    const int common = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (flags & ~O_TRUNC);
    UniqueFd fd(::open(path.c_str(), common | O_CREAT | O_NONBLOCK, mode));
    if (fd.valid()) {
        struct stat st {};
        // The opened object must be a regular file with one name, owned by the effective user; a
        // FIFO, a device, a hard-linked file or another user's file fails.
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            st.st_uid == ::geteuid()) {
            // O_NONBLOCK is cleared so later writes block normally; if clearing it or truncating
            // fails, the descriptor closes and the file is left as it was.
            if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) == 0 &&
                (!truncate || ::ftruncate(fd.get(), 0) == 0))
                return fd.Take();
            return -1;  // errno tells why; closing the file keeps it
        }
        fd.Reset();
    } else if (errno != ELOOP && errno != ENXIO) {
        return -1;
    }
    // Something that is not our own plain file: removed, never written through.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    // O_EXCL fails the creation if something appears at the name after the unlink.
    return ::open(path.c_str(), common | O_CREAT | O_EXCL, mode);
}

std::optional<uint64_t> FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::optional<uint64_t> FileBytesHeld(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // st_blocks counts 512-byte units: a 1,000,000-byte file with 1,000 blocks holds 512,000
    // bytes.
    return std::min(static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_blocks) * 512);
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

std::string ProgramFolder() {
    char buffer[PATH_MAX];
    // readlink adds no NUL, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "./";
    std::string path(buffer, static_cast<size_t>(n));
    // Keeps everything up to and including the last "/": "/opt/x/bin/tool" gives "/opt/x/bin/".
    return path.substr(0, path.rfind('/') + 1);
}

std::optional<uint64_t> FreeSpaceBytes(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0)
        return std::nullopt;
    // f_bavail leaves out blocks reserved for root and is counted in units of f_frsize.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

std::vector<FixedVolume> ListFixedVolumes() {
    std::vector<FixedVolume> volumes;
    FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (!table)
        return volumes;
    const std::string home = HomeFolder();
    const dev_t homeDevice = DeviceOf(home);
    std::set<std::string> seenDevices;
    struct mntent entry {};
    char buffer[4096];
    while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
        const std::string device = entry.mnt_fsname;
        // Only sources under /dev/ count, and loop devices are excluded; file systems such as
        // tmpfs or proc have no /dev/ source.
        if (device.rfind("/dev/", 0) != 0 || device.rfind("/dev/loop", 0) == 0)
            continue;
        if (!seenDevices.insert(device).second)
            continue;  // bind mounts of the same volume
        const std::string mountPoint = entry.mnt_dir;
        // With home /home/a on the file system mounted at /, that volume's root becomes /home/a,
        // so the write check and callers use the home folder.
        const bool isHome = homeDevice != 0 && DeviceOf(mountPoint) == homeDevice;
        const std::string root = isHome ? home : mountPoint;
        // Volumes the user cannot write to at that root are left out.
        if (::access(root.c_str(), W_OK) != 0)
            continue;
        volumes.push_back({root, mountPoint, device});
    }
    ::endmntent(table);
    return volumes;
}

}  // namespace enqx
