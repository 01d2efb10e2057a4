/*
 * Makes folders whose writes fail on demand. The constructor creates the folder under the temp
 * dir, inside a freshly mounted tmpfs for DiskFull and ReadOnly. Arm then lowers RLIMIT_FSIZE,
 * fills the tmpfs with a filler file or remounts it read-only, and Disarm undoes that one step,
 * restoring the saved limit and SIGXFSZ action. armed_ makes each of the two calls act only once,
 * and the destructor disarms before it unmounts.
 */
#include "support/disk_fault.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace enqx::test {
namespace {

// At least this large, and larger when the room asked for needs it.
constexpr uint64_t kTmpfsBytes = 2 << 20;

std::string TmpfsOptions(uint64_t room) {
    // The size is twice room but not below kTmpfsBytes: room 3 MiB gives size=6291456, and room 0
    // gives size=2097152.
    return "size=" + std::to_string(std::max(kTmpfsBytes, 2 * room)) + ",mode=0755";
}

}  // namespace

std::string DiskFaultName(const ::testing::TestParamInfo<DiskFault>& info) {
    switch (info.param) {
        case DiskFault::FileSizeLimit:
            return "FileSizeLimit";
        case DiskFault::DiskFull:
            return "DiskFull";
        case DiskFault::ReadOnly:
            return "ReadOnly";
    }
    return "Unknown";
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

FaultyFolder::FaultyFolder(DiskFault fault, uint64_t room) : fault_(fault), room_(room) {
    const std::string mountPoint = base_ / "fs";
    ::mkdir(mountPoint.c_str(), 0755);
    // FileSizeLimit mounts nothing. A failed mount, as when not root, returns early with ready_
    // still false.
    if (fault_ != DiskFault::FileSizeLimit) {
        mounted_ =
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, TmpfsOptions(room_).c_str()) == 0;
        if (!mounted_)
            return;
    }
    path_ = mountPoint + "/work";
    ready_ = ::mkdir(path_.c_str(), 0755) == 0;
}

FaultyFolder::~FaultyFolder() {
    Disarm();
    if (mounted_)
        ::umount2((base_ / "fs").c_str(), MNT_DETACH);
}

void FaultyFolder::Arm() {
    if (armed_ || !ready_)
        return;
    armed_ = true;
    switch (fault_) {
        case DiskFault::FileSizeLimit: {
            // Ignoring SIGXFSZ turns a write past the limit into an EFBIG failure instead of
            // killing the process.
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, &oldAction_);
            ::getrlimit(RLIMIT_FSIZE, &oldLimit_);
            // Only the soft limit drops to room. The hard limit is kept, so Disarm can raise the
            // soft limit back.
            const rlimit limit{room_, oldLimit_.rlim_max};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                throw std::runtime_error("setrlimit failed");
            break;
        }
        case DiskFault::DiskFull:
            FillDisk();
            break;
        case DiskFault::ReadOnly:
            if (::mount(nullptr, (base_ / "fs").c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                        TmpfsOptions(room_).c_str()) != 0)
                throw std::runtime_error("read-only remount failed");
            break;
    }
}

void FaultyFolder::Disarm() {
    if (!armed_)
        return;
    armed_ = false;
    switch (fault_) {
        case DiskFault::FileSizeLimit:
            ::setrlimit(RLIMIT_FSIZE, &oldLimit_);
            ::sigaction(SIGXFSZ, &oldAction_, nullptr);
            break;
        case DiskFault::DiskFull:
            ::unlink((base_ / "fs/filler").c_str());
            break;
        case DiskFault::ReadOnly:
            ::mount(nullptr, (base_ / "fs").c_str(), nullptr, MS_REMOUNT,
                    TmpfsOptions(room_).c_str());
            break;
    }
}

// Writes a filler file beside the folder until the tmpfs is full, then gives `room_` bytes back.
void FaultyFolder::FillDisk() {
    // The filler sits in the tmpfs beside work, so FolderNames of path() never lists it.
    const int fd = ::open((base_ / "fs/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create the filler file");
    const std::vector<char> block(64 << 10, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;)
        size += n;
    const int error = errno;
    // Shrinking hands back room bytes: 2031616 bytes written with room 65536 leave 1966080. When
    // room exceeds what was written, the file is emptied.
    const bool shrunk =
        ::ftruncate(fd, size > static_cast<off_t>(room_) ? size - static_cast<off_t>(room_) : 0) ==
        0;
    ::close(fd);
    if (error != ENOSPC || !shrunk)
        throw std::runtime_error("cannot fill the tmpfs");
}

}  // namespace enqx::test
