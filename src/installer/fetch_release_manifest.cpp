/*
 * Fetches one mirror's manifest and checks it. Old copies are deleted, the engine downloads the
 * file, and its size is bounded before the whole file is read into memory. ReadSignedManifest then
 * reads it against the key, and the result is matched to the version and format asked for. The
 * refusal stays Missing until the download succeeds and is Malformed after it.
 */
#include "installer/fetch_release_manifest.h"

#include <cstdio>
#include <fstream>

#include "platform/files.h"
#include "platform/text.h"

namespace enqx {

ManifestReading FetchReleaseManifest(Engine& engine, const std::u16string& baseUrl,
                                     const std::u16string& version, const std::u16string& folder,
                                     const ReleaseKey& key, int format) {
    ManifestReading reading;
    reading.refusal = ManifestRefusal::Missing;
    if (baseUrl.empty() || version.empty() || folder.empty())
        return reading;
    const std::string directory = Utf16ToUtf8(folder);
    const std::string name = format == 2 ? kManifest2FileName : kManifestFileName;
    const std::string path = directory + "/" + name;
    // Only what this mirror serves now may be read: no partial or complete file of an earlier
    // fetch, which another mirror served.
    std::remove((path + ".rj!").c_str());
    std::remove(path.c_str());
    const std::string url = Utf16ToUtf8(baseUrl) + Utf16ToUtf8(version) + "/" + name + "\r\n";
    if (engine.DownNN(url.c_str(), directory.c_str(), nullptr, kManifestTaskId, 500) != 1)
        return reading;

    reading.refusal = ManifestRefusal::Malformed;
    const std::optional<uint64_t> size = FileSize(path);
    // The size is checked before the buffer is allocated, so an oversized file never gets a buffer
    // of its size.
    if (!size || *size > kMaxManifestBytes) {
        reading.detail = "unreadable or larger than a manifest may be";
        return reading;
    }
    std::string text(static_cast<size_t>(*size), '\0');
    std::ifstream in(path, std::ios::binary);
    // A short read, or any byte left after it, means the file changed size between the size query
    // and the read.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())) ||
        in.peek() != std::char_traits<char>::eof()) {
        reading.detail = "changed while it was read";
        return reading;
    }
    reading = ReadSignedManifest(text, key);
    if (reading.manifest &&
        (reading.manifest->version != Utf16ToUtf8(version) || reading.manifest->format != format)) {
        reading.detail = "the manifest of version " + reading.manifest->version + " in format " +
                         std::to_string(reading.manifest->format);
        reading.refusal = ManifestRefusal::Malformed;
        reading.manifest.reset();
    }
    return reading;
}

}  // namespace enqx
