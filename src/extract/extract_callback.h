// The per-item extraction callback: where and how each archive item is written, and how the
// progress reaches the caller's ISevenZipCallback. The reading loop of ExtractArchive drives it
// in the order of the 7-Zip extraction interface: SetTotal once, then for each item GetStream,
// PrepareOperation, SetCompleted for every piece written, SetOperationResult.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/archive_reader.h"
#include "extract/output_folder.h"
#include "extract/seven_zip_callback.h"
#include "platform/console_sink.h"

namespace enqx {

// Status values of the extraction interface.
using Status = int32_t;
constexpr Status kStatusOk = 0;
constexpr Status kStatusFalse = 1;
constexpr Status kStatusStop = 4;  // an item failed; ends the whole extraction
constexpr Status kStatusAbort = static_cast<Status>(0x80004004u);
constexpr Status kStatusFail = static_cast<Status>(0x80004005u);

enum class AskMode { Extract, Test, Skip };
enum class OperationResult { Ok = 0, UnsupportedMethod = 1, DataError = 2, CrcError = 3 };

class CQn7zEctractCallback {
  public:
    // `progress` may be null; it is not owned. The console lines go to `console` (empty:
    // standard output).
    explicit CQn7zEctractCallback(ISevenZipCallback* progress, ConsoleSink console = {})
        : console_(std::move(console)), progress_(progress) {}
    virtual ~CQn7zEctractCallback();

    // Binds the output folder (a "/" is appended when missing), creating it when needed, and
    // resets the error count. False when the folder cannot be created or opened.
    bool Init(const std::string& outputFolder);

    Status SetTotal(uint64_t total);
    Status SetCompleted(const uint64_t* completed);
    // Prepares the output of one item: creates its folders, and for a file, a new file under a
    // temporary name. The item's path must be one that SplitItemPath accepts.
    Status GetStream(const ArchiveItem& item, AskMode mode);
    Status PrepareOperation(AskMode mode);
    // Writes a piece of the current file; false when there is no file or the write fails.
    bool Write(const void* data, size_t size);
    // Ends the current item. A complete file gets its time and permissions and its own name; a
    // failed one is removed, so that it never looks complete.
    Status SetOperationResult(OperationResult result);
    // Passes the full path of an item that has been written to the progress sink.
    virtual Status ReportItemDone(const char16_t* path);
    // Writes a line about the current item to the console, after what the item has written there
    // so far.
    void ReportLine(const std::string& line);

    uint64_t errorCount() const { return errorCount_; }

  private:
    // Console text is gathered and written a whole line at a time, so that the lines of items
    // written at the same time on other threads never mix.
    void ConsoleText(const std::string& text);

    const ConsoleSink console_;
    std::string consoleLine_;  // the text of the line not yet written
    OutputFolder folder_;
    std::string folderPath_;  // ends with "/"
    std::string itemPath_;    // the item's path below the folder
    std::string fullPath_;    // folderPath_ + itemPath_
    bool extracting_ = false;
    ArchiveItem item_;
    PendingFile stream_;
    uint64_t total_ = 0;
    uint64_t errorCount_ = 0;
    ISevenZipCallback* progress_;
};

}  // namespace enqx
