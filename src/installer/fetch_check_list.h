// Fetching the release's check list ("checkdownloadlist.dat") from one mirror.
#pragma once

#include <string>

#include "config/language_texts.h"
#include "down/engine.h"
#include "platform/message_box.h"
#include "verify/release_check_list.h"

namespace enqx {

// The download task id of the check-list fetch.
inline constexpr int32_t kCheckListTaskId = 10;

// Downloads the check list named by `urlList` (its URL followed by "\r\n") into `folder` (the
// temporary download folder, without a trailing "/") through the libcurl downloader of `engine`,
// parses it and appends its entries to `release.CheckList`; entries whose name is no plain file
// name are left out. With fewer than three entries in the list the "checklistError" message box
// (its text from `texts`) is shown through `boxes` (null: none) and the result is false. Otherwise
// the package and data paths and the sizes are filled and the result is true. A failed or stopped
// download returns false without a message, and so does a list this installation cannot use: one
// beyond the check list's bounds, or one naming a file whose partial file's path would not fit the
// engine's path buffer in this install folder; nothing of such a list is appended.
bool FetchCheckList(Engine& engine, ReleaseCheckList& release, const std::u16string& urlList,
                    const std::u16string& folder, const LanguageTextTable& texts,
                    MessageBoxPresenter* boxes);

// The most bytes the installer stores for a file it downloads: the check list's and the signed
// manifest's own bounds for those two, the listed size for a file of `release`, and 0 for any other
// name, so that no mirror can make a download larger than the release says.
int64_t ReleaseFileSizeLimit(const ReleaseCheckList& release, const std::string& fileName);

}  // namespace enqx
