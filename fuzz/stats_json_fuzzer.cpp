// The statistics receiver's JSON reading: the input as a report's token, and as the event body
// of a report with a valid token.
#include <cstdlib>

#include "platform/text.h"
#include "stats_receiver_options.h"
#include "token_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const enqx::StatsReceiverOptions options = enqx::fuzz::FuzzReceiverOptions();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)enqx::TokenProblem(text, options.settings, enqx::fuzz::kFuzzNow, 300);

    enqx::HttpRequest request;
    request.method = "POST";
    request.target = "/pc/event";
    request.headers = {{"_KW_TOKEN_",
                        R"({"AppKey":"0123456789ABCDEF0123456789ABCDEF","Sign":"047CC3",)"
                        R"("TimeStamp":"1700000000"})"}};
    request.body = std::string(text);
    const enqx::ReportVerdict verdict = enqx::JudgeReport(request, options, enqx::fuzz::kFuzzNow);
    if (verdict.reason.empty() && !enqx::IsValidUtf8(verdict.eventLine))
        std::abort();
    return 0;
}
