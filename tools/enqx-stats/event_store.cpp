#include "event_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace enqx {

bool AppendEventLine(const std::string& path, std::string_view line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string text = std::string(line) + "\n";
    struct stat before {};
    const bool haveSize = ::fstat(fd, &before) == 0;
    ssize_t written;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    bool stored = written == static_cast<ssize_t>(text.size());
    if (!stored && written > 0 && haveSize) {
        // Remove our partial line, but only when nobody has appended behind it.
        struct stat after {};
        if (::fstat(fd, &after) == 0 && after.st_size == before.st_size + written)
            (void)::ftruncate(fd, before.st_size);
    }
    if (::close(fd) != 0)
        stored = false;
    return stored;
}

}  // namespace enqx
