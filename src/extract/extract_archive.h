// Extraction of a 7z archive into a folder.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/archive_reader.h"
#include "platform/console_sink.h"
#include "platform/stop_flag.h"

namespace enqx {

class ISevenZipCallback;

enum ExtractResult : int {
    kExtractOk = 0,
    kExtractNoArchive = 1,  // the archive path (or the output folder) is missing
    kExtractFailed = 4,     // the archive or an item could not be read, or an output not written
    kExtractError = 6,  // no 7z format, the archive file is missing or a folder, or an exception
};

struct ExtractOptions {
    // Set (to any value but 0) from another thread, ends the extraction within a fraction of a
    // second with kExtractFailed; the item being written is removed. May be null.
    const StopFlag* stop = nullptr;
    // The most blocks decoded at once; 0 for one per core.
    unsigned threads = 0;
    // Where the console lines go ("Extracting  <path>", the error lines), always as
    // ConsoleStream::Out; empty: standard output.
    ConsoleSink console = {};
};

// Extracts every item of the 7z archive at `archivePath` into `outputFolder` (a "/" is appended
// when missing; the folder is created when missing), keeping the items' paths. Progress goes to
// `progress` (may be null): one SetTotal with the unpacked size of all items, then SetCompleted
// with a growing count as the data is written. Blocks until done; runs every callback on the
// calling thread.
//
// An archive of several solid blocks is decoded on several threads at once, each block by a
// reader of its own, as far as the blocks' dictionaries fit a memory budget; the items without
// data (folders, empty files) are written first. Other archives are decoded in order on one
// thread while the caller's thread writes.
//
// Nothing is written outside `outputFolder`: an archive with an item whose path is absolute or
// holds a ".." component, or an item that is neither a file nor a folder (links), or an encrypted
// item fails before anything is written, and no item is written through a symbolic link. A file
// that fails part-way is removed; the files written before it stay.
int ExtractArchive(const char* outputFolder, const char* archivePath, ISevenZipCallback* progress,
                   const ExtractOptions& options = {});

// Reads every item header of the opened archive (no data is decoded): the unpacked size of all
// items, and the items. kExtractFailed, with the reason on `console` (empty: standard output),
// for an archive that cannot be read or holds an item that could not be written safely (a path
// outside the output folder, a link, an encrypted item).
int SurveyOpenArchive(ArchiveReader& reader, uint64_t& total, std::vector<ArchiveItem>& items,
                      const ConsoleSink& console);

// Items written at the same time must not meet: true when no path is written twice and no file
// has the path of a folder (stored or implied by another item's path). Otherwise the order in
// which they are written would decide the outcome.
bool PathsAreDistinct(const std::vector<ArchiveItem>& items);

}  // namespace enqx
