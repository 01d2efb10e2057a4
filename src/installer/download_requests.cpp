#include "installer/download_requests.h"

#include <unistd.h>

#include "platform/files.h"
#include "platform/text.h"
#include "verify/file_hash.h"
#include "verify/release_file.h"

namespace enqx {
namespace {

constexpr int32_t kUnusedPeriod = 500;

// Keeps a correct file and counts its listed size; deletes a wrong one. True when kept.
bool KeepIfCorrect(const ReleaseCheckList& release, const std::string& name,
                   const std::string& path, std::atomic<double>* kept) {
    // A link is never taken for the file: it goes, and the file is downloaded in its place.
    if (!RemoveIfLink(path) || !FileExists(path))
        return false;
    const CheckList& list = release.CheckList;
    const std::optional<uint32_t> hash = TryComputeFileHash(path);
    if (hash && *hash == FindCheckListHash(list, name) && MatchesManifest(release, name, path)) {
        if (kept)
            kept->store(static_cast<double>(FindCheckListSize(list, name)));
        return true;
    }
    ::unlink(path.c_str());
    return false;
}

// A data file other than the two kept ones is complete when it matches its hash, or its size
// when the list gives no hash, and in a signed release its signed size and SHA-256. A link is
// never complete.
bool IsComplete(const ReleaseCheckList& release, const std::string& name, const std::string& path) {
    if (IsSymbolicLink(path))
        return false;
    const CheckList& list = release.CheckList;
    const uint32_t expected = FindCheckListHash(list, name);
    if (expected == 0) {
        return FileSize(path) == static_cast<uint64_t>(FindCheckListSize(list, name)) &&
               MatchesManifest(release, name, path);
    }
    const std::optional<uint32_t> hash = FileExists(path) ? TryComputeFileHash(path) : std::nullopt;
    return hash && *hash == expected && MatchesManifest(release, name, path);
}

}  // namespace

std::string DownloadUrlList(const std::string& baseUrl, const std::vector<std::u16string>& paths) {
    std::string list;
    for (const std::u16string& path : paths)
        (list += baseUrl + Utf16ToUtf8(path)) += "\r\n";
    return list;
}

std::string LocalFileName(const std::u16string& serverPath) {
    const std::string path = Utf16ToUtf8(serverPath);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int32_t StartPackageDownload(Engine& engine, const ReleaseCheckList& release,
                             const std::string& downloadFolder, const std::string& baseUrl,
                             WindowHandle window, KeptSizes& kept, std::string& packagePath) {
    const std::string urls = DownloadUrlList(baseUrl, release.PackagePaths);
    packagePath = downloadFolder + "/enqx.7z";
    KeepIfCorrect(release, "enqx.7z", packagePath, &kept[0]);
    return engine.DownNN(urls.c_str(), downloadFolder.c_str(), window, kPackageTaskId,
                         kUnusedPeriod);
}

int32_t StartDataDownload(Engine& engine, const ReleaseCheckList& release,
                          const std::string& installFolder, const std::string& baseUrl,
                          WindowHandle window, KeptSizes& kept,
                          SharedValue<KeptOtherFiles>& keptOthers, std::string& k5Path,
                          std::string& dataPath) {
    if (installFolder.empty() || baseUrl.empty() || !window)
        return -1;
    const std::string urls = DownloadUrlList(baseUrl, release.DataPaths);
    k5Path = installFolder + "k5.rpk";
    dataPath = installFolder + "data.rpk";
    const bool k5Kept = KeepIfCorrect(release, "k5.rpk", k5Path, &kept[1]);
    const bool dataKept = KeepIfCorrect(release, "data.rpk", dataPath, &kept[2]);
    // The task keeps a file that has its listed size (and fetches every other one again), so
    // those are counted as done from the start.
    KeptOtherFiles others;
    for (const std::u16string& serverPath : release.DataPaths) {
        const std::string name = LocalFileName(serverPath);
        const int64_t size = FindCheckListSize(release.CheckList, name);
        if (name != "k5.rpk" && name != "data.rpk" && size >= 0 &&
            !IsSymbolicLink(installFolder + name) &&
            FileSize(installFolder + name) == static_cast<uint64_t>(size))
            others[name] = static_cast<double>(size);
    }
    keptOthers.Set(std::move(others));
    bool allComplete = k5Kept && dataKept;
    for (size_t i = 0; allComplete && i < release.DataPaths.size(); ++i) {
        const std::string name = LocalFileName(release.DataPaths[i]);
        if (name != "k5.rpk" && name != "data.rpk")
            allComplete = IsComplete(release, name, installFolder + name);
    }
    if (allComplete)
        return kDataAlreadyComplete;
    return engine.DownNN(urls.c_str(), installFolder.c_str(), window, kDataTaskId, kUnusedPeriod);
}

}  // namespace enqx
