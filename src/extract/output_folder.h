// The folder an extraction writes into, and the files written in it.
//
// Everything below the output folder is reached from the folder's descriptor one name at a time,
// never following a symbolic link, so that no item reaches a file outside the folder through a
// link (one that was already there or one that an earlier item tried to place).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace enqx {

class OutputFolder {
  public:
    // Creates the folder and its missing parents, then opens it. False when that fails.
    bool Open(const std::string& path);
    // The folder below this one named by `parts`, each missing one created. Invalid (errno set)
    // when a part cannot be created or is not a real folder (a file or a symbolic link).
    UniqueFd OpenSubfolder(const std::vector<std::string>& parts) const;

  private:
    UniqueFd root_;
};

// A file written under a temporary name in its folder and given its own name only when it is
// complete, so that a failed or interrupted item never looks like a complete file. Giving it its
// name replaces whatever file (also a read-only one) or link had that name.
class PendingFile {
  public:
    PendingFile() = default;
    ~PendingFile() { Discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file in `folder`. False (errno set) when it cannot be created.
    bool Create(UniqueFd folder, std::string name);
    bool Write(const void* data, size_t size);
    bool SetModificationTime(const timespec& time);
    // Applies the stored permissions as far as they matter here: a file without the owner's
    // write bit becomes read-only, one with the owner's execute bit becomes executable. Write
    // access and special bits are never added.
    bool ApplyPermissions(unsigned storedMode);
    // Closes the file and gives it its name. False (errno set) when either fails; the temporary
    // file is then removed.
    bool Commit();
    // Closes and removes the temporary file, if any.
    void Discard();
    bool open() const { return file_.valid(); }

  private:
    UniqueFd folder_;
    UniqueFd file_;
    std::string name_;
    std::string temporaryName_;
};

}  // namespace enqx
