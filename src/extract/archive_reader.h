// A 7z archive read item by item through libarchive's 7-Zip reader.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

struct archive;

namespace enqx {

// Links are never written; any other item that is not a folder is written as a file.
enum class ItemKind { File, Directory, Link };

struct ArchiveItem {
    std::string path;  // as stored (empty when none is), UTF-8 whatever the process's locale
    ItemKind kind = ItemKind::File;
    uint64_t size = 0;
    bool encrypted = false;
    std::optional<timespec> modified;
    // Unix permission bits, when the archive stores attributes for the item.
    std::optional<unsigned> permissions;
};

enum class ReadResult { Ok, End, Failed };

// An archive file that is still being written: its bytes so far, read through `fd` at explicit
// offsets, with pieces known ahead (the headers, fetched separately) laid over their places, and
// the length it will have. Bytes that are neither on disk yet nor laid over read as the file's
// end.
struct GrowingArchive {
    int fd = -1;
    uint64_t length = 0;
    std::vector<std::pair<uint64_t, std::string>> known;  // offset -> bytes, ascending
};

class ArchiveReader {
  public:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // False when the reader or its 7z format could not be set up.
    bool ready() const { return archive_ != nullptr; }
    // False when the file cannot be opened as a 7z archive.
    bool Open(const std::string& path);
    // The same for an archive being written; `archive` must outlive the reader.
    bool Open(const GrowingArchive& archive);
    // The next item's header. Every library warning or error is Failed: the reader reports a
    // damaged item as a warning.
    ReadResult Next(ArchiveItem& item);
    // The next piece of the current item's data; End after the last one. A piece handed out with
    // Failed (a warning) is not to be used.
    ReadResult ReadBlock(const void*& data, size_t& size);
    // The library's last error text.
    std::string ErrorText() const;

  private:
    archive* archive_ = nullptr;
    uint64_t expectedOffset_ = 0;

    // The reading position and buffer of an archive read through callbacks.
    struct CallbackSource {
        const GrowingArchive* archive = nullptr;
        uint64_t position = 0;
        std::vector<char> buffer;
    };
    CallbackSource source_;
};

}  // namespace enqx
