/*
 * Reads back what a build wrote into a mirror tree. The version is taken from version.dat as the
 * installer would read it, and a manifest is read with a size cap, so that a tree can be compared
 * with what a new build is about to write.
 */
#include "release_tree.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "release_layout.h"
#include "verify/release_manifest.h"

namespace enqx::release {

std::string ReadTreeVersion(const std::string& tree) {
    std::ifstream in(tree + "/" + kVersionFileName, std::ios::binary);
    // Only the first 4096 bytes are read. A missing file gives a count of 0, so the result is an
    // empty string, which IsPlainName refuses.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    // Every CR LF is removed wherever it occurs, so "1.2\r\n" gives "1.2"; a lone CR or LF stays
    // and makes the version not plain.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 2);
    return IsPlainName(text) ? text : std::string();
}

bool ReadTreeManifest(const std::string& tree, const std::string& version, const std::string& name,
                      std::optional<std::string>& text, std::string& error) {
    const std::string path = tree + "/" + version + "/" + name;
    text.reset();
    std::ifstream in(path, std::ios::binary);
    // A missing file is not an error: the function returns true with text left empty.
    if (!in) {
        if (errno == ENOENT)
            return true;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Reading one byte more than the limit is what reveals a file that is too large.
    std::string bytes(kMaxManifestBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    // A short read sets eof and fail but not bad, so only a real read error stops here.
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    if (bytes.size() > kMaxManifestBytes) {
        error = path + " is larger than " + std::to_string(kMaxManifestBytes) + " bytes";
        return false;
    }
    text = std::move(bytes);
    return true;
}

}  // namespace enqx::release
