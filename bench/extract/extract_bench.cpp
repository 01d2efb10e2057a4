// enqx-extract-bench ARCHIVE DIR [--window] [--threads N]: one ExtractArchive as the installer
// runs it, with a CDeCompressProgress. With --window its messages go to a window stand-in that
// handles them on a thread of its own, as the main window does (reads the record, works out the
// percentage); without, the sink has no window and posts nothing. --threads N decodes at most N
// blocks at once (default one per core). Prints the result, the message count and
// the last percentage on standard error; the extraction's console lines go to standard output.
// enqx-extract-bench ARCHIVE --decode-only: only reads every item's data through libarchive,
// writing nothing: the speed of the library's own decoding, for comparison.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "extract/archive_reader.h"
#include "extract/decompress_progress.h"
#include "extract/extract_archive.h"
#include "platform/message_thread.h"

namespace {

using namespace enqx;

// What the main window does with a progress message: reads the record and works out the
// percentage, which it keeps in `percent`.
MessageThread::Handler ProgressWindowHandler(int& percent) {
    return [&percent](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (message != WM_DECOMPRESS_PROGRESS || lParam != kDecompressProgressTag)
            return 0;
        DecompressProgressMessage progress(wParam);
        const float total = static_cast<float>(progress.total() >> 20);
        const float done = static_cast<float>(progress.completed() >> 20);
        if (total > 0)
            percent = static_cast<int>(done / total * 100.0f);
        return 0;
    };
}

int DecodeOnly(const char* archivePath) {
    ArchiveReader reader;
    if (!reader.ready() || !reader.Open(archivePath))
        return 1;
    uint64_t bytes = 0;
    ArchiveItem item;
    for (ReadResult next; (next = reader.Next(item)) != ReadResult::End;) {
        if (next == ReadResult::Failed)
            return 1;
        const void* data = nullptr;
        size_t size = 0;
        ReadResult read;
        while ((read = reader.ReadBlock(data, size)) == ReadResult::Ok)
            bytes += size;
        if (read == ReadResult::Failed)
            return 1;
    }
    std::fprintf(stderr, "decoded %llu bytes\n", static_cast<unsigned long long>(bytes));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[2], "--decode-only") == 0)
        return DecodeOnly(argv[1]);
    bool withWindow = false;
    ExtractOptions options;
    bool usage = argc < 3;
    for (int i = 3; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--window") == 0)
            withWindow = true;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            options.threads = static_cast<unsigned>(std::atoi(argv[++i]));
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr,
                     "usage: enqx-extract-bench ARCHIVE DIR [--window] [--threads N]\n"
                     "       enqx-extract-bench ARCHIVE --decode-only\n");
        return 2;
    }
    int percent = -1;  // the window's, read after it has closed
    std::unique_ptr<MessageThread> window;
    if (withWindow)
        window = std::make_unique<MessageThread>(ProgressWindowHandler(percent));
    int result;
    {
        CDeCompressProgress sink(window.get());
        result = ExtractArchive(argv[2], argv[1], &sink, options);
    }
    if (window) {
        window->Close();
        std::fprintf(stderr, "result %d, %llu messages handled, last at %d%%\n", result,
                     static_cast<unsigned long long>(window->handled()), percent);
    } else {
        std::fprintf(stderr, "result %d\n", result);
    }
    return result == kExtractOk ? 0 : 1;
}
