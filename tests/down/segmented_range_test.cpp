/*
 * Checks UsableBodyLength, which decides from a reply's status and header how many body bytes may
 * be written at the requested offset, or returns no value when none may. A 206 is accepted only
 * when its Content-Range is in bytes, starts at the requested byte, ends inside the file and names
 * the same total. A 200 is accepted only when the request began at byte 0 and any Content-Length
 * equals the file size.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "down/range_reply.h"

namespace enqx {
namespace {

struct RangeCase {
    const char* name;
    int32_t status;
    const char* headers;  // header lines after the status line
    uint64_t first;       // the byte the request started at
    std::optional<uint64_t> usable;
};

// The file is 1000 bytes long in every case.
TEST(SegmentedRangeReply, WritesOnlyTheBytesThatWereAskedFor) {
    // For a 206 the usable count is end minus start plus one: 333-665 gives 333, and 900-999 gives
    // 100.
    const RangeCase cases[] = {
        {"206 at the asked byte", 206, "Content-Range: bytes 333-665/1000\r\n", 333, 333},
        {"206 reaching the end", 206, "Content-Range: bytes 900-999/1000\r\n", 900, 100},
        {"header name in any case", 206, "content-range:  bytes 0-9/1000\r\n", 0, 10},
        {"206 from another byte", 206, "Content-Range: bytes 0-665/1000\r\n", 333, std::nullopt},
        {"206 of another file", 206, "Content-Range: bytes 333-665/2000\r\n", 333, std::nullopt},
        {"206 without a range", 206, "Content-Length: 333\r\n", 333, std::nullopt},
        {"206 with an unknown total", 206, "Content-Range: bytes 333-665/*\r\n", 333, std::nullopt},
        {"206 ending before it starts", 206, "Content-Range: bytes 333-300/1000\r\n", 333,
         std::nullopt},
        {"206 past the file's end", 206, "Content-Range: bytes 333-1000/1000\r\n", 333,
         std::nullopt},
        {"206 in other units", 206, "Content-Range: items 333-665/1000\r\n", 333, std::nullopt},
        {"200 for a request from byte 0", 200, "Content-Length: 1000\r\n", 0, 1000},
        {"200 without a length", 200, "", 0, 1000},
        {"200 for a request from byte 333", 200, "Content-Length: 1000\r\n", 333, std::nullopt},
        {"200 of another size", 200, "Content-Length: 999\r\n", 0, std::nullopt},
        {"204", 204, "", 0, std::nullopt},
    };
    for (const RangeCase& c : cases) {
        // Puts an HTTP/1.1 status line in front of the case's header lines.
        const std::string header = "HTTP/1.1 " + std::to_string(c.status) + " X\r\n" + c.headers;
        EXPECT_EQ(UsableBodyLength(c.status, header, c.first, 1000), c.usable) << c.name;
    }
}

}  // namespace
}  // namespace enqx
