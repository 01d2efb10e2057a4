// The wire of the statistics benches: connections to a receiver on 127.0.0.1 from a chosen
// loopback address, and one signed report sent the way the installer sends it.
#pragma once

#include <cstdint>
#include <string>

#include "report/report_settings.h"

namespace enqx::bench {

// A connection to 127.0.0.1:`port` from the loopback address `source` (empty: any); with
// `block` false it is non-blocking and may still be connecting. -1 when it cannot be made.
int ConnectFrom(uint16_t port, const std::string& source, bool block = true);

// Sends `request` on a connection of its own and returns the reply's status code; 0 when the
// connection failed or no reply came within 15 s.
int SendReport(uint16_t port, const std::string& source, const std::string& request);

// The installer's report request for the JSON `body`, its token made at `stamp`.
std::string ReportRequest(const ReportSettings& settings, uint32_t stamp, const std::string& body);

}  // namespace enqx::bench
