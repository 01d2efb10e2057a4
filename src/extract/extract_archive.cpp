#include "extract/extract_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>

#include "extract/archive_reader.h"
#include "extract/block_extraction.h"
#include "extract/block_items.h"
#include "extract/block_layout.h"
#include "extract/decoding_thread.h"
#include "extract/extract_callback.h"
#include "extract/item_path.h"
#include "platform/debug_output.h"

namespace enqx {
namespace {

void ConsoleLine(const ConsoleSink& console, const std::string& text) {
    WriteConsole(console, ConsoleStream::Out, text + "\n");
}

bool Stopped(const StopFlag* stop) {
    return stop && stop->load(std::memory_order_relaxed) != 0;
}

// The first pass reads the item headers only (the reader does not decode data it is not asked
// for): it adds up the unpacked size for the progress, keeps the headers and refuses the archive
// before anything is written when an item could not be written safely.
int SurveyArchive(const std::string& archivePath, uint64_t& total, std::vector<ArchiveItem>& items,
                  const ConsoleSink& console) {
    ArchiveReader reader;
    if (!reader.ready())
        return kExtractError;
    if (!reader.Open(archivePath)) {
        ConsoleLine(console, "ERROR: can not open the file as archive: " + reader.ErrorText());
        return kExtractFailed;
    }
    return SurveyOpenArchive(reader, total, items, console);
}

// The second pass: the archive is decoded on a thread of its own while the items are written
// here, through the callback, on the caller's thread.
int ExtractItems(const std::string& outputFolder, const std::string& archivePath, uint64_t total,
                 ISevenZipCallback* progress, const StopFlag* stop, const ConsoleSink& console) {
    CQn7zEctractCallback callback(progress, console);
    if (!callback.Init(outputFolder)) {
        ConsoleLine(console, "ERROR: can not create output folder " + outputFolder);
        return kExtractFailed;
    }
    callback.SetTotal(total);
    DecodingThread decoder(archivePath);
    uint64_t completed = 0;
    for (;;) {
        DecodedPiece piece = decoder.Take();
        if (Stopped(stop)) {
            callback.ReportLine("\nERROR: stopped");
            return kExtractFailed;  // the callback removes the unfinished file
        }
        switch (piece.kind) {
            case DecodedPiece::Item:
                if (callback.GetStream(piece.item, AskMode::Extract) != kStatusOk)
                    return kExtractFailed;
                callback.PrepareOperation(AskMode::Extract);
                break;
            case DecodedPiece::Data:
                if (!callback.Write(piece.data.data(), piece.data.size())) {
                    callback.ReportLine("\nERROR: can not write output file");
                    return kExtractFailed;
                }
                completed += piece.data.size();
                callback.SetCompleted(&completed);
                decoder.Recycle(std::move(piece));
                break;
            case DecodedPiece::ItemDone:
                if (callback.SetOperationResult(OperationResult::Ok) != kStatusOk)
                    return kExtractFailed;
                break;
            case DecodedPiece::ItemFailed:
                // The reader reports a data CRC error as a warning: any failure is a data error.
                callback.SetOperationResult(OperationResult::DataError);
                callback.ReportLine("ERROR: " + piece.error);
                return kExtractFailed;
            case DecodedPiece::End:
                return callback.errorCount() == 0 ? kExtractOk : kExtractFailed;
            case DecodedPiece::Failed:
                callback.ReportLine("ERROR: " + piece.error);
                return kExtractFailed;
        }
    }
}

}  // namespace

// Items written at the same time must not meet: true when no path is written twice and no file
// has the path of a folder (stored or implied by another item's path). Otherwise the order in
// which they are written would decide the outcome.
bool PathsAreDistinct(const std::vector<ArchiveItem>& items) {
    std::unordered_map<std::string, bool> paths;  // path -> is a folder
    for (const ArchiveItem& item : items) {
        const auto parts = SplitItemPath(item.path);
        std::string path;
        for (size_t i = 0; parts && i < parts->size(); ++i) {
            path += (i ? "/" : "") + (*parts)[i];
            const bool folder = i + 1 < parts->size() || item.kind == ItemKind::Directory;
            const auto [at, added] = paths.emplace(path, folder);
            if (!added && (!folder || !at->second))
                return false;
        }
    }
    return true;
}

int SurveyOpenArchive(ArchiveReader& reader, uint64_t& total, std::vector<ArchiveItem>& items,
                      const ConsoleSink& console) {
    total = 0;
    ArchiveItem item;
    for (;;) {
        const ReadResult result = reader.Next(item);
        if (result == ReadResult::End)
            return kExtractOk;
        if (result == ReadResult::Failed) {
            ConsoleLine(console, "ERROR: " + reader.ErrorText());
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
            ConsoleLine(console, "ERROR: " + std::string(refusal) + ": " + item.path);
            return kExtractFailed;
        }
        total += item.size;
        items.push_back(item);
    }
}

namespace {

bool AllDecodeDirectly(const BlockLayout& layout, const std::vector<ArchiveItem>& items) {
    return std::all_of(layout.blocks.begin(), layout.blocks.end(),
                       [&](const ArchiveBlock& block) { return DecodesDirectly(block, items); });
}

}  // namespace

int ExtractArchive(const char* outputFolder, const char* archivePath, ISevenZipCallback* progress,
                   const ExtractOptions& options) {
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
            ConsoleLine(options.console, "ERROR: there is no such archive");
            return kExtractError;
        }
        if (S_ISDIR(st.st_mode)) {
            ConsoleLine(options.console, "ERROR: can't decompress folder");
            return kExtractError;
        }
        uint64_t total = 0;
        std::vector<ArchiveItem> items;
        const int surveyed = SurveyArchive(archivePath, total, items, options.console);
        if (surveyed != kExtractOk)
            return surveyed;
        if (Stopped(options.stop))
            return kExtractFailed;
        const std::optional<BlockLayout> layout = ReadBlockLayout(archivePath);
        const unsigned threads = layout ? BlockDecodingThreads(*layout, options.threads) : 1;
        // Blocks decoded straight from their bytes take no longer on one thread than libarchive
        // takes to decode them alone; others share out only between threads.
        if (layout && layout->itemCount == items.size() &&
            (threads > 1 || AllDecodeDirectly(*layout, items)) && PathsAreDistinct(items)) {
            items.shrink_to_fit();
            return ExtractBlocks({outputFolder, archivePath, &*layout, &items, total, progress,
                                  options.stop, threads, options.console});
        }
        items = {};
        return ExtractItems(outputFolder, archivePath, total, progress, options.stop,
                            options.console);
    } catch (const std::exception& e) {
        ConsoleLine(options.console, std::string("ERROR: ") + e.what());
        return kExtractError;
    }
}

}  // namespace enqx
