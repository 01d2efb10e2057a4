// The statistics receiver's request reading and judgement: any bytes from a client end in an
// answer, and an accepted event is stored as valid UTF-8.
#include <cstdlib>

#include "http_request.h"
#include "platform/text.h"
#include "stats_receiver_options.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const enqx::StatsReceiverOptions options = enqx::fuzz::FuzzReceiverOptions();
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const enqx::ParseResult parsed = enqx::ParseRequest(received, options.limits);
    if (parsed.state == enqx::ParseState::kBad && parsed.status < 400)
        std::abort();
    if (parsed.state != enqx::ParseState::kComplete)
        return 0;
    const enqx::ReportVerdict verdict =
        enqx::JudgeReport(parsed.request, options, enqx::fuzz::kFuzzNow);
    if (verdict.reason.empty() && !enqx::IsValidUtf8(verdict.eventLine))
        std::abort();
    return 0;
}
