// Release manifests of both formats as a mirror may serve them: whatever is accepted has exactly
// one spelling (the writer gives back the signed bytes), names no path outside its folder, has
// package parts (format 2) that cover its one package exactly, in order and without a gap, and no
// signature other than the key's own passes.
#include <cstdint>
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
    const enqx::ReleaseManifest& manifest = parsed->manifest;
    if (manifest.format == 2) {
        const enqx::ManifestFile* package = manifest.PackageFile();
        if (!package || !manifest.package || manifest.release > INT64_MAX ||
            manifest.package->blocks.size() > enqx::kMaxManifestBlocks)
            std::abort();
        uint64_t at = enqx::kPackageStartHeaderBytes;
        for (const enqx::PackageSpan& block : manifest.package->blocks) {
            if (block.offset != at || block.size == 0 || block.size > package->digest.size - at)
                std::abort();
            at += block.size;
        }
        const enqx::PackageSpan& end = manifest.package->endHeader;
        if (end.offset != at || end.size == 0 || end.offset + end.size != package->digest.size)
            std::abort();
    } else if (manifest.format != 1 || manifest.package || manifest.release != 0) {
        std::abort();
    }
    // A key of all zero bytes signs nothing a fuzzer can find; the check must run cleanly.
    const enqx::ManifestReading reading =
        enqx::ReadSignedManifest(input, enqx::ReleaseKey::FromBytes({}));
    if (reading.manifest && parsed->manifest.key != enqx::ReleaseKeyBytes{})
        std::abort();
    return 0;
}
