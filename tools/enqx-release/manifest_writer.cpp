#include "manifest_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "staged_file.h"

namespace enqx::release {

bool WriteSignedManifest(const std::string& tree, const std::string& version,
                         std::vector<ManifestFile> files, const SigningKey& key,
                         std::string& error) {
    const std::string body = FormatManifestBody({version, key.publicKey(), std::move(files)});
    if (body.empty()) {
        error =
            "the release cannot be put in a manifest (a name that is not plain, a file "
            "listed twice, or more than " +
            std::to_string(kMaxManifestBytes) + " bytes of manifest)";
        return false;
    }
    const std::optional<ReleaseSignature> signature = key.Sign(body);
    if (!signature) {
        error = "cannot sign the manifest";
        return false;
    }
    StagedFile manifest;
    return manifest.Create(tree + "/" + version, kManifestFileName, error) &&
           manifest.WriteText(body + FormatManifestSignature(*signature), error) &&
           manifest.Finish(StagedFile::Existing::Replace, error);
}

bool RemoveManifest(const std::string& tree, const std::string& version, std::string& error) {
    const std::string path = tree + "/" + version + "/" + kManifestFileName;
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

ManifestFile ManifestLineOfText(const std::string& path, const std::string& text) {
    Sha256 sha;
    sha.Update(text.data(), text.size());
    return {path, {text.size(), sha.Finish()}};
}

}  // namespace enqx::release
