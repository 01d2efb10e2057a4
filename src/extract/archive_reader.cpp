#include "extract/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include "extract/thread_utf8_locale.h"

namespace enqx {
namespace {

// Size of the reads from the archive file.
constexpr size_t kReadBlockSize = 1 << 20;

// The reader's mode for items without stored attributes; any other mode means they were stored.
bool HasStoredAttributes(mode_t mode, ItemKind kind) {
    const mode_t permissions = mode & 07777;
    return kind == ItemKind::Directory ? permissions != 0777 : permissions != 0666;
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
    item.kind = archive_entry_hardlink(entry) || archive_entry_symlink(entry) || type == AE_IFLNK
                    ? ItemKind::Link
                : type == AE_IFDIR ? ItemKind::Directory
                                   : ItemKind::File;
    const la_int64_t size = archive_entry_size(entry);
    item.size = size > 0 ? static_cast<uint64_t>(size) : 0;
    item.encrypted = archive_entry_is_encrypted(entry);
    item.modified.reset();
    if (archive_entry_mtime_is_set(entry))
        item.modified = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    item.permissions.reset();
    const mode_t mode = archive_entry_mode(entry);
    if (HasStoredAttributes(mode, item.kind))
        item.permissions = mode & 07777;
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
    expectedOffset_ += size;
    return ReadResult::Ok;
}

std::string ArchiveReader::ErrorText() const {
    const char* text = archive_ ? archive_error_string(archive_) : nullptr;
    return text ? text : "unknown archive error";
}

}  // namespace enqx
