/*
 * Wraps libarchive's 7z reader over either a finished file, opened by path, or a growing archive,
 * read through callbacks that go to ReadGrowing. After Open, Next fills an ArchiveItem from each
 * header and ReadBlock hands out that item's data pieces, checking that each follows the last.
 * Open and Next run under ThreadUtf8Locale so that stored paths come out as UTF-8. expectedOffset_
 * is the one piece of state shared by Next and ReadBlock.
 */
#include "extract/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "extract/thread_utf8_locale.h"

namespace enqx {
namespace {

// Size of the reads from the archive file.
constexpr size_t kReadBlockSize = 1 << 20;

// The reader's mode for items without stored attributes; any other mode means they were stored.
bool HasStoredAttributes(mode_t mode, ItemKind kind) {
    // Only the twelve permission bits (including setuid, setgid and sticky) are compared; the file
    // type bits are masked off.
    const mode_t permissions = mode & 07777;
    return kind == ItemKind::Directory ? permissions != 0777 : permissions != 0666;
}

// Reads the archive being written at `at` into `out`: from the piece known ahead that covers
// `at`, or from the file up to the next such piece. 0 at the end of what there is.
ssize_t ReadGrowing(const GrowingArchive& archive, uint64_t at, char* out, size_t size) {
    // Offsets below the length but past what is written reach pread, which returns a short count
    // or 0 there.
    if (at >= archive.length)
        return 0;
    // Clamps the request to the final length: length 100, at 90, size 64 gives 10.
    size = static_cast<size_t>(std::min<uint64_t>(size, archive.length - at));
    // Pieces are walked in ascending order. With a piece of 200 bytes at 1000, a read at 1150 of
    // size 100 copies 50 bytes from the piece's byte 150.
    for (const auto& [offset, bytes] : archive.known) {
        if (at >= offset && at - offset < bytes.size()) {
            const size_t take =
                static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - (at - offset)));
            std::memcpy(out, bytes.data() + (at - offset), take);
            return static_cast<ssize_t>(take);
        }
        // A piece further on shortens the file read to stop where it starts, so the next call
        // serves the piece's bytes instead of the file's.
        if (offset > at)
            size = static_cast<size_t>(std::min<uint64_t>(size, offset - at));
    }
    // Retries a read interrupted by a signal; any other error, count or 0 goes back as it is.
    for (;;) {
        const ssize_t got = ::pread(archive.fd, out, size, static_cast<off_t>(at));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

}  // namespace

ArchiveReader::ArchiveReader() : archive_(archive_read_new()) {
    if (archive_ && archive_read_support_format_7zip(archive_) != ARCHIVE_OK) {
        archive_read_free(archive_);
        archive_ = nullptr;
    }
}

ArchiveReader::~ArchiveReader() {
    if (archive_)
        archive_read_free(archive_);
}

bool ArchiveReader::Open(const std::string& path) {
    ThreadUtf8Locale locale;
    return archive_read_open_filename(archive_, path.c_str(), kReadBlockSize) == ARCHIVE_OK;
}

bool ArchiveReader::Open(const GrowingArchive& growing) {
    ThreadUtf8Locale locale;
    // libarchive is handed the address of source_ as callback data; the deleted copy operations
    // keep that address fixed for the reader's life.
    source_.archive = &growing;
    source_.position = 0;
    // One buffer serves every read; the block pointer handed to libarchive points into it.
    source_.buffer.resize(kReadBlockSize);
    const auto read = [](archive*, void* data, const void** block) -> la_ssize_t {
        auto& source = *static_cast<CallbackSource*>(data);
        const ssize_t got = ReadGrowing(*source.archive, source.position, source.buffer.data(),
                                        source.buffer.size());
        // 0 from ReadGrowing is passed on and means end of data to libarchive.
        if (got < 0)
            return ARCHIVE_FATAL;
        source.position += static_cast<uint64_t>(got);
        *block = source.buffer.data();
        return got;
    };
    const auto seek = [](archive*, void* data, la_int64_t offset, int whence) -> la_int64_t {
        auto& source = *static_cast<CallbackSource*>(data);
        // SEEK_END counts from the final length, not from what is written so far.
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<int64_t>(source.position)
                                                  : static_cast<int64_t>(source.archive->length);
        int64_t target = 0;
        // An overflowing or negative target fails without moving; a target past the length is kept
        // and later reads there as the end.
        if (__builtin_add_overflow(base, offset, &target) || target < 0)
            return ARCHIVE_FATAL;
        source.position = static_cast<uint64_t>(target);
        return target;
    };
    // The callbacks and their data are set before archive_read_open1, which starts reading through
    // them.
    archive_read_set_read_callback(archive_, read);
    archive_read_set_seek_callback(archive_, seek);
    archive_read_set_callback_data(archive_, &source_);
    return archive_read_open1(archive_) == ARCHIVE_OK;
}

ReadResult ArchiveReader::Next(ArchiveItem& item) {
    ThreadUtf8Locale locale;
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(archive_, &entry);
    if (result == ARCHIVE_EOF)
        return ReadResult::End;
    if (result != ARCHIVE_OK)
        return ReadResult::Failed;
    const char* path = archive_entry_pathname(entry);
    const mode_t type = archive_entry_filetype(entry);
    item.path = path ? path : "";
    // Hard links and symbolic links, by target or by file type, are Link, tested before folders.
    item.kind = archive_entry_hardlink(entry) || archive_entry_symlink(entry) || type == AE_IFLNK
                    ? ItemKind::Link
                : type == AE_IFDIR ? ItemKind::Directory
                                   : ItemKind::File;
    const la_int64_t size = archive_entry_size(entry);
    // An unknown or negative size becomes 0.
    item.size = size > 0 ? static_cast<uint64_t>(size) : 0;
    item.encrypted = archive_entry_is_encrypted(entry);
    // Reset so that a reused item does not keep the previous item's time.
    item.modified.reset();
    if (archive_entry_mtime_is_set(entry))
        item.modified = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    item.permissions.reset();
    const mode_t mode = archive_entry_mode(entry);
    if (HasStoredAttributes(mode, item.kind))
        item.permissions = mode & 07777;
    // Each item's data starts again at offset 0 for ReadBlock's check.
    expectedOffset_ = 0;
    return ReadResult::Ok;
}

ReadResult ArchiveReader::ReadBlock(const void*& data, size_t& size) {
    la_int64_t offset = 0;
    const int result = archive_read_data_block(archive_, &data, &size, &offset);
    if (result == ARCHIVE_EOF)
        return ReadResult::End;
    // 7z items are never sparse: a piece that does not follow the previous one is damage.
    if (result != ARCHIVE_OK || offset < 0 || static_cast<uint64_t>(offset) != expectedOffset_)
        return ReadResult::Failed;
    // Pieces of 65536 bytes at 0 then 65536 keep the expected offset at 131072 for the third.
    expectedOffset_ += size;
    return ReadResult::Ok;
}

std::string ArchiveReader::ErrorText() const {
    const char* text = archive_ ? archive_error_string(archive_) : nullptr;
    // A reader that could not be set up, or a null text, gives the fixed message.
    return text ? text : "unknown archive error";
}

}  // namespace enqx
