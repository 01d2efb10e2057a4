// The built-in server configuration (resource DAT 172): three mirrors, each under two base URLs,
// and two web page addresses, read from an INI file through a temporary copy.
#pragma once

#include <string>
#include <string_view>

#include "platform/shared_value.h"

namespace enqx {

// Each value holds at most 1023 UTF-16 units; longer values are cut.
struct ServerConfig {
    std::u16string domainurl;
    std::u16string domainurl2;
    std::u16string sourceip;
    std::u16string domainurlhttp;
    std::u16string domainurlhttp2;
    std::u16string sourceiphttp;
    std::u16string installPopAddress;
    std::u16string downloadPopAddress;
};

// The libcurl base URLs of the three mirrors, copied for the start-up mirror probe.
struct MirrorUrls {
    std::u16string first;   // domainurl
    std::u16string second;  // domainurl2
    std::u16string source;  // sourceip
};

// Loads the built-in configuration through the temporary file "<folder>configFile<pid>.ini".
// `folder` is the program's folder with its trailing "/". False when the folder is empty, the
// resource is missing or too large, or the temporary file cannot be written (`config` is then
// untouched), and when one of domainurl, domainurlhttp, domainurlhttp2, sourceip, sourceiphttp
// is empty (the six server values read stay in `config`, the mirror strings and the two page
// addresses are not set). `probeMirrors` (the owner's copy for the mirror probe) is written only
// when the server check succeeds. The temporary file never remains.
bool LoadServerConfig(const std::string& folder, ServerConfig& config,
                      SharedValue<MirrorUrls>& probeMirrors);

// The same with the file's bytes given instead of the resource.
bool LoadServerConfigFromData(const std::string& folder, std::string_view fileBytes,
                              ServerConfig& config, SharedValue<MirrorUrls>& probeMirrors);

}  // namespace enqx
