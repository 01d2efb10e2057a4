#include "extract/extract_archive.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>

#include "extract/archive_reader.h"
#include "extract/extract_callback.h"
#include "extract/item_path.h"
#include "platform/debug_output.h"

namespace enqx {
namespace {

void ConsoleLine(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
}

// The first pass reads the item headers only (the reader does not decode data it is not asked
// for): it adds up the unpacked size for the progress and refuses the archive before anything is
// written when an item could not be written safely.
int SurveyArchive(const std::string& archivePath, uint64_t& total) {
    ArchiveReader reader;
    if (!reader.ready())
        return kExtractError;
    if (!reader.Open(archivePath)) {
        ConsoleLine("ERROR: can not open the file as archive: " + reader.ErrorText());
        return kExtractFailed;
    }
    total = 0;
    ArchiveItem item;
    for (;;) {
        const ReadResult result = reader.Next(item);
        if (result == ReadResult::End)
            return kExtractOk;
        if (result == ReadResult::Failed) {
            ConsoleLine("ERROR: " + reader.ErrorText());
            return kExtractFailed;
        }
        const char* refusal = nullptr;
        const auto parts = SplitItemPath(item.path);
        if (!parts || (parts->empty() && item.kind != ItemKind::Directory))
            refusal = "path outside the output folder";
        else if (item.kind == ItemKind::Link)
            refusal = "link";
        else if (item.encrypted)
            refusal = "encrypted";
        if (refusal) {
            ConsoleLine("ERROR: " + std::string(refusal) + ": " + item.path);
            return kExtractFailed;
        }
        total += item.size;
    }
}

// Reads one item's data into the callback's file. Returns the item's result, or nothing after a
// write failure (the item's file is then left to be discarded).
std::optional<OperationResult> CopyItemData(ArchiveReader& reader, CQn7zEctractCallback& callback,
                                            uint64_t& completed) {
    for (;;) {
        const void* data = nullptr;
        size_t size = 0;
        const ReadResult result = reader.ReadBlock(data, size);
        if (result == ReadResult::End)
            return OperationResult::Ok;
        // The reader reports a data CRC error as a warning, with the damaged piece.
        if (result == ReadResult::Failed)
            return OperationResult::DataError;
        if (!callback.Write(data, size))
            return std::nullopt;
        completed += size;
        callback.SetCompleted(&completed);
    }
}

int ExtractItems(const std::string& outputFolder, const std::string& archivePath, uint64_t total,
                 ISevenZipCallback* progress) {
    ArchiveReader reader;
    if (!reader.ready())
        return kExtractError;
    if (!reader.Open(archivePath)) {
        ConsoleLine("ERROR: can not open the file as archive: " + reader.ErrorText());
        return kExtractFailed;
    }
    CQn7zEctractCallback callback(progress);
    if (!callback.Init(outputFolder)) {
        ConsoleLine("ERROR: can not create output folder " + outputFolder);
        return kExtractFailed;
    }
    callback.SetTotal(total);
    uint64_t completed = 0;
    ArchiveItem item;
    for (;;) {
        const ReadResult next = reader.Next(item);
        if (next == ReadResult::End)
            return callback.errorCount() == 0 ? kExtractOk : kExtractFailed;
        if (next == ReadResult::Failed) {
            ConsoleLine("ERROR: " + reader.ErrorText());
            return kExtractFailed;
        }
        if (callback.GetStream(item, AskMode::Extract) != kStatusOk)
            return kExtractFailed;
        callback.PrepareOperation(AskMode::Extract);
        const auto result = item.kind == ItemKind::File
                                ? CopyItemData(reader, callback, completed)
                                : std::optional<OperationResult>(OperationResult::Ok);
        if (!result) {
            ConsoleLine("\nERROR: can not write output file");
            return kExtractFailed;
        }
        if (callback.SetOperationResult(*result) != kStatusOk) {
            if (*result != OperationResult::Ok)
                ConsoleLine("ERROR: " + reader.ErrorText());
            return kExtractFailed;
        }
    }
}

}  // namespace

int ExtractArchive(const char* outputFolder, const char* archivePath, ISevenZipCallback* progress) {
    if (!archivePath)
        return kExtractNoArchive;
    OutputDebugText("qn7z----------------+1");
    OutputDebugText(archivePath);
    // An empty folder would put the items at the root of the file system.
    if (!outputFolder || !*outputFolder)
        return kExtractNoArchive;
    try {
        struct stat st {};
        if (::stat(archivePath, &st) != 0) {
            ConsoleLine("ERROR: there is no such archive");
            return kExtractError;
        }
        if (S_ISDIR(st.st_mode)) {
            ConsoleLine("ERROR: can't decompress folder");
            return kExtractError;
        }
        uint64_t total = 0;
        const int surveyed = SurveyArchive(archivePath, total);
        if (surveyed != kExtractOk)
            return surveyed;
        return ExtractItems(outputFolder, archivePath, total, progress);
    } catch (const std::exception& e) {
        ConsoleLine(std::string("ERROR: ") + e.what());
        return kExtractError;
    }
}

}  // namespace enqx
