// Extraction of a 7z archive into a folder.
#pragma once

namespace enqx {

class ISevenZipCallback;

enum ExtractResult : int {
    kExtractOk = 0,
    kExtractNoArchive = 1,  // the archive path (or the output folder) is missing
    kExtractFailed = 4,     // the archive or an item could not be read, or an output not written
    kExtractError = 6,  // no 7z format, the archive file is missing or a folder, or an exception
};

// Extracts every item of the 7z archive at `archivePath` into `outputFolder` (a "/" is appended
// when missing; the folder is created when missing), keeping the items' paths. Progress goes to
// `progress` (may be null): one SetTotal with the unpacked size of all items, then SetCompleted
// as the data is written. Blocks until done; runs every callback on the calling thread.
//
// Nothing is written outside `outputFolder`: an archive with an item whose path is absolute or
// holds a ".." component, or an item that is neither a file nor a folder (links), or an encrypted
// item fails before anything is written, and no item is written through a symbolic link. A file
// that fails part-way is removed; the files written before it stay.
int ExtractArchive(const char* outputFolder, const char* archivePath, ISevenZipCallback* progress);

}  // namespace enqx
