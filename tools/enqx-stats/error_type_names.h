// What the installer's error types ("errortype" of an "Error" report) mean, for the report's
// readers: the installer sends bare codes.
#pragma once

#include <string>
#include <string_view>

namespace enqx {

// A short description of the code, such as "package download failed"; for a code the installer
// does not send, "unknown error type".
std::string ErrorTypeName(std::string_view code);

}  // namespace enqx
