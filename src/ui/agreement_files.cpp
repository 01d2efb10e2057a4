#include "ui/agreement_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/resources.h"

namespace enqx::ui {
namespace {

// True when `folder` is a real folder (not a link) of this user that no one else can write.
// Never changes the folder: a parent that fails this is not ours to repair.
bool IsPrivateFolder(const std::string& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder under which the page's own folder is made: $XDG_RUNTIME_DIR when it is set,
// otherwise ~/.cache (made 0700 when missing). Nothing when that folder is not the user's own
// private folder: another user could swap the page's files there.
std::optional<std::string> BaseFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base;
    if (runtime && runtime[0] == '/') {
        base = runtime;
    } else {
        base = HomeFolder() + "/.cache";
        ::mkdir(base.c_str(), 0700);
    }
    if (!IsPrivateFolder(base)) {
        OutputDebugText("agreement folder's parent " + base + " is not the user's own");
        return std::nullopt;
    }
    return base;
}

// Our own folder: made 0700, or, when it is ours but others could write it, set back to 0700.
bool MakeOwnFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return IsPrivateFolder(folder);
}

}  // namespace

std::optional<std::string> GetUnpackFolder() {
    const std::optional<std::string> base = BaseFolder();
    if (!base)
        return std::nullopt;
    const std::string folder = *base + "/enqx";
    if (!MakeOwnFolder(folder)) {
        OutputDebugText("agreement folder " + folder + " cannot be made or is not the user's own");
        return std::nullopt;
    }
    return folder + "/";
}

bool ExtractResourceToFile(int id, const char* type, const std::string& path) {
    const std::optional<std::string_view> bytes = LoadResource(type, id);
    if (!bytes || bytes->empty()) {
        OutputDebugText(std::string("agreement resource ") + type + " " + std::to_string(id) +
                        " missing");
        return false;
    }
    return WriteFileAtomically(path, *bytes, 0600);
}

std::array<AgreementFile, kAgreementFiles.size()> AgreementFilesFor(Language language) {
    std::array<AgreementFile, kAgreementFiles.size()> files = kAgreementFiles;
    if (language == Language::English)
        files.back() = kEnglishAgreementPage;
    return files;
}

int UnpackAgreementPage(const std::string& folder, Language language) {
    int written = 0;
    for (const AgreementFile& file : AgreementFilesFor(language)) {
        if (ExtractResourceToFile(file.id, file.type, folder + file.name))
            ++written;
    }
    return written;
}

}  // namespace enqx::ui
