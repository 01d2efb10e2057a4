#include "config/builtin_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace enqx {

std::optional<std::string_view> BufferedFileBytes(std::string_view data, size_t bufferSize) {
    if (data.empty() || data.size() >= bufferSize)
        return std::nullopt;
    const size_t zero = data.find('\0');
    return zero == std::string_view::npos ? data : data.substr(0, zero);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    // Made anew and exclusively: whatever had the name before (a stale file, a planted link) is
    // removed, never written through.
    ::unlink(path.c_str());
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid())
        return false;
    const bool written = WriteFully(file.get(), bytes.data(), bytes.size());
    const bool closed = file.Close();
    if (written && closed)
        return true;
    ::unlink(path.c_str());
    return false;
}

TemporaryFile::~TemporaryFile() {
    ::unlink(path_.c_str());
}

}  // namespace enqx
