// Which mirror a run downloads from: the start-up probe that finds the first mirror answering,
// the ring that a failed download moves along, and the codes that name the mirrors in the
// progress record.
#pragma once

#include <functional>
#include <string>

#include "config/server_config.h"
#include "platform/stop_flag.h"

namespace enqx {

// One request to a base URL: 0 when the mirror answered at all (an error page counts). A set
// `cancel` ends it early with any other result.
using MirrorProbe = std::function<int(const std::string& url, const StopFlag* cancel)>;

// Probes the first two mirrors at once, up to three times, and returns the first that answered,
// the first mirror when both are found answering at the same moment; the third mirror, unprobed,
// when neither answered. Empty when the configuration has none or `stop` (may be null) was set.
std::string ProbeMirrors(const MirrorUrls& mirrors, const MirrorProbe& probe,
                         const StopFlag* stop = nullptr);

// The mirror after `current` in the ring domainurl -> domainurl2 -> sourceip -> domainurl; a URL
// that is none of them restarts the ring at domainurl.
std::u16string NextMirror(const ServerConfig& config, const std::u16string& current);

// "11", "13" or "12" for the first, second or third mirror, empty for any other URL.
std::string MirrorCode(const ServerConfig& config, const std::u16string& serverUrl);
// "1", "2" or "3" for the first, second or third mirror (the numbers the download reports give
// them), empty for any other URL.
std::string MirrorNumber(const ServerConfig& config, const std::u16string& serverUrl);

}  // namespace enqx
