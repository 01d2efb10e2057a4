/*
 * Answers questions about the first received block of an HTTP reply with bounded searches over a
 * string_view: the status number at a fixed offset, a raw "Name: " substring value, a
 * case-insensitive whole header line, a redirect target and a checked Content-Length. Only the
 * redirect target is copied into a new string; every other returned view points into the caller's
 * block and is valid only as long as that block is.
 */
#include "http/http_reply.h"

#include <limits>

#include "platform/text.h"

namespace enqx {
namespace {

// "HTTP/1.1 " is 9 characters long, so the three status digits start here.
constexpr size_t kStatusOffset = 9;
constexpr size_t kMaxLocation = 2047;
constexpr size_t kMaxLengthText = 63;

}  // namespace

bool IsHttpReply(std::string_view block) {
    return block.find("HTTP/") != std::string_view::npos;
}

int32_t ReplyStatus(std::string_view block) {
    int32_t status = 0;
    // Digits are read up to the first non-digit: "HTTP/1.1 404 Not Found" gives 404, "HTTP/1.1 2x"
    // gives 2, and a block of 9 characters or fewer gives 0.
    for (size_t i = kStatusOffset; i < kStatusOffset + 3 && i < block.size(); ++i) {
        if (block[i] < '0' || block[i] > '9')
            break;
        status = status * 10 + (block[i] - '0');
    }
    return status;
}

std::optional<std::string_view> HeaderValue(std::string_view block, std::string_view name,
                                            size_t maxLength) {
    // This is a case-sensitive substring search over the whole block, not tied to line starts, so
    // the first occurrence anywhere is taken.
    const size_t at = block.find(name);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = block.substr(at + name.size());
    const size_t end = rest.find("\r\n");
    // A value that has no line end inside the block is refused, just like one longer than
    // maxLength.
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

std::optional<std::string_view> HeaderLineValue(std::string_view block, std::string_view name) {
    const size_t headerEnd = block.find("\r\n\r\n");
    // Cutting just past the blank line's first "\r\n" keeps the last header line's own terminator,
    // so the loop still treats that line as complete. Without a blank line, the whole block is
    // searched.
    const std::string_view header =
        headerEnd == std::string_view::npos ? block : block.substr(0, headerEnd + 2);
    // The status line is no header line; every header line ends with "\r\n".
    size_t lineStart = header.find("\r\n");
    while (lineStart != std::string_view::npos) {
        // Steps over the "\r\n" that ended the previous line, or the status line on the first
        // pass.
        lineStart += 2;
        const size_t lineEnd = header.find("\r\n", lineStart);
        // A last line with no "\r\n" is incomplete and yields nothing.
        if (lineEnd == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = header.substr(lineStart, lineEnd - lineStart);
        const size_t colon = line.find(':');
        // The colon must sit exactly at name.size(), so neither "Content-Length-X" nor
        // "X-Content-Length" matches "Content-Length".
        if (colon == name.size() && EqualsNoCase(line.substr(0, colon), name)) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            return value;
        }
        lineStart = lineEnd;
    }
    return std::nullopt;
}

std::optional<int64_t> ContentLength(std::string_view block) {
    const auto value = HeaderLineValue(block, "Content-Length");
    // A value that is empty after trimming counts as absent. A value over 63 characters is refused
    // before any digit is read.
    if (!value || value->empty() || value->size() > kMaxLengthText)
        return std::nullopt;
    int64_t length = 0;
    for (const char c : *value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Overflow is checked before multiplying. For example, 922337203685477580 followed by the
        // digit 8 exceeds (max - 8) / 10 = 922337203685477579 and is refused. The same prefix
        // followed by 7 still fits and gives the largest int64.
        if (length > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

size_t FindHeaderEnd(std::string_view block, size_t within) {
    // The whole "\r\n\r\n" must lie within the first `within` bytes. The result is the offset of
    // the first body byte, so a 96-byte header followed by the blank line gives 100.
    const size_t at = block.substr(0, within).find("\r\n\r\n");
    return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

}  // namespace enqx
