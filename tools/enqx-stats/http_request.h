// Reading one HTTP/1.x request with a Content-Length body from the bytes received so far.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace enqx {

struct HttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed
    std::string body;

    // Every value of the header `name` (matched without regard to case).
    std::vector<std::string> HeaderValues(std::string_view name) const;
};

struct RequestLimits {
    size_t maxHeaderBytes = 8192;
    size_t maxBodyBytes = 16384;
};

enum class ParseState { kNeedMore, kComplete, kBad };

struct ParseResult {
    ParseState state = ParseState::kNeedMore;
    HttpRequest request;  // filled when complete
    int status = 0;       // HTTP status to answer a bad request with
    std::string reason;   // why the request is bad
};

// Header lines may end in CR LF or a bare LF; an empty line ends the header block. The body is
// the Content-Length bytes that follow (none without that header); bytes beyond it are ignored.
ParseResult ParseRequest(std::string_view received, const RequestLimits& limits = {});

}  // namespace enqx
