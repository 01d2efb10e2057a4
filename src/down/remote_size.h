// The size of a remote file by protocol.
#pragma once

#include <cstdint>
#include <string_view>

#include "down/down_item.h"

namespace enqx {

class Engine;

// The sum of the sizes of the URLs of `urlText` (lines separated by "\r\n"): http through
// GetHttpFileSize, ftp through GetFtpFileSize, https through GetCurlFileSize. A failed line adds
// -1, so one failure makes the sum negative; a line of no known protocol adds nothing. -1 when the
// engine is not ready. Messages go to the engine's log.
int64_t GetRemoteFileSize(const Engine& engine, std::string_view urlText, const StopFlag* stopFlag);

// Opens the control connection of an ftp URL and closes it again: no FTP command is exchanged, so
// an ftp mirror never supplies a size. Always -1.
int64_t GetFtpFileSize(const Engine& engine, std::string_view url, const StopFlag* stopFlag);

}  // namespace enqx
