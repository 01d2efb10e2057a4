#include "http/http_reply.h"

#include <limits>

namespace enqx {
namespace {

constexpr size_t kStatusOffset = 9;
constexpr size_t kMaxLocation = 2047;
constexpr size_t kMaxLengthText = 63;

}  // namespace

bool IsHttpReply(std::string_view block) {
    return block.find("HTTP/") != std::string_view::npos;
}

int32_t ReplyStatus(std::string_view block) {
    int32_t status = 0;
    for (size_t i = kStatusOffset; i < kStatusOffset + 3 && i < block.size(); ++i) {
        if (block[i] < '0' || block[i] > '9')
            break;
        status = status * 10 + (block[i] - '0');
    }
    return status;
}

std::optional<std::string_view> HeaderValue(std::string_view block, std::string_view name,
                                            size_t maxLength) {
    const size_t at = block.find(name);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = block.substr(at + name.size());
    const size_t end = rest.find("\r\n");
    if (end == std::string_view::npos || end > maxLength)
        return std::nullopt;
    return rest.substr(0, end);
}

std::optional<std::string> RedirectTarget(std::string_view block) {
    const auto value = HeaderValue(block, "Location: ", kMaxLocation);
    if (!value)
        return std::nullopt;
    return std::string(*value);
}

std::optional<int64_t> ContentLength(std::string_view block) {
    auto value = HeaderValue(block, "Content-Length: ", kMaxLengthText);
    if (!value)
        return std::nullopt;
    while (!value->empty() && (value->back() == ' ' || value->back() == '\t'))
        value->remove_suffix(1);
    if (value->empty())
        return std::nullopt;
    int64_t length = 0;
    for (const char c : *value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (length > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

size_t FindHeaderEnd(std::string_view block, size_t within) {
    const size_t at = block.substr(0, within).find("\r\n\r\n");
    return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

}  // namespace enqx
