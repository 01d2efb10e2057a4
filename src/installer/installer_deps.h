// Everything the installer controller takes from outside, so that a test, the console tool and the
// window each choose their own: the program folder, the configuration, the volumes, the registry
// root, the desktop, the statistics settings, the engine's hooks and the shell services.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/language_choice.h"
#include "down/engine.h"
#include "installer/game_launch.h"
#include "installer/progress_record.h"
#include "installer/run.h"
#include "installer/staging_bound.h"
#include "platform/desktop_folder.h"
#include "platform/files.h"
#include "platform/own_files_folder.h"
#include "platform/registry_store.h"
#include "report/report_settings.h"
#include "verify/release_key.h"

namespace enqx {

// The fixed volumes and their free space.
class VolumeSource {
  public:
    virtual ~VolumeSource() = default;
    virtual std::vector<FixedVolume> List() const = 0;
    // Bytes free for the user on the volume that holds `path`; nothing when it cannot be read.
    virtual std::optional<uint64_t> FreeBytes(const std::string& path) const = 0;
};

// The running system's volumes (statvfs).
class SystemVolumes : public VolumeSource {
  public:
    std::vector<FixedVolume> List() const override;
    std::optional<uint64_t> FreeBytes(const std::string& path) const override;
};

struct InstallerDeps {
    // Where the built-in configuration files are unpacked for reading; with its trailing "/". The
    // program's folder, or the user's state folder for an installed program (empty when it has
    // none: the window then does not start, and enqx-install gives a folder of its own).
    std::string programFolder =
        OwnFilesFolder(ProgramFolder(), ProcessStateEnvironment()).value_or("");
    // The folder of the progress record, with its trailing "/"; empty: the temporary download
    // folder. An installed program keeps the record in the user's state folder.
    std::string recordFolder =
        InstalledStateFolder(ProgramFolder(), ProcessStateEnvironment()).value_or("");
    // The player's own state folder, with its trailing "/", where the installation started last
    // and not finished is remembered for the next start; empty: nothing is remembered (the window
    // gives the user's state folder).
    std::string stateFolder;
    // The server configuration file's bytes; empty: the built-in one.
    std::string serverConfigData;
    // The language of every text shown; front ends take it from the user's locale
    // (LanguageOfLocale), tests keep the built-in default.
    Language language = Language::Spanish;
    std::shared_ptr<const VolumeSource> volumes = std::make_shared<SystemVolumes>();
    // Root folder of the file-backed registry store.
    std::string registryRoot = std::string(kMachineRegistryRoot);
    UserDirsEnvironment desktop = ProcessUserDirsEnvironment();
    // The tool that marks a desktop entry trusted; empty skips it.
    std::string trustTool = "gio";
    // Statistics settings; nothing: the build profile's (LoadReportSettings).
    std::optional<ReportSettings> reports = LoadReportSettings();
    // The publisher's key, by default the build profile's: with a key only releases whose
    // manifest it signed are installed; nothing: releases are taken on their check list alone.
    std::optional<ReleaseKey> releaseKey = LoadReleaseKey();
    // The player asked for a reinstall: a signed release older than the one the install folder
    // remembers is taken too, and remembered in its place once installed.
    bool reinstall = false;
    // Log, console and ticks of the download engines. The console also takes the console lines of
    // the extraction and of the desktop shortcut, so a front end quiets or moves them all at once;
    // the ticks are also the controller's clock.
    EngineHooks engineHooks;
    // The runner of a Windows launcher (a Wine or Proton build); nothing: the one the player's
    // settings file names, else wine on PATH.
    std::optional<std::string> runner;
    // Where the launcher's standard output goes.
    SpawnOutput gameOutput = SpawnOutput::Inherited;
    // A started game that has not failed within this time counts as started.
    std::chrono::milliseconds gameFirstSeconds{3000};
    // Starts the game's launcher in the install folder and watches its first seconds; default:
    // StartGame.
    std::function<GameStart(const std::string& installFolder, const GameStartSettings& settings,
                            const std::function<void()>& preparing, const StopFlag* stop)>
        launchGame;
    // A package without signed block digests is unpacked ahead of its verification only while it
    // declares at most this many times its packed size (staging_bound.h); a release that
    // compresses better needs more.
    uint64_t maxUnpackRatio = kDefaultMaxUnpackRatio;
    // How many failed runs are started again; 0: no limit.
    int maxRestarts = 0;
    // Download speed cap for the whole installation in bytes per second; 0: none.
    uint64_t speedLimit = 0;
    // Most connections one large file (the package above all) is fetched over at once, spread
    // over the mirrors that answer; 1: every file over one connection from the run's mirror.
    int connectionsPerFile = 8;
    // How long the version and check-list stage of a run may take in all before the network
    // question is asked.
    std::chrono::milliseconds releaseStageDeadline{60000};
    // The wait before a failed run starts again: the first, doubled after each further failure up
    // to the longest; a command of the player starts from the first again.
    std::chrono::milliseconds firstRestartDelay{1000};
    std::chrono::milliseconds longestRestartDelay{60000};
    // Error events of one error type are reported at most once per window (each is recorded).
    std::chrono::milliseconds repeatedErrorWindow{60000};

    // Makes each run; default: a PipelineRun, which installs from the mirrors. A test's world
    // puts its own runs here.
    std::function<std::shared_ptr<Run>(const RunSetup& setup)> makeRun;
    // Calls `due` on the user-interface thread after `delay` (the wait before a restart); `due`
    // itself tells whether it is still wanted. Default: a thread of the controller waits, cut
    // short by a command of the player or the end, and posts it.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> due)> restartTimer;
    // Told of every event recorded (on the thread that records it), before its report starts.
    std::function<void(RecordSection section, const std::string& errorType)> eventRecorded;
};

}  // namespace enqx
