#include "platform/windows_runner.h"

#include <paths.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"

namespace enqx {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The Steam client's folder that Proton takes its client libraries from: the player's own value,
// else ~/.steam/root when Steam is installed, else empty (Proton then runs without them).
std::string SteamClientFolder() {
    if (const char* set = std::getenv("STEAM_COMPAT_CLIENT_INSTALL_PATH"))
        return set;
    const std::string root = HomeFolder() + "/.steam/root";
    return IsFolder(root) ? root : "";
}

}  // namespace

std::string ProcessPathVariable() {
    const char* path = std::getenv("PATH");
    return path ? path : _PATH_DEFPATH;
}

std::optional<std::string> FindOnPath(const std::string& name, const std::string& pathVariable) {
    size_t start = 0;
    while (start <= pathVariable.size()) {
        size_t end = pathVariable.find(':', start);
        if (end == std::string::npos)
            end = pathVariable.size();
        // An empty entry means the current folder, which is never searched here: a program
        // planted in whatever folder the installer runs in must not be taken for Wine.
        const std::string folder = pathVariable.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/' && IsExecutableFile(folder + "/" + name))
            return WithoutTrailingSlashes(folder) + "/" + name;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<Runner> RunnerOfSetting(const std::string& setting, const std::string& pathVariable) {
    if (setting.empty())
        return std::nullopt;
    if (setting.find('/') == std::string::npos) {
        const std::optional<std::string> found = FindOnPath(setting, pathVariable);
        if (!found)
            return std::nullopt;
        return Runner{setting == "proton" ? RunnerKind::Proton : RunnerKind::Wine, *found};
    }
    const std::string path = WithoutTrailingSlashes(setting);
    if (IsFolder(path)) {
        if (IsExecutableFile(path + "/proton"))
            return Runner{RunnerKind::Proton, path + "/proton"};
        for (const char* wine : {"/bin/wine", "/files/bin/wine", "/wine"}) {
            if (IsExecutableFile(path + wine))
                return Runner{RunnerKind::Wine, path + wine};
        }
        return std::nullopt;
    }
    if (!IsExecutableFile(path))
        return std::nullopt;
    return Runner{BaseName(path) == "proton" ? RunnerKind::Proton : RunnerKind::Wine, path};
}

RunnerChoice ChooseRunner(const std::string& setting, const std::string& pathVariable) {
    if (!setting.empty()) {
        const std::optional<Runner> runner = RunnerOfSetting(setting, pathVariable);
        return {runner, !runner};
    }
    const std::optional<std::string> wine = FindOnPath("wine", pathVariable);
    if (!wine)
        return {};
    return {Runner{RunnerKind::Wine, *wine}, false};
}

ProgramStart RunnerStart(const Runner& runner, const std::string& prefix,
                         const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingFolder, SpawnOutput output) {
    ProgramStart start;
    start.program = runner.program;
    start.workingFolder = workingFolder;
    start.output = output;
    // Wine's own notes (a prefix made, a missing 32-bit loader) are noise where the launcher's
    // output is not wanted either.
    start.discardErrors = output == SpawnOutput::Discarded;
    if (runner.kind == RunnerKind::Proton) {
        start.args.push_back("run");
        start.environment = {{"STEAM_COMPAT_DATA_PATH", prefix},
                             {"STEAM_COMPAT_CLIENT_INSTALL_PATH", SteamClientFolder()},
                             {"STEAM_COMPAT_INSTALL_PATH", WithoutTrailingSlashes(workingFolder)}};
    } else {
        start.environment = {{"WINEPREFIX", prefix}};
    }
    start.args.push_back(program);
    start.args.insert(start.args.end(), args.begin(), args.end());
    return start;
}

ProgramStart PrefixPreparation(const Runner& runner, const std::string& prefix,
                               SpawnOutput output) {
    ProgramStart start = RunnerStart(runner, prefix, "wineboot", {"--init"}, "", output);
    start.environment.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
    // The display stays: the Wine server and desktop process that wineboot leaves running serve
    // the game's start right after it, and without a display they could draw no window for it.
    return start;
}

bool PrefixIsMade(const Runner& runner, const std::string& prefix) {
    const std::string wine = runner.kind == RunnerKind::Proton ? prefix + "/pfx" : prefix;
    return FileExists(wine + "/system.reg");
}

}  // namespace enqx
