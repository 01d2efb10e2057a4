#include "installer/fetch_check_list.h"

#include <algorithm>
#include <cstdio>

#include "down/down_item.h"
#include "platform/file_name.h"
#include "platform/text.h"
#include "verify/release_manifest.h"

namespace enqx {
namespace {

constexpr double kBytesToMB = 9.5367431640625e-7;  // 2^-20
constexpr const char* kPackageName = "enqx.7z";

std::u16string RelativePath(const CheckListEntry& entry) {
    return Utf8ToUtf16(std::to_string(entry.Folder) + "/" + entry.Name);
}

// The package goes into the temporary download folder, every other file into the install folder
// above it; the partial file's path must fit the engine's path buffer, or the file could never be
// stored and every run would fail on it.
bool FitsInstallFolder(const CheckListEntry& entry, const std::string& downloadFolder) {
    const size_t slash = downloadFolder.rfind('/');
    const std::string folder = entry.Name == kPackageName || slash == std::string::npos
                                   ? downloadFolder + "/"
                                   : downloadFolder.substr(0, slash + 1);
    return (folder + entry.Name + ".rj!").size() < kPathCapacity;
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
    if (ReadCheckListFile(listPath, fetched) == CheckListRead::BeyondLimits) {
        engine.Log("check list beyond its bounds: %s\n", urls.c_str());
        return false;
    }
    for (const CheckListEntry& entry : fetched) {
        if (IsPlainFileName(entry.Name) && !FitsInstallFolder(entry, directory)) {
            engine.Log("check list names a path too long for this folder: %s\n", urls.c_str());
            return false;
        }
    }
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

int64_t ReleaseFileSizeLimit(const ReleaseCheckList& release, const std::string& fileName) {
    if (fileName == kCheckListFileName)
        return static_cast<int64_t>(kMaxCheckListBytes);
    if (fileName == kManifestFileName || fileName == kManifest2FileName)
        return static_cast<int64_t>(kMaxManifestBytes);
    for (const CheckListEntry& entry : release.CheckList) {
        if (entry.Name == fileName)
            return std::max<int64_t>(entry.Size, 0);
    }
    return 0;
}

}  // namespace enqx
