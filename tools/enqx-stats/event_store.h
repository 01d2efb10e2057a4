// The receiver's output: one JSON line per accepted report.
#pragma once

#include <string>
#include <string_view>

namespace enqx {

// Appends `line` and a newline to the file (created when missing) in one write, so concurrent
// readers and appenders never see a partial line of ours. On a short write the file is cut back
// to where it was. False when the line could not be stored.
bool AppendEventLine(const std::string& path, std::string_view line);

}  // namespace enqx
