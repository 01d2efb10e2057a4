// The agreement page's files: written from the program's resources into a per-user folder at
// start-up, and loaded from there by the agreement panel.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "config/language_choice.h"

namespace enqx::ui {

struct AgreementFile {
    const char* type;
    int id;
    const char* name;
};

// In the order they are written; the page last, after everything it loads. The page here is the
// Spanish one (the default language); AgreementFilesFor gives the files of either language.
inline constexpr std::array<AgreementFile, 6> kAgreementFiles = {{
    {"JS", 1056, "jquery.min.js"},
    {"JS", 1057, "jquery.nicescroll.js"},
    {"CSS", 1058, "style.css"},
    {"PNG", 6079, "pop.png"},
    {"PNG2X", 6079, "pop@2x.png"},  // the same picture drawn at twice the pixels, for scale 2
    {"JS", 1059, "agreement.html"},
}};

inline constexpr char kAgreementPage[] = "agreement.html";

// The English page: written under the same name in place of the Spanish one.
inline constexpr AgreementFile kEnglishAgreementPage = {"JS", 1060, kAgreementPage};

// The page's files with the page in `language`.
std::array<AgreementFile, kAgreementFiles.size()> AgreementFilesFor(Language language);

// The user's own folder for the page, with its trailing "/": "enqx" in $XDG_RUNTIME_DIR when that
// is set, otherwise in ~/.cache. Only that "enqx" folder is ever made or changed (mode 0700).
// Nothing when the parent is not a private folder of the user's (a link, another user's folder, one
// others can write) or "enqx" is not the user's own folder: the page is then not unpacked anywhere.
std::optional<std::string> GetUnpackFolder();

// Writes every byte of resource (type, id) to `path`, replacing the file whole (a temporary file
// renamed over it). False when the resource is missing or the file cannot be written.
bool ExtractResourceToFile(int id, const char* type, const std::string& path);

// Writes every file of the page in `language` into `folder`; a file that fails is left out. The
// number written.
int UnpackAgreementPage(const std::string& folder, Language language = Language::Spanish);

}  // namespace enqx::ui
