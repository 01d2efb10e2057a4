// enqx-install: the installer without its window. The same controller as the window runs on a
// message thread of the tool's own, with a console view; see --help (options.cpp) for the
// command line, the answers it gives and its exit status.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/language_choice.h"
#include "config/server_config.h"
#include "console_view.h"
#include "installer/game_launch.h"
#include "installer/installer_controller.h"
#include "installer/staging_bound.h"
#include "options.h"
#include "platform/message_thread.h"
#include "platform/scratch_folder.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using enqx::InstallerController;
using enqx::tool::ConsoleView;
using enqx::tool::Outcome;

constexpr int kExitFinished = 0;
constexpr int kExitRefused = 1;
constexpr int kExitInterrupted = 2;
constexpr int kExitRestartsUsedUp = 3;
constexpr int kExitGameNotStarted = 4;

int Fail(const std::string& problem) {
    std::fprintf(stderr, "enqx-install: %s\n", problem.c_str());
    return kExitRefused;
}

// Waits for Ctrl-C or SIGTERM on a thread of its own; the signals are blocked in every other
// thread, so the controller's threads never see them.
class InterruptWatch {
  public:
    explicit InterruptWatch(ConsoleView& view) : view_(view) {
        sigemptyset(&signals_);
        for (int signal : {SIGINT, SIGTERM, SIGUSR1})
            sigaddset(&signals_, signal);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        waiter_ = std::thread([this] {
            int received = 0;
            while (sigwait(&signals_, &received) == 0 && received != SIGUSR1) {
                interrupted_ = true;
                view_.Wake();
            }
        });
    }
    ~InterruptWatch() {
        pthread_kill(waiter_.native_handle(), SIGUSR1);
        waiter_.join();
    }
    bool interrupted() const { return interrupted_; }

  private:
    ConsoleView& view_;
    sigset_t signals_;
    std::atomic<bool> interrupted_{false};
    std::thread waiter_;
};

constexpr std::string_view kScratchPrefix = "enqx-install-";

// True while the process `pid` is there (also when it belongs to someone else).
bool IsRunning(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Removes the scratch folders of earlier runs of this tool that ended without removing theirs (a
// kill): "enqx-install-<pid>-XXXXXX" of this user whose process is gone. A folder of a running
// tool, another user's folder, a link and every other name stay.
void RemoveLeftoverScratchFolders(const fs::path& temporary) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(temporary, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kScratchPrefix, 0) != 0)
            continue;
        const std::string rest = name.substr(kScratchPrefix.size());
        const size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash)
            continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        if (pid <= 0 || IsRunning(static_cast<pid_t>(pid)))
            continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

// A private folder for the configuration files the controller unpacks, removed at the end. Its
// name carries the process id, so a later run can tell a killed run's folder from a live one.
std::string ScratchPrefix() {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (!error)
        RemoveLeftoverScratchFolders(temporary);
    return std::string(kScratchPrefix) + std::to_string(::getpid()) + "-";
}

bool IsMirrorUrl(const std::u16string& url) {
    const std::string text = enqx::Utf16ToUtf8(url);
    return (text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0) && text.back() == '/';
}

// Reads and checks a server configuration file; the problem names the file.
std::optional<std::string> ReadServerConfig(const std::string& file, const std::string& scratch,
                                            std::string& problem) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf())) {
        problem = "cannot read the server configuration " + file + ": " + std::strerror(errno);
        return std::nullopt;
    }
    enqx::ServerConfig config;
    enqx::SharedValue<enqx::MirrorUrls> probe;
    const bool loaded = enqx::LoadServerConfigFromData(scratch + "/", bytes.str(), config, probe);
    if (!loaded || !IsMirrorUrl(config.domainurl) || !IsMirrorUrl(config.sourceip) ||
        (!config.domainurl2.empty() && !IsMirrorUrl(config.domainurl2))) {
        problem = file +
                  " is not a usable server configuration: it needs a [config] section with "
                  "domainurl, domainurl2, sourceip, domainurlhttp, domainurlhttp2 and "
                  "sourceiphttp, the mirrors as http:// or https:// addresses ending in \"/\"";
        return std::nullopt;
    }
    return bytes.str();
}

// Runs `call` on the controller's user-interface thread.
void OnUi(enqx::MessageThread& ui, const std::function<void()>& call) {
    InstallerController::RunOnThreadOf(&ui, call);
}

int ExitCodeFor(Outcome outcome) {
    switch (outcome) {
        case Outcome::Finished:
        case Outcome::Ended:
            return kExitFinished;
        case Outcome::ReleaseUnknown:
        case Outcome::NotEnoughSpace:
        case Outcome::FolderUnusable:
            return kExitRefused;
        case Outcome::RestartsUsedUp:
            return kExitRestartsUsedUp;
        case Outcome::GameNotStarted:
            return kExitGameNotStarted;
    }
    return kExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
    std::string problem;
    const std::optional<enqx::tool::InstallOptions> options =
        enqx::tool::ParseInstallOptions(argc, argv, problem);
    if (!options) {
        std::fprintf(stderr, "enqx-install: %s\n\n%s", problem.c_str(), enqx::tool::kInstallUsage);
        return kExitRefused;
    }
    if (options->help) {
        std::fputs(enqx::tool::kInstallUsage, stdout);
        return kExitFinished;
    }
    const enqx::ScratchFolder scratch(ScratchPrefix());
    if (scratch.path().empty())
        return Fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));

    enqx::InstallerDeps deps;
    deps.programFolder = scratch.path() + "/";
    // The questions it prints speak the user's language, as the window does.
    deps.language = enqx::LanguageOfLocale(enqx::ProcessLocaleVariables());
    deps.maxRestarts = options->maxRestarts;
    deps.reinstall = options->reinstall;
    deps.speedLimit = options->limitRate;
    deps.maxUnpackRatio = options->maxUnpackRatio.value_or(
        enqx::MaxUnpackRatioSetting(enqx::PlayerSettingsPath(deps.desktop)));
    deps.connectionsPerFile = options->connections;
    deps.engineHooks.segments.minFileBytes = options->segmentFrom;
    if (!options->serverConfigFile.empty()) {
        std::optional<std::string> data =
            ReadServerConfig(options->serverConfigFile, scratch.path(), problem);
        if (!data)
            return Fail(problem);
        deps.serverConfigData = std::move(*data);
    }
    std::error_code error;
    const fs::path folder = fs::absolute(options->installFolder, error);
    if (error)
        return Fail("cannot use " + options->installFolder + ": " + error.message());

    // Standard output carries the status lines only. The console lines of the downloads, the
    // extraction and the shortcut go to standard error with --verbose and nowhere otherwise, and
    // so does the output of the game's launcher, which may go on writing after the tool ends.
    deps.engineHooks.console =
        options->verbose ? enqx::StandardErrorConsole() : enqx::SilentConsole();
    deps.gameOutput =
        options->verbose ? enqx::SpawnOutput::ToStandardError : enqx::SpawnOutput::Discarded;
    if (!options->runner.empty())
        deps.runner = options->runner;

    ConsoleView view(stdout, ::isatty(STDOUT_FILENO) != 0);
    const InterruptWatch interrupts(view);
    InstallerController controller(std::move(deps));
    enqx::MessageThread ui([&controller](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return controller.HandleMessage(message, wParam, lParam);
    });
    OnUi(ui, [&] { controller.Start(view, &ui); });
    OnUi(ui, [&] {
        controller.SetInstallFolderField(enqx::Utf8ToUtf16(folder.string()));
        controller.Install();
    });

    int code = kExitInterrupted;
    const std::optional<Outcome> outcome =
        view.WaitForOutcome([&] { return interrupts.interrupted(); });
    if (!outcome) {
        OnUi(ui, [&] { controller.Pause(); });
        view.Say("paused: run enqx-install again with the same folder to continue");
    } else if (*outcome == Outcome::Finished && options->play) {
        OnUi(ui, [&] { controller.Play(); });
        const std::optional<Outcome> played =
            view.WaitForOutcome([&] { return interrupts.interrupted(); });
        if (played == Outcome::Ended)
            code = view.endCode();
        else if (played == Outcome::GameNotStarted)
            code = kExitGameNotStarted;
    } else {
        code = ExitCodeFor(*outcome);
        if (*outcome == Outcome::Finished)
            view.Say("installed in " + folder.string());
    }
    controller.Shutdown();
    ui.Close();
    return code;
}
