/*
 * Judges the replies to ranged GETs: ParseContentRange reads a Content-Range header of the form
 * "bytes first-last/total" into numbers, and UsableBodyLength uses it with the status to decide
 * how many body bytes may be written at a requested offset. Every parse or check that fails yields
 * nothing.
 */
#include "down/range_reply.h"

#include <charconv>

#include "http/http_reply.h"
#include "platform/text.h"

namespace enqx {
namespace {

// Reads a decimal number up to `stop`, which must follow it directly.
bool Number(std::string_view& text, char stop, uint64_t& value) {
    // from_chars takes no sign or leading space, and a value past 64 bits is an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    // A stop of '\0' means the number must end the text, so trailing characters fail the parse.
    if (stop == '\0')
        return text.empty();
    if (text.empty() || text.front() != stop)
        return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view header) {
    std::optional<std::string_view> value = HeaderLineValue(header, "Content-Range");
    if (!value || value->size() < 6 || !EqualsNoCase(value->substr(0, 6), "bytes "))
        return std::nullopt;
    std::string_view text = value->substr(6);
    ContentRange range;
    if (!Number(text, '-', range.first) || !Number(text, '/', range.last) ||
        !Number(text, '\0', range.total) || range.last < range.first || range.last >= range.total)
        return std::nullopt;
    return range;
}

std::optional<uint64_t> UsableBodyLength(int32_t status, std::string_view header, uint64_t first,
                                         uint64_t fileSize) {
    if (status == 206) {
        const std::optional<ContentRange> range = ParseContentRange(header);
        if (!range || range->first != first || range->total != fileSize)
            return std::nullopt;
        // last is inclusive: 100-199 is 100 bytes.
        return range->last - range->first + 1;
    }
    if (status == 200 && first == 0) {
        const std::optional<int64_t> announced = ContentLength(header);
        // A 200 with no Content-Length is still taken as the whole file.
        if (announced && static_cast<uint64_t>(*announced) != fileSize)
            return std::nullopt;
        return fileSize;
    }
    return std::nullopt;
}

}  // namespace enqx
