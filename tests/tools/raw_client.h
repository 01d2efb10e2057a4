// A minimal loopback client: sends bytes to 127.0.0.1:port, ends its sending side and returns
// everything the server answers until it closes the connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace enqx::test {

// `source`: the loopback address to send from (the system's choice when null). `timeoutMs`:
// when positive, what was received by then is returned if the server has not closed.
std::string SendRaw(uint16_t port, std::string_view request, const char* source = nullptr,
                    int timeoutMs = 0);

}  // namespace enqx::test
