// Reading the raw HTTP replies the engine receives: a few bounded text searches over the first
// block of a reply, not a general HTTP parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace enqx {

// A reply is HTTP when its first block contains "HTTP/" anywhere.
bool IsHttpReply(std::string_view block);

// The decimal number in the 3 characters at offset 9 of the block (after "HTTP/1.1 "); 0 when
// there is no digit there.
int32_t ReplyStatus(std::string_view block);

inline bool IsSuccessStatus(int32_t status) {
    return status >= 200 && status <= 299;
}

// The text after `name` up to the next "\r\n"; nothing when `name` is absent, when no "\r\n"
// ends the value within the block, or when the value is longer than `maxLength`.
std::optional<std::string_view> HeaderValue(std::string_view block, std::string_view name,
                                            size_t maxLength);

// The value of header line `name` (matched whole and without regard to case, before the end of
// the header block), trimmed of blanks; nothing when no complete line carries it.
std::optional<std::string_view> HeaderLineValue(std::string_view block, std::string_view name);

// The target of a 301 reply: the "Location: " value, at most 2047 characters.
std::optional<std::string> RedirectTarget(std::string_view block);

// The "Content-Length" header line's value (at most 63 characters) as a non-negative 64-bit number;
// nothing when absent or not a decimal number that fits.
std::optional<int64_t> ContentLength(std::string_view block);

// The offset just past the first "\r\n\r\n" that ends within the first `within` bytes, or npos.
size_t FindHeaderEnd(std::string_view block, size_t within = 1024);

}  // namespace enqx
