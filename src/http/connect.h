// Opening the engine's TCP connections (IPv4), with time-outs, bounded attempts and flags through
// which a caller abandons an attempt.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/net_log.h"
#include "platform/stop_flag.h"

namespace enqx {

// How connections look host names up. `lookUp` gives the first IPv4 address of a name, or
// nothing; it runs on a helper thread that may outlive the call (a stop does not wait for it), so
// it must own everything it uses. Empty: the system's getaddrinfo. Tests put their own here.
struct NameResolver {
    std::function<std::optional<in_addr>(const std::string& host)> lookUp;
};

// Connects to host:port with up to `attempts` attempts of `seconds` each; the socket's send and
// receive time-outs are `seconds` too. A dotted address is used as it is, a name is looked up
// first with `resolver`. Gives up, also during the lookup, when `stopFlag` or `preemptFlag` (which
// may be null; `stopFlag` may not) is set. Each failed attempt is written to `log`. 0 with
// `socket` connected and blocking; -1 otherwise.
int32_t ConnWithTime(int& socket, int seconds, int attempts, std::string_view host, int32_t port,
                     const StopFlag* stopFlag, const StopFlag* preemptFlag, const NetLog& log,
                     const NameResolver& resolver = {});

// Connects with up to 3 tries of five one-second waits, looking names up with ResolveHost. No
// socket time-outs are set. A null `stopFlag` is never set. 0 with `socket` connected and
// blocking; -1 otherwise.
int32_t ConnWithRetry(int& socket, std::string_view host, int32_t port, const StopFlag* stopFlag,
                      const NameResolver& resolver = {});

// The first IPv4 address of `host`, or nothing when the lookup fails, takes more than 2500 ms or
// a flag (either may be null) is set first. The lookup runs on a helper thread that is left to
// finish on its own when it is abandoned (a thread cannot be ended safely from outside); its
// result then goes nowhere.
std::optional<in_addr> ResolveHost(std::string_view host, const StopFlag* stopFlag = nullptr,
                                   const StopFlag* preemptFlag = nullptr,
                                   const NameResolver& resolver = {});

}  // namespace enqx
