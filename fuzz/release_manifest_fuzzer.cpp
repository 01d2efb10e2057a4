// Release manifests as a mirror may serve them: whatever is accepted has exactly one spelling
// (the writer gives back the signed bytes), names no path outside its folder, and no signature
// other than the key's own passes.
#include <cstdlib>
#include <string_view>

#include "verify/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<enqx::ParsedManifest> parsed = enqx::ParseManifest(input, error);
    if (!parsed)
        return 0;
    if (enqx::FormatManifestBody(parsed->manifest) != parsed->signedPart)
        std::abort();
    // Two components, neither empty nor "." or "..": the path stays in its folder.
    for (const enqx::ManifestFile& file : parsed->manifest.files) {
        const size_t slash = file.path.find('/');
        if (slash == 0 || slash == std::string::npos || slash + 1 == file.path.size() ||
            file.path.find('/', slash + 1) != std::string::npos || file.path[0] == '.' ||
            file.path[slash + 1] == '.')
            std::abort();
    }
    // A key of all zero bytes signs nothing a fuzzer can find; the check must run cleanly.
    const enqx::ManifestReading reading =
        enqx::ReadSignedManifest(input, enqx::ReleaseKey::FromBytes({}));
    if (reading.manifest && parsed->manifest.key != enqx::ReleaseKeyBytes{})
        std::abort();
    return 0;
}
