// The first block of an HTTP reply, read as the size query and the downloads read it.
#include <cstdlib>
#include <string_view>

#include "http/http_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    // Blocks not taken for a reply end here, so every check below runs only on accepted replies.
    if (!enqx::IsHttpReply(block))
        return 0;
    const int32_t status = enqx::ReplyStatus(block);
    if (status < 0 || status > 999)
        std::abort();
    if (const auto location = enqx::RedirectTarget(block); location && location->size() > 2047)
        std::abort();
    if (const auto length = enqx::ContentLength(block); length && *length < 0)
        std::abort();
    // The value must be a view into the block itself, no longer than the 100-byte limit passed in;
    // the pointer checks catch a view reaching past either end.
    if (const auto value = enqx::HeaderValue(block, "Content-Range: ", 100)) {
        if (value->size() > 100 || value->data() < block.data() ||
            value->data() + value->size() > block.data() + block.size())
            std::abort();
    }
    const size_t end = enqx::FindHeaderEnd(block);
    // npos means no header end was found; any other result must be an offset inside the block and
    // within its first 1024 bytes.
    if (end != std::string_view::npos && (end > block.size() || end > 1024))
        std::abort();
    return 0;
}
