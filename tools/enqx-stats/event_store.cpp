/*
 * Chooses and builds the store for accepted events. OpenEventStore sends a PostgreSQL URL to the
 * PostgreSQL store and any other text to a SQLite file. JsonLinesStore exports each batch as JSON
 * lines through AppendEventLine, which opens the file in append mode on every call, so no
 * descriptor is held between batches.
 */
#include "event_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "postgres_store.h"
#include "sqlite_store.h"

namespace enqx {
namespace {

// Keeps only the path. Identities are not checked here, so a replayed event is written again;
// KeepsCopies tells callers so.
class JsonLinesStore final : public EventStore {
  public:
    explicit JsonLinesStore(std::string path) : path_(std::move(path)) {}

    bool Commit(const StoreBatch& batch, std::string* error) override {
        // One write for the batch, so that a failure stores none of it.
        std::string text;
        for (const EventRow& row : batch.events)
            (text += row.line) += '\n';
        if (text.empty())
            return true;
        // The last newline is dropped because AppendEventLine adds one. Rows "a" and "b" become
        // "a\nb" and are written as "a\nb\n".
        text.pop_back();
        if (AppendEventLine(path_, text))
            return true;
        if (error)
            *error = path_ + ": " + std::strerror(errno);
        return false;
    }

    bool KeepsCopies() const override { return true; }

    bool ReadEvents(int64_t, const std::function<void(const EventView&)>&,
                    std::string* error) override {
        if (error)
            *error = "a JSON-lines file is an export and cannot be read back";
        return false;
    }

    bool ReadRefused(int64_t, std::vector<RefusedCount>&, std::string* error) override {
        // Refusals are not kept either, so this returns the same export-only error as ReadEvents.
        return ReadEvents(0, {}, error);
    }

  private:
    std::string path_;
};

}  // namespace

std::unique_ptr<EventStore> OpenEventStore(const std::string& target, std::string* error) {
    if (target.starts_with("postgresql://") || target.starts_with("postgres://"))
        return OpenPostgresStore(target, error);
    return OpenSqliteStore(target, error);
}

std::unique_ptr<EventStore> OpenJsonLinesStore(const std::string& path) {
    return std::make_unique<JsonLinesStore>(path);
}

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
    // A short write that returned no error sets no errno, so ENOSPC is reported for it.
    const int writeError = written < 0 ? errno : ENOSPC;
    if (!stored && written > 0 && haveSize) {
        // Remove our partial line, but only when nobody has appended behind it.
        struct stat after {};
        // The file must be exactly our bytes longer than before the write. Bytes from another
        // appender would make it longer, and cutting it back then would remove their data.
        if (::fstat(fd, &after) == 0 && after.st_size == before.st_size + written)
            (void)::ftruncate(fd, before.st_size);
    }
    // A failed close also counts as not stored.
    if (::close(fd) != 0)
        stored = false;
    if (!stored)
        errno = writeError;
    return stored;
}

}  // namespace enqx
