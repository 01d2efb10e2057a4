// Writing a release's signed manifest (verify/release_manifest.h) into a mirror tree.
#pragma once

#include <string>
#include <vector>

#include "signing_key.h"
#include "verify/release_manifest.h"

namespace enqx::release {

// Signs the manifest of `files` for `version` with `key` and puts it in place as
// TREE/V/release.manifest (written under a temporary name, replacing an older one).
bool WriteSignedManifest(const std::string& tree, const std::string& version,
                         std::vector<ManifestFile> files, const SigningKey& key,
                         std::string& error);

// Removes TREE/V/release.manifest when it is there: a release of V built again without a key must
// not keep the manifest of the content it replaces.
bool RemoveManifest(const std::string& tree, const std::string& version, std::string& error);

// The manifest line of text held in memory (the check list before it is written).
ManifestFile ManifestLineOfText(const std::string& path, const std::string& text);

}  // namespace enqx::release
