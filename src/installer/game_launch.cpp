#include "installer/game_launch.h"

namespace enqx {

std::string LauncherPath(const std::string& installFolder) {
    const std::string joined = installFolder + "/" + kLauncherName;
    std::string path;
    for (char c : joined) {
        if (c == '/' && !path.empty() && path.back() == '/')
            continue;
        path.push_back(c);
    }
    return path;
}

bool LaunchGame(const std::string& installFolder, SpawnOutput output) {
    return SpawnDetached(LauncherPath(installFolder), {}, installFolder, output);
}

}  // namespace enqx
