// The folder an installation writes into, on ground it cannot trust: a folder that other users may
// write to, another installer writing into the same folder, files that earlier runs left behind.
#pragma once

#include <mutex>
#include <string>

#include "config/language_texts.h"
#include "platform/unique_fd.h"

namespace enqx {

enum class FolderProblem {
    None,
    CannotCreate,         // the folder (or its "tmp_download") cannot be made
    NotWritable,          // this user cannot write into it
    SharedWithoutSticky,  // other users may write into it and rename or replace our files
    PathTooLong,          // the paths of its files would not fit the path buffers
    InUse,                // another installation is running into it
    // It (or its "tmp_download") belongs to another user than this one or root, who could put
    // links or files of their own in the installation's place at any time.
    OwnedByOther,
};

// Makes the install folder `folder` (with its trailing "/") and its "tmp_download" (a link in the
// place of "tmp_download" is removed, never followed) and checks that an installation can write
// there safely. `error` receives the system's error number of a failed call (0 otherwise).
FolderProblem PrepareInstallFolder(const std::string& folder, int& error);

// The text that tells the player why a folder cannot be used; its "%s" stands for the folder.
LanguageKey FolderProblemKey(FolderProblem problem);

// One installation into a folder at a time: the lock is an flock on the folder itself, held for
// as long as this object keeps it (the process's end releases it, even after a kill), so no lock
// file is left behind.
class InstallFolderLock {
  public:
    InstallFolderLock() = default;
    ~InstallFolderLock() { Release(); }
    InstallFolderLock(const InstallFolderLock&) = delete;
    InstallFolderLock& operator=(const InstallFolderLock&) = delete;

    // Holds the lock of `folder`, giving up a lock of another folder first. True when held (also
    // when it was held already); false when another process holds it or the folder cannot be
    // opened (errno tells which).
    bool Acquire(const std::string& folder);
    void Release();

  private:
    std::mutex lock_;
    UniqueFd fd_;         // guarded by lock_
    std::string folder_;  // guarded by lock_
};

// Removes what earlier, ended runs of this installer left in `folder` and below it, made by any
// process but this one: the hidden partial files of an extraction (".enqx-<pid>-<n>.part"), its
// write test (".enqx-probe-<pid>"), and in "tmp_download" and "ini" the half-written replacements
// of the installer's records ("<name>.tmp<pid>.<n>"). Nothing else is touched and no link is
// followed. Call it with the folder's lock held. The number of files removed.
int RemoveLeftoverFiles(const std::string& folder);

}  // namespace enqx
