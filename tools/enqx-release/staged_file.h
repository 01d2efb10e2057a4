// A file of the mirror tree written under a temporary name beside its place and moved into place
// only when complete and flushed to disk, so that a mirror never serves a half-written file.
#pragma once

#include <string>

namespace enqx::release {

class StagedFile {
  public:
    // What to do when the final name is already taken.
    enum class Existing {
        Replace,     // replace it (the version file, a version's check list)
        KeepIfSame,  // keep it when it has the same content, refuse otherwise (release files,
                     // which a published check list may still list)
    };

    // Creates the folder when missing and an empty temporary file in it. False (with the reason
    // in `error`) when that fails.
    bool Create(const std::string& folder, const std::string& name, std::string& error);
    ~StagedFile();
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // The temporary file, for writers that open it themselves.
    const std::string& temporaryPath() const { return temporary_; }
    const std::string& finalPath() const { return final_; }

    bool WriteText(const std::string& text, std::string& error);
    bool CopyFrom(const std::string& source, std::string& error);
    // False (with the reason) when `existing` would refuse to put the file in place now.
    bool CanFinish(Existing existing, std::string& error) const;
    // Flushes the file to disk and moves it into place. False (the temporary file removed) when
    // that fails or `existing` refuses.
    bool Finish(Existing existing, std::string& error);

  private:
    std::string folder_;
    std::string final_;
    std::string temporary_;
};

}  // namespace enqx::release
