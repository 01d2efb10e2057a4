// Writing a release's signed manifests (verify/release_manifest.h) into a mirror tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signing_key.h"
#include "verify/release_manifest.h"

namespace enqx::release {

// Signs the manifests of `files` for `version` with `key` and puts them in place as
// TREE/V/release.manifest (format 1) and TREE/V/release.manifest2 (format 2: also the release
// number `release` and the parts of the package, read from TREE/<its folder>/enqx.7z), each
// written under a temporary name, replacing an older one. The second goes first, so that a tree
// never holds a format 1 manifest newer than its format 2 one.
bool WriteSignedManifests(const std::string& tree, const std::string& version, uint64_t release,
                          std::vector<ManifestFile> files, const SigningKey& key,
                          std::string& error);

// The parts of the package at `path` as format 2 signs them: its signature header, the packed
// bytes of each solid block, and the rest (the end header). Nothing, with the reason in `error`,
// when its end header cannot be read or its blocks leave a gap.
std::optional<PackageParts> ReadPackageParts(const std::string& path, std::string& error);

// Removes both manifests of V when they are there: a release of V built again without a key must
// not keep the manifests of the content it replaces.
bool RemoveManifest(const std::string& tree, const std::string& version, std::string& error);

// A release number as given on the command line: decimal digits, at most INT64_MAX.
std::optional<uint64_t> ParseReleaseNumber(const std::string& text);

// The manifest line of text held in memory (the check list before it is written).
ManifestFile ManifestLineOfText(const std::string& path, const std::string& text);

}  // namespace enqx::release
