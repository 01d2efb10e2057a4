/*
 * Implements StagedFile. Create makes the folder and an empty, uniquely named hidden temporary
 * file beside the final name. WriteText or CopyFrom then fill it, and Finish applies the Existing
 * rule, flushes the temporary file to disk, renames it onto the final name and flushes the folder.
 * The three path members are the shared state. temporary_ is cleared once the rename succeeds, so
 * the destructor unlinks a temporary file only when it never got into place. Create must come
 * before every other call.
 */
#include "staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/fd_io.h"

namespace enqx::release {
namespace {

// Call it right after the failing call, before anything else can change errno.
std::string Reason(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

// Reads `size` bytes, fewer only at the end of the file; -1 on a read error.
ssize_t ReadFull(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Whether two files have the same bytes; false also when either cannot be read.
bool SameContent(const std::string& a, const std::string& b) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    // If either open fails, the loop never runs and the result is false; only descriptors that
    // opened are closed.
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        const ssize_t na = ReadFull(fa, ba.data(), ba.size());
        const ssize_t nb = ReadFull(fb, bb.data(), bb.size());
        same =
            na >= 0 && na == nb && std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) == 0;
        // Example: two 1.5 MiB files compare a 1 MiB chunk, then a 0.5 MiB chunk, then 0 and 0
        // bytes, which ends the loop with same still true. A longer file gives unequal counts, and
        // same turns false.
        if (na == 0)
            break;
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// fsync works on a read-only descriptor, which also allows flushing a folder with O_DIRECTORY; the
// result is false if either fsync or close fails.
bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

bool StagedFile::Create(const std::string& folder, const std::string& name, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    folder_ = folder;
    final_ = folder + "/" + name;
    // mkostemp replaces the six X characters in place, so pattern becomes the real path. The dot
    // hides the file, and keeping it in the same folder keeps the later rename on one filesystem.
    std::string pattern = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = Reason(folder);
        return false;
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    // temporary_ is set only on success, so a failed Create leaves nothing for the destructor to
    // unlink.
    temporary_ = pattern;
    return true;
}

StagedFile::~StagedFile() {
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool StagedFile::WriteText(const std::string& text, std::string& error) {
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool ok = fd >= 0 && WriteFully(fd, text.data(), text.size());
    if (!ok)
        error = Reason(temporary_);
    // A close failure is reported only when the write succeeded, so the first error's reason is
    // kept.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        error = Reason(temporary_);
        return false;
    }
    return ok;
}

bool StagedFile::CopyFrom(const std::string& source, std::string& error) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = Reason(source);
        return false;
    }
    const int out = ::open(temporary_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = Reason(source);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (!WriteFully(out, buffer.data(), static_cast<size_t>(n))) {
            error = Reason(temporary_);
            ok = false;
        }
    }
    ::close(in);
    // The copy's data goes out through close; a close failure after a complete copy still fails
    // the call.
    if (out >= 0 && ::close(out) != 0 && ok) {
        error = Reason(temporary_);
        ok = false;
    }
    return ok;
}

bool StagedFile::CanFinish(Existing existing, std::string& error) const {
    // Replace never refuses; KeepIfSame refuses only when the final file exists and its bytes
    // differ.
    if (existing == Existing::KeepIfSame && std::filesystem::exists(final_) &&
        !SameContent(temporary_, final_)) {
        error = final_ + " is already published with other content; publish into another --folder";
        return false;
    }
    return true;
}

bool StagedFile::Finish(Existing existing, std::string& error) {
    if (!CanFinish(existing, error))
        return false;
    // CanFinish already passed, so an existing final file has the same bytes; nothing is moved,
    // and the destructor removes the still-set temporary file.
    if (existing == Existing::KeepIfSame && std::filesystem::exists(final_))
        return true;  // the same file is in place; the temporary copy goes with the destructor
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!SyncPath(temporary_, O_RDONLY)) {
        error = Reason(temporary_);
        return false;
    }
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
        error = Reason(final_);
        return false;
    }
    // The file now lives under final_, so the destructor must not unlink the old name.
    temporary_.clear();
    // Flushes the folder entry of the rename. A failure here does not undo the rename, so Finish
    // still returns true.
    SyncPath(folder_, O_RDONLY | O_DIRECTORY);
    return true;
}

}  // namespace enqx::release
