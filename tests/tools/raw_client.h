// A minimal loopback client: sends bytes to 127.0.0.1:port, ends its sending side and returns
// everything the server answers until it closes the connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace enqx::test {

std::string SendRaw(uint16_t port, std::string_view request);

}  // namespace enqx::test
