// What a hostile mirror can do to the check list's 32-bit hash: change a file's bytes and keep
// its ComputeFileHash value, so that only a cryptographic digest tells the copies apart.
#pragma once

#include <string>

namespace enqx::test {

// A copy of `content` (at least 8 bytes) that differs in its first eight bytes and has the same
// length and ComputeFileHash value.
std::string SameHashForgery(const std::string& content);

}  // namespace enqx::test
