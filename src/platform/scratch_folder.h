// A private folder for a task's scratch files: "<temporary folder>/<prefix>XXXXXX" made with
// mode 0700, removed with everything in it when the object ends.
#pragma once

#include <string>

namespace enqx {

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when the folder could not be made (errno says why).
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace enqx
