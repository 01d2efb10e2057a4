// enqx-downloader: the installer of Vantora Online.
#include <cstdio>
#include <cstring>

#include "app/startup.h"

namespace {

// Printed to standard output by --help.
constexpr char kHelp[] =
    "usage: enqx-downloader [--help | --version | --verbose]\n"
    "\n"
    "Installs Vantora Online: shows the installer window, downloads the game from its mirrors,\n"
    "verifies and unpacks it into the folder chosen in the window (by default Games/Quennel/\n"
    "on the roomiest drive), puts a shortcut on the desktop and starts the game with Play.\n"
    "A paused or interrupted installation continues where it stopped when run again.\n"
    "\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "  --verbose   also print the download engine's, the extraction's and the shortcut's own\n"
    "              lines, the game launcher's output and the web engine's start-up on standard\n"
    "              error (without it the terminal stays quiet: the window tells the player)\n"
    "\n"
    "Keys in the window: Enter presses the big button, Escape asks whether to quit, Tab moves\n"
    "between the controls (the one reached is marked in gold) and Space presses the marked one.\n"
    "Closing the window to the tray keeps the installation going; a right click on the tray\n"
    "icon quits. On a screen smaller than the window, the window is drawn smaller to fit.\n"
    "Neither option needs a display; the window itself needs an X or Wayland desktop.\n";

}  // namespace

int main(int argc, char** argv) {
    enqx::app::StartupHooks hooks;
    // Options are checked left to right, and the first --help or --version ends the program before
    // any window opens. So "--version --help" prints the version, while "--verbose --help" prints
    // this text. --verbose only sets a flag, and unrecognised arguments are ignored here.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            hooks.verbose = true;
        if (std::strcmp(argv[i], "--help") == 0)
            return std::fputs(kHelp, stdout) < 0 ? 1 : 0;
        if (std::strcmp(argv[i], "--version") == 0)
            return std::printf("enqx-downloader %s\n", ENQX_VERSION) < 0 ? 1 : 0;
    }
    // The full argument list goes on to RunInstaller, options included.
    return enqx::app::RunInstaller(argc, argv, hooks);
}
