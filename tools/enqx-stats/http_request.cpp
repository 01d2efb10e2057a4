/*
 * Parses one HTTP/1.x request incrementally. The caller passes all bytes received so far on each
 * call and gets kNeedMore until the header block and the whole Content-Length body are present. It
 * then gets kComplete with the request, or kBad with a status and reason. Each call rescans from
 * the start: the first line goes to ParseRequestLine, later lines become headers up to the empty
 * line, and the headers then decide how many body bytes to wait for.
 */
#include "http_request.h"

#include <charconv>

#include "platform/text.h"

namespace enqx {
namespace {

// The status is what the caller answers with; the request part may be partly filled.
ParseResult Bad(int status, std::string reason) {
    ParseResult result;
    result.state = ParseState::kBad;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

// Splits "METHOD SP TARGET SP HTTP/1.x".
bool ParseRequestLine(std::string_view line, HttpRequest& request) {
    const size_t first = line.find(' ');
    // With no first space, npos carries through, so the single check below rejects both cases. A
    // third space stays inside the version, which then fails the comparison: "GET /a b HTTP/1.1"
    // gives the version "b HTTP/1.1".
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos)
        return false;
    const std::string_view version = line.substr(second + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    return !request.method.empty() && !request.target.empty();
}

}  // namespace

std::vector<std::string> HttpRequest::HeaderValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name))
            values.push_back(value);
    }
    return values;
}

ParseResult ParseRequest(std::string_view received, const RequestLimits& limits) {
    ParseResult result;
    HttpRequest& request = result.request;
    size_t pos = 0;
    bool firstLine = true;
    while (true) {
        const size_t eol = received.find('\n', pos);
        // A line end at or past maxHeaderBytes counts as not found. With a limit of 8192 and 9000
        // bytes but no complete header block, the answer is 431. With 100 bytes and no LF yet, the
        // answer is need more.
        if (eol == std::string_view::npos || eol >= limits.maxHeaderBytes) {
            if (received.size() >= limits.maxHeaderBytes)
                return Bad(431, "header block too large");
            return result;  // need more
        }
        std::string_view line = received.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = eol + 1;
        if (firstLine) {
            if (!ParseRequestLine(line, request))
                return Bad(400, "malformed request line");
            firstLine = false;
            continue;
        }
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return Bad(400, "malformed header line");
        request.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(Trim(line.substr(colon + 1))));
    }

    // Any Transfer-Encoding is refused, so the body is always exactly Content-Length bytes.
    if (!request.HeaderValues("Transfer-Encoding").empty())
        return Bad(501, "transfer codings are not accepted");
    const std::vector<std::string> lengths = request.HeaderValues("Content-Length");
    // Two Content-Length headers are refused even when they are equal.
    if (lengths.size() > 1)
        return Bad(400, "more than one Content-Length");
    size_t length = 0;  // a request without Content-Length has no body
    const std::string text = lengths.empty() ? "0" : lengths.front();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    // A length too large for size_t is reported as too large, not as malformed.
    if (error == std::errc::result_out_of_range)
        return Bad(413, "body too large");
    if (error != std::errc() || end != text.data() + text.size())
        return Bad(400, "malformed Content-Length");
    if (length > limits.maxBodyBytes)
        return Bad(413, "body too large");
    // If 3 body bytes have arrived and Content-Length is 5, this waits. Bytes past the body are
    // left unread.
    if (received.size() - pos < length)
        return result;  // need more
    request.body = std::string(received.substr(pos, length));
    result.state = ParseState::kComplete;
    return result;
}

}  // namespace enqx
