/*
 * Opens an output folder by path, then reaches each subfolder from that folder's descriptor one
 * name at a time, creating missing ones and refusing symbolic links. A PendingFile writes into
 * such a folder under an exclusively created temporary name. Commit closes it and renames it to
 * its real name, while Discard or the destructor unlinks the temporary file. Calls go Create, then
 * Write, SetModificationTime and ApplyPermissions, then Commit.
 */
#include "extract/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/fd_io.h"
#include "platform/files.h"

namespace enqx {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A name that no complete item is given: a hidden name with the process id and a counter.
std::string TemporaryName() {
    // The atomic counter keeps names distinct across threads, and the process id keeps them
    // distinct across processes.
    static std::atomic<unsigned> counter{0};
    return ".enqx-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++counter) +
           ".part";
}

}  // namespace

bool OutputFolder::Open(const std::string& path) {
    if (path.empty() || !MakeDirectoryPath(path + "/"))
        return false;
    root_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return root_.valid();
}

UniqueFd OutputFolder::OpenSubfolder(const std::vector<std::string>& parts) const {
    // The duplicate is the caller's to own, so root_ stays open; with no parts it is simply a copy
    // of the root.
    UniqueFd current(::dup(root_.get()));
    for (const std::string& part : parts) {
        if (!current.valid())
            break;
        int next = ::openat(current.get(), part.c_str(), kFolderFlags);
        // Only a missing name is created. A link or plain file fails openat, the invalid
        // descriptor ends the loop, and the invalid result is returned.
        if (next < 0 && errno == ENOENT) {
            // EEXIST covers another creator racing in; the reopen still refuses a link.
            if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
                return UniqueFd();
            next = ::openat(current.get(), part.c_str(), kFolderFlags);
        }
        current = UniqueFd(next);
    }
    return current;
}

bool PendingFile::Create(UniqueFd folder, std::string name) {
    Discard();
    // Only a name collision is retried, with a fresh counter value.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = TemporaryName();
        const int fd = ::openat(folder.get(), temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            folder_ = std::move(folder);
            file_ = UniqueFd(fd);
            name_ = std::move(name);
            temporaryName_ = std::move(temporary);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool PendingFile::Write(const void* data, size_t size) {
    return WriteFully(file_.get(), data, size);
}

bool PendingFile::SetModificationTime(const timespec& time) {
    // UTIME_OMIT keeps the access time as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::futimens(file_.get(), times) == 0;
}

bool PendingFile::ApplyPermissions(unsigned storedMode) {
    struct stat st {};
    if (::fstat(file_.get(), &st) != 0)
        return false;
    mode_t mode = st.st_mode & 0777;
    if (!(storedMode & S_IWUSR))
        mode &= ~static_cast<mode_t>(0222);
    if (storedMode & S_IXUSR)
        mode |= (mode & 0444) >> 2;
    return mode == (st.st_mode & 0777) || ::fchmod(file_.get(), mode) == 0;
}

bool PendingFile::Commit() {
    if (!file_.Close() ||
        ::renameat(folder_.get(), temporaryName_.c_str(), folder_.get(), name_.c_str()) != 0) {
        // Discard may overwrite errno, so it is restored afterwards.
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    // Clearing the name keeps the destructor from unlinking anything.
    temporaryName_.clear();
    folder_.Reset();
    return true;
}

void PendingFile::Discard() {
    file_.Reset();
    if (!temporaryName_.empty())
        ::unlinkat(folder_.get(), temporaryName_.c_str(), 0);
    temporaryName_.clear();
    folder_.Reset();
}

}  // namespace enqx
