// Block logs as read back from disk: a log that loads holds at most kMaxSegments records and
// encodes again to the same size.
#include <cstdlib>

#include "down/block_log.h"
#include "down/engine.h"
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    if (auto records = enqx::DecodeBlockLog(image)) {
        if (records->empty() || records->size() > enqx::kMaxSegments)
            std::abort();
        if (enqx::EncodeBlockLog(*records).size() != size)
            std::abort();
    }

    const std::string target = enqx::fuzz::ScratchDir() + "/target";
    enqx::fuzz::WriteScratchFile(enqx::BlockLogPath(target), data, size);
    enqx::SegmentList segments;
    std::unique_ptr<enqx::BlockLog> log;
    // An engine whose log goes nowhere: the fuzzer looks only at what loads.
    static enqx::Engine engine([] {
        enqx::EngineHooks quiet;
        quiet.log = [](std::string_view) {};
        return quiet;
    }());
    if (enqx::LoadBlockLog(engine, target, segments, log)) {
        if (segments.empty() || segments.size() > enqx::kMaxSegments || !log)
            std::abort();
    }
    log.reset();
    return 0;
}
