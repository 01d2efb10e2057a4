// Fetching a release's signed manifest ("release.manifest" or "release.manifest2", beside the
// check list) from one mirror, for a build that carries the publisher's key.
#pragma once

#include <string>

#include "down/engine.h"
#include "verify/release_manifest.h"

namespace enqx {

// The download task id of the manifest fetch.
inline constexpr int32_t kManifestTaskId = 11;

// Downloads "<baseUrl><version>/release.manifest" (format 1) or ".../release.manifest2"
// (format 2) into `folder` (the temporary download folder, without a trailing "/") through the
// libcurl downloader of `engine` and reads it. The manifest comes back only when it is
// well-formed, at most kMaxManifestBytes, signed by `key`, in `format` and the manifest of
// `version`; otherwise the reading says why not (Missing also for a failed or stopped download).
ManifestReading FetchReleaseManifest(Engine& engine, const std::u16string& baseUrl,
                                     const std::u16string& version, const std::u16string& folder,
                                     const ReleaseKey& key, int format = 1);

}  // namespace enqx
