// Reading a built mirror tree back: its version, check list and manifest.
#pragma once

#include <optional>
#include <string>

namespace enqx::release {

// The version as the installer reads it: the body of TREE/version.dat with every CR LF removed.
// Empty when the file cannot be read or holds no plain version.
std::string ReadTreeVersion(const std::string& tree);

// The text of TREE/V/<name> (a manifest: release.manifest or release.manifest2); nothing when
// there is none. False (with the reason) when it is there but cannot be read, or is larger than a
// manifest may be.
bool ReadTreeManifest(const std::string& tree, const std::string& version, const std::string& name,
                      std::optional<std::string>& text, std::string& error);

}  // namespace enqx::release
