// The program's start-up, shared by enqx-downloader and its self-driving demo twin: the crash
// handler first, the program's folder as working folder, the skin, the agreement page unpacked
// into the user's own folder, then the window, run until the installer ends.
#pragma once

#include <functional>

namespace enqx::ui {
class EngVantorDownloaderDlg;
struct WindowServices;
}  // namespace enqx::ui

namespace enqx::app {

struct StartupHooks {
    // Changes the desktop services the window uses (the demo answers its own questions).
    std::function<void(ui::WindowServices&)> services;
    // Runs once the window is shown.
    std::function<void(ui::EngVantorDownloaderDlg&)> shown;
    // The download engine's, the extraction's and the shortcut's own lines, the output of the
    // programs it starts and the web engine's start-up go to standard error; without it the
    // terminal stays quiet (the player is told everything in the window).
    bool verbose = false;
};

// The whole program; returns its exit code (0 after quit and Play).
int RunInstaller(int argc, char** argv, const StartupHooks& hooks = {});

}  // namespace enqx::app
