// A private scratch folder for the targets that must go through files: made once per process
// under TMPDIR, removed with everything in it when the process exits.
#pragma once

#include <string>

namespace enqx::fuzz {

// The folder's path, without a trailing "/".
const std::string& ScratchDir();

// Writes `size` bytes to `path`, replacing the file; aborts when it cannot.
void WriteScratchFile(const std::string& path, const unsigned char* data, size_t size);

// Removes `path` and everything below it; a missing path is fine.
void RemoveTree(const std::string& path);

}  // namespace enqx::fuzz
