#include "ui/agreement_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/resources.h"

namespace enqx::ui {
namespace {

// True when `folder` is a real folder (not a link) of this user that no one else can write.
bool IsPrivateFolder(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return ::chmod(folder.c_str(), 0700) == 0;
    return true;
}

// The folder under which the page's own folder is made.
std::string BaseFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime))
        return runtime;
    const std::string cache = HomeFolder() + "/.cache";
    ::mkdir(cache.c_str(), 0700);
    return cache;
}

}  // namespace

std::optional<std::string> GetUnpackFolder() {
    const std::string folder = BaseFolder() + "/enqx";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        OutputDebugText("agreement folder " + folder + " cannot be made");
        return std::nullopt;
    }
    if (!IsPrivateFolder(folder)) {
        OutputDebugText("agreement folder " + folder + " is not the user's own");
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

std::array<AgreementFile, 5> AgreementFilesFor(Language language) {
    std::array<AgreementFile, 5> files = kAgreementFiles;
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
