/*
 * Starts the game's launcher from the install folder and reports what happened. A launcher is
 * treated as a Windows program when its program info can be read; any other file is started
 * directly. A Windows launcher runs through the runner that ChooseRunner picks, inside the game's
 * prefix, and the prefix is made first if it is missing. Watch turns the result of the first
 * seconds into a GameStart. GameCommandLine builds the same start as argument words for a desktop
 * entry.
 */
#include "installer/game_launch.h"

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/windows_program.h"

namespace enqx {

namespace {

// Only the program info decides this, not the file name: a native launcher that is still called
// "play.exe" runs directly.
bool IsWindowsLauncher(const std::string& launcher) {
    return ReadWindowsProgramInfo(launcher).has_value();
}

// Running and ended-well both count as Started. NotStarted and Failed return the caller's
// `failure` with the watched exit status, so the same watch serves a direct launcher and a runner.
GameStart Watch(const ProgramStart& start, const GameStartSettings& settings,
                GameStartResult failure, const std::string& runner, const StopFlag* stop) {
    const StartWatch watch = StartAndWatch(start, settings.firstSeconds, stop);
    switch (watch.check) {
        case StartCheck::Running:
        case StartCheck::EndedWell:
            return {GameStartResult::Started, runner, 0};
        case StartCheck::NotStarted:
        case StartCheck::Failed:
            break;
    }
    return {failure, runner, watch.status};
}

}  // namespace

// Each '/' that follows a '/' already written is dropped, which collapses whole runs. For example,
// "/g//q/" becomes "/g///q//play.exe" when joined, and then "/g/q/play.exe".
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

std::string PlayerSettingsPath(const UserDirsEnvironment& env) {
    return ConfigHome(env) + "/enqx/" + kPlayerSettingsName;
}

// Only the runner and the prefix are set here; every other field keeps its default from
// GameStartSettings.
GameStartSettings PlayerGameStartSettings(const UserDirsEnvironment& env) {
    GameStartSettings settings;
    settings.runner = ReadProfileString(PlayerSettingsPath(env), "game", "runner");
    settings.prefix = DataHome(env) + "/enqx/prefixes/" + kGamePrefixName;
    return settings;
}

GameStart StartGame(const std::string& installFolder, const GameStartSettings& settings,
                    const std::function<void()>& preparing, const StopFlag* stop) {
    const std::string launcher = LauncherPath(installFolder);
    if (!FileExists(launcher))
        return {GameStartResult::LauncherMissing, "", 0};
    // A direct launcher needs no runner or prefix, so its failure names no runner.
    if (!IsWindowsLauncher(launcher)) {
        return Watch({launcher, {}, {}, installFolder, settings.output}, settings,
                     GameStartResult::LauncherFailed, "", stop);
    }
    const RunnerChoice choice = ChooseRunner(settings.runner, settings.pathVariable);
    // The message names the player's setting as it was written, which may be empty when the
    // setting was empty (wine on PATH was looked for).
    if (!choice.runner) {
        return {
            choice.settingUnusable ? GameStartResult::RunnerUnusable : GameStartResult::NoRunner,
            settings.runner, 0};
    }
    const Runner& runner = *choice.runner;
    if (!PrefixIsMade(runner, settings.prefix)) {
        // Wine makes the prefix folder itself, but not the folders above it.
        if (!MakeDirectoryPath(settings.prefix))
            return {GameStartResult::PrefixFailed, runner.program, 0};
        if (preparing)
            preparing();
        const std::optional<int> made =
            RunToEnd(PrefixPreparation(runner, settings.prefix, settings.output),
                     settings.prefixLimit, stop);
        // This is checked before the exit status, so a wait cut short by `stop` reads as Stopped
        // rather than as a failed prefix.
        if (stop && stop->load() != 0)
            return {GameStartResult::Stopped, runner.program, 0};
        // An empty result (no exit status) is not equal to 0, so it also counts as failed, with
        // status 0.
        if (made != 0)
            return {GameStartResult::PrefixFailed, runner.program, made.value_or(0)};
    }
    return Watch(RunnerStart(runner, settings.prefix, launcher, {}, installFolder, settings.output),
                 settings, GameStartResult::RunnerFailed, runner.program, stop);
}

std::vector<std::string> GameCommandLine(const std::string& installFolder,
                                         const GameStartSettings& settings) {
    const std::string launcher = LauncherPath(installFolder);
    if (!IsWindowsLauncher(launcher))
        return {launcher};
    const std::optional<Runner> chosen =
        ChooseRunner(settings.runner, settings.pathVariable).runner;
    // This is the fallback when no runner is usable, so the line still names "wine" for later.
    const Runner runner = chosen.value_or(Runner{RunnerKind::Wine, "wine"});
    const ProgramStart start =
        RunnerStart(runner, settings.prefix, launcher, {}, installFolder, SpawnOutput::Inherited);
    // The line starts with "env" so that the runner's variables reach the runner even when the
    // desktop entry runs the words without a shell.
    std::vector<std::string> line{"env"};
    for (const auto& [name, value] : start.environment)
        line.push_back(name + "=" + value);
    line.push_back(start.program);
    line.insert(line.end(), start.args.begin(), start.args.end());
    return line;
}

}  // namespace enqx
