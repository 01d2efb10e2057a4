// The fixed request texts the engine sends on raw sockets. They are part of the wire format and
// are reproduced byte for byte, including the JSON POST's extra "\r\n" after the header block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace enqx {

// The long GET for `objectPath` on `host`, with "Range: bytes=first-last\r\n" when `length` is
// not 0 (last = first + length - 1).
std::string BuildLongGet(std::string_view host, std::string_view objectPath, int64_t first,
                         int64_t length);

// The JSON POST: request line, `extraHeaders` inserted unchanged, the fixed headers with
// "Content-Length" = body length + 1, an empty line, an extra "\r\n", then the body.
std::string BuildJsonPost(std::string_view host, std::string_view objectPath,
                          std::string_view extraHeaders, std::string_view body);

}  // namespace enqx
