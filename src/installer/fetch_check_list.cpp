#include "installer/fetch_check_list.h"

#include <cstdio>

#include "platform/file_name.h"
#include "platform/text.h"

namespace enqx {
namespace {

constexpr double kBytesToMB = 9.5367431640625e-7;  // 2^-20
constexpr const char* kPackageName = "enqx.7z";

std::u16string RelativePath(const CheckListEntry& entry) {
    return Utf8ToUtf16(std::to_string(entry.Folder) + "/" + entry.Name);
}

}  // namespace

bool FetchCheckList(Engine& engine, ReleaseCheckList& release, const std::u16string& urlList,
                    const std::u16string& folder, const LanguageTextTable& texts,
                    MessageBoxPresenter* boxes) {
    if (urlList.empty() || folder.empty())
        return false;
    const std::string directory = Utf16ToUtf8(folder);
    const std::string listPath = directory + "/" + kCheckListFileName;
    // Neither a stale partial list nor a complete list left by an earlier run (perhaps of another
    // version, perhaps of the same size) may stand in for the one asked for now.
    std::remove((listPath + ".rj!").c_str());
    std::remove(listPath.c_str());

    const std::string urls = Utf16ToUtf8(urlList);
    if (engine.DownNN(urls.c_str(), directory.c_str(), nullptr, kCheckListTaskId, 500) != 1)
        return false;

    CheckList fetched;
    ParseCheckList(directory, fetched);
    for (CheckListEntry& entry : fetched) {
        // A name becomes a file name in the install folder; anything else is refused here.
        if (IsPlainFileName(entry.Name))
            release.CheckList.push_back(std::move(entry));
    }
    if (release.CheckList.size() < 3) {
        ShowMessageBox(boxes, texts.Text(LanguageKey::checklistError), u"tips", MB_OK);
        return false;
    }
    for (const CheckListEntry& entry : release.CheckList) {
        const double sizeMB = static_cast<double>(entry.Size) * kBytesToMB;
        if (entry.Name == kPackageName) {
            release.PackageSizeMB = sizeMB;
            release.PackagePaths.push_back(RelativePath(entry));
        } else {
            release.DataSizeMB += sizeMB;
            release.DataPaths.push_back(RelativePath(entry));
        }
    }
    release.TotalSizeMB = release.DataSizeMB + release.PackageSizeMB;
    return true;
}

}  // namespace enqx
