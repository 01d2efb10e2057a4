// The two download requests of a run: the package into the temporary download folder and the data
// files straight into the install folder, each as one blocking task of the run's engine on one
// mirror. What is already on disk and correct is kept and counted; what is wrong is deleted first.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "down/engine.h"
#include "platform/shared_value.h"
#include "verify/release_check_list.h"

namespace enqx {

inline constexpr int32_t kPackageTaskId = 1;
inline constexpr int32_t kDataTaskId = 0;
inline constexpr int32_t kStoppedResult = -199;
// StartDataDownload: every data file is already there and correct; no task was started.
inline constexpr int32_t kDataAlreadyComplete = 2;

// Bytes of "enqx.7z", "k5.rpk" and "data.rpk" found complete before their download.
using KeptSizes = std::array<std::atomic<double>, 3>;

// The other listed data files found complete before the data download, by local name, with their
// listed sizes: the download task leaves them alone, so no report ever counts them.
using KeptOtherFiles = std::map<std::string, double>;

// "<base><path>\r\n" for each path.
std::string DownloadUrlList(const std::string& baseUrl, const std::vector<std::u16string>& paths);

// Downloads the package into `downloadFolder` (no trailing "/"); `packagePath` receives
// "<downloadFolder>/enqx.7z". A package already there whose hash matches is kept (its listed size
// goes to kept[0]) and the task still runs; a wrong one is deleted. The task's result: 1 done,
// kStoppedResult stopped, anything else failed.
int32_t StartPackageDownload(Engine& engine, const ReleaseCheckList& release,
                             const std::string& downloadFolder, const std::string& baseUrl,
                             WindowHandle window, KeptSizes& kept, std::string& packagePath);

// Downloads every data file into `installFolder` (with its trailing "/"); `k5Path` and `dataPath`
// receive the paths of "k5.rpk" and "data.rpk". Those two are kept when their hash matches (their
// listed sizes go to kept[1] and kept[2]) and deleted otherwise. kDataAlreadyComplete when every
// data file is there with the hash the list gives it (a file listed without hash: with its
// size); -1 for an empty folder, URL or window; otherwise the task's result. `keptOthers`
// receives every other data file already there with its listed size, as the task finds it.
int32_t StartDataDownload(Engine& engine, const ReleaseCheckList& release,
                          const std::string& installFolder, const std::string& baseUrl,
                          WindowHandle window, KeptSizes& kept,
                          SharedValue<KeptOtherFiles>& keptOthers, std::string& k5Path,
                          std::string& dataPath);

// The local name of a check-list path ("<folder>/<name>"): the text after its last "/".
std::string LocalFileName(const std::u16string& serverPath);

}  // namespace enqx
