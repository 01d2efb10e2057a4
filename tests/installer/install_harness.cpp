/*
 * Gives the installer tests a whole installation world in one folder. The constructor builds a
 * release with the release tool into the mirror folder and starts a statistics receiver that
 * writes events.jsonl. `ServeMirrors`/`UseMirrors` and `SlowStatistics` change `serverIni_` and
 * `reportSettings_`, which `Deps` copies, so they must run before `Deps`. `Start` hands the deps
 * to a controller driven on a `MessageThread`, `Command` and the `*AndWait` helpers run on that
 * thread, and `Stop` (also run by the destructor) ends both. The event readers then parse the
 * receiver's JSON lines.
 */
#include "install_harness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "support/run_tool.h"

namespace enqx::test {
namespace fs = std::filesystem;

namespace {

// Sends `request` to 127.0.0.1:`port` and returns all it answers until it closes.
std::string RelayToLoopback(uint16_t port, const std::string& request) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // On any failure the answer stays empty, and the slow relay then sends that empty string as
    // its reply.
    if (socket < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL keeps a receiver that has already closed from raising SIGPIPE, and a short send
    // counts as a failure. Shutting the write side tells the receiver the request is complete, so
    // it answers and closes, which ends the read loop.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        ::shutdown(socket, SHUT_WR);
        char buffer[4096];
        for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(socket);
    return answer;
}

// Repeatable for a seed. About one byte in seven comes straight from the generator and the rest
// are 'a' to 'd', so the data compresses only partly and each seed gives distinct files.
std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 4);
    return bytes;
}

// Creates any missing parent folders before writing.
void Put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, content);
}

}  // namespace

std::string LocalSigningKeyFile() {
    return ENQX_LOCAL_PROFILE_DIR "/release.key";
}

// A missing or unreadable public key fails the test but goes on with an unusable key instead of
// throwing.
ReleaseKey LocalReleaseKey() {
    const std::optional<ReleaseKey> key =
        ReleaseKey::FromPem(ReadFile(ENQX_LOCAL_PROFILE_DIR "/release.pub"));
    EXPECT_TRUE(key);
    return key.value_or(ReleaseKey::Unusable());
}

// Package files go to the archive and data files are listed one by one; world.map alone is 3 << 20
// = 3145728 bytes. The list is signed only when `signingKey` is not empty, and the ASSERT returns
// early from this void function when the tool fails.
void BuildRelease(const std::string& game, const std::string& mirror, const std::string& version,
                  const std::string& signingKey, const std::string& launcher) {
    Put(game + "/package/play.exe",
        launcher.empty() ? "#!/bin/sh\necho started\n" : ReadFile(launcher));
    Put(game + "/package/assets/world.map", RandomBytes(3 << 20, 1));
    Put(game + "/package/assets/readme.txt", "Vantora Online\n");
    Put(game + "/data/k5.rpk", RandomBytes(600000, 2));
    Put(game + "/data/data.rpk", RandomBytes(900000, 3));
    Put(game + "/data/sound/music.rpk", RandomBytes(300000, 4));
    std::vector<std::string> arguments = {"build", game, mirror, "--version", version};
    if (!signingKey.empty())
        arguments.insert(arguments.end(), {"--sign", signingKey});
    const ToolRun build = RunTool(ENQX_RELEASE_TOOL, arguments);
    ASSERT_EQ(build.status, 0) << build.err;
}

// Unlike `RandomBytes`, every byte comes from the generator, so compression gains nothing.
std::string IncompressibleBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Each call picks a new free port for the plain-HTTP entries, and nothing listens on it.
std::string ServerIni(const std::string& first, const std::string& second,
                      const std::string& third) {
    // The plain-HTTP partners point at a port nothing listens on: only the HTTPS mirrors answer.
    const std::string closed = "http://127.0.0.1:" + std::to_string(FindFreePort()) + "/";
    return "[config]\r\ndomainurl=" + first + "\r\ndomainurl2=" + second + "\r\nsourceip=" + third +
           "\r\ndomainurlhttp=" + closed + "\r\ndomainurlhttp2=" + closed +
           "\r\nsourceiphttp=" + closed +
           "\r\ninstallPopAddress=https://127.0.0.1/installed\r\n"
           "downloadPopAddress=https://127.0.0.1/download\r\n";
}

// All folders the installer touches live under `dir_`, so each harness is isolated from the
// others.
InstallHarness::InstallHarness(const std::string& launcher)
    : mirror_(dir_ / "mirror"), volumes_(std::make_shared<FakeVolumes>(dir_ / "volume")) {
    fs::create_directories(dir_ / "volume/Games/Quennel");
    fs::create_directories(dir_ / "program");
    fs::create_directories(dir_ / "home/Desktop");
    fs::create_directories(dir_ / "registry");
    BuildRelease(dir_ / "game", mirror_, "1.0.3", LocalSigningKeyFile(), launcher);

    StatsReceiverOptions options;
    options.settings = {"", "0123456789ABCDEF0123456789ABCDEF", "FEDCBA9876543210FEDCBA9876543210",
                        7};
    options.eventsPath = dir_ / "events.jsonl";
    options.log = [](std::string_view) {};
    // A recorder of what one installer reports, however fast a test drives it.
    options.deviceReportsPerMinute = 1000000;
    options.peerReportsPerSecond = 1000000;
    stats_ = std::make_unique<StatsReceiver>(options);
    EXPECT_TRUE(stats_->Start());
    // The endpoint is rewritten to the receiver's port; `Deps` copies this value, and
    // `SlowStatistics` replaces it.
    reportSettings_ = options.settings;
    reportSettings_.endpoint = "http://127.0.0.1:" + std::to_string(stats_->port()) + "/pc/event";
}

InstallHarness::~InstallHarness() {
    Stop();
}

// Reports then pass through a script server that waits `delay` and then relays the request to the
// real receiver, sending back its answer. This has to be called before `Deps`, which copies the
// endpoint.
void InstallHarness::SlowStatistics(std::chrono::milliseconds delay) {
    const uint16_t receiver = stats_->port();
    slowRelay_ = std::make_unique<ScriptServer>([receiver, delay](ServerConnection& c) {
        const std::string request = c.ReadRequest();
        if (request.empty())
            return;
        std::this_thread::sleep_for(delay);
        c.Send(RelayToLoopback(receiver, request));
    });
    reportSettings_.endpoint = slowRelay_->Url("/pc/event");
}

// A single nginx serves the one mirror folder under three base URLs, and these become the three
// HTTPS mirror entries. Calling it again replaces the earlier fixture.
NginxFixture& InstallHarness::ServeMirrors(const NginxOptions& options) {
    nginx = std::make_unique<NginxFixture>(mirror_, options);
    UseMirrors(nginx->BaseUrl(1), nginx->BaseUrl(2), nginx->BaseUrl(3));
    return *nginx;
}

void InstallHarness::UseMirrors(const std::string& first, const std::string& second,
                                const std::string& third) {
    serverIni_ = ServerIni(first, second, third);
}

// Gives a test its own copy to alter, leaving the shared mirror intact.
std::string InstallHarness::CopyOfMirror(const std::string& name) const {
    const std::string copy = dir_ / name;
    fs::copy(mirror_, copy, fs::copy_options::recursive);
    return copy;
}

// Returns a fresh value on each call, taking the server list and report settings as they stand
// right now. `launchGame` only records the folder, under `launchedLock_`, and returns a default
// `GameStart`.
InstallerDeps InstallHarness::Deps() {
    InstallerDeps deps;
    // The key the local profile builds in, whichever resources the test program links.
    deps.releaseKey = LocalReleaseKey();
    deps.programFolder = dir_ / "program/";
    deps.serverConfigData = serverIni_;
    deps.volumes = volumes_;
    deps.registryRoot = dir_ / "registry";
    deps.desktop = {dir_ / "home", "", ""};
    deps.trustTool = "";
    deps.reports = reportSettings_;
    deps.engineHooks.log = [](std::string_view) {};
    deps.engineHooks.console = [](ConsoleStream, std::string_view) {};
    // Restarts back off as in the program, on a shorter scale, so a test of failing mirrors
    // spends its time on the failures rather than on waiting.
    deps.firstRestartDelay = std::chrono::milliseconds(100);
    deps.longestRestartDelay = std::chrono::milliseconds(800);
    deps.launchGame = [this](const std::string& folder, const GameStartSettings&,
                             const std::function<void()>&, const StopFlag*) {
        std::lock_guard guard(launchedLock_);
        launched_.push_back(folder);
        return GameStart{};
    };
    return deps;
}

// The message thread's lambda keeps a raw controller pointer, which stays valid until `Stop`
// resets `controller_`. The controller's own `Start` runs on that thread.
void InstallHarness::Start(InstallerDeps deps) {
    controller_ = std::make_unique<InstallerController>(std::move(deps));
    InstallerController* controller = controller_.get();
    ui_ = std::make_unique<MessageThread>(
        [controller](uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return controller->HandleMessage(message, wParam, lParam);
        });
    InstallerController::RunOnThreadOf(ui_.get(), [this] { controller_->Start(view_, ui_.get()); });
}

void InstallHarness::Command(const std::function<void(InstallerController&)>& command) {
    InstallerController::RunOnThreadOf(ui_.get(), [this, &command] { command(*controller_); });
}

// Counts earlier GameNotStarted notices so a previous failed start does not end the wait. For
// example, with one earlier failure it waits for a second one or for an end code, and returns
// `endCode_`, which is -1 when the game never ended.
int InstallHarness::PlayAndWait() {
    const auto notices = [](const RecordingView& v) {
        return static_cast<size_t>(
            std::count(v.notices_.begin(), v.notices_.end(), InstallerNotice::GameNotStarted));
    };
    const size_t before = view_.Read<size_t>(notices);  // earlier starts that failed
    Command([](InstallerController& c) { c.Play(); });
    view_.WaitUntil(
        [&](const RecordingView& v) { return v.endCode_ != -1 || notices(v) > before; });
    return view_.Read<int>([](auto& v) { return v.endCode_; });
}

// On failure the message gathers the view's description, every error type and, when mirrors are
// served, the nginx access log.
bool InstallHarness::InstallAndWait() {
    Command([](InstallerController& c) { c.Install(); });
    if (view_.WaitForNotice(InstallerNotice::Finished))
        return true;
    std::string errors;
    for (const std::string& type : ErrorTypes())
        errors += " " + type;
    ADD_FAILURE() << "not finished; " << view_.Describe() << " error records:" << errors
                  << (nginx ? "\nmirror log:\n" + nginx->AccessLog() : std::string());
    return false;
}

// The controller shuts down before its message thread closes and is released first. Once both are
// reset, further calls do nothing.
void InstallHarness::Stop() {
    if (controller_)
        controller_->Shutdown();
    if (ui_)
        ui_->Close();
    controller_.reset();
    ui_.reset();
}

// Copies under the lock that `launchGame` takes.
std::vector<std::string> InstallHarness::launched() const {
    std::lock_guard guard(launchedLock_);
    return launched_;
}

namespace {

// The text of the first `"name":"..."` member of a compact JSON line, or empty.
std::string MemberText(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size();
    // There is no escape handling: the value ends at the next quote. For example, in
    // {"eventID":"Error","errortype":"11"}, the name errortype gives "11". If the closing quote is
    // missing, `find` returns npos and the rest of the line is taken.
    return line.substr(start, line.find('"', start) - start);
}

}  // namespace

// Empty when the receiver has written no events yet.
std::vector<std::string> InstallHarness::EventLines() const {
    std::vector<std::string> result;
    std::istringstream lines(fs::exists(dir_ / "events.jsonl") ? ReadFile(dir_ / "events.jsonl")
                                                               : std::string());
    for (std::string line; std::getline(lines, line);)
        result.push_back(line);
    return result;
}

std::vector<std::string> InstallHarness::EventNames() const {
    std::vector<std::string> names;
    for (const std::string& line : EventLines())
        names.push_back(MemberText(line, "eventID"));
    return names;
}

// Each error event becomes a pair of its errortype and CDN members.
std::vector<std::pair<std::string, std::string>> InstallHarness::ErrorsWithMirrors() const {
    std::vector<std::pair<std::string, std::string>> errors;
    for (const std::string& line : EventLines()) {
        if (MemberText(line, "eventID") == "Error")
            errors.emplace_back(MemberText(line, "errortype"), MemberText(line, "CDN"));
    }
    return errors;
}

std::vector<std::string> InstallHarness::ErrorTypes() const {
    std::vector<std::string> types;
    for (const std::string& line : EventLines()) {
        if (MemberText(line, "eventID") == "Error")
            types.push_back(MemberText(line, "errortype"));
    }
    return types;
}

std::map<std::string, uint64_t> InstallHarness::SizesBelow(const std::string& folder) {
    std::map<std::string, uint64_t> sizes;
    std::error_code error;
    // With the error_code overload, a file that vanishes after listing gets `uintmax_t(-1)`
    // instead of throwing.
    for (const std::string& file : FilesBelow(folder))
        sizes[file] = fs::file_size(folder + "/" + file, error);
    return sizes;
}

// First polls every 20 ms until no run is still active, giving up with false after `limit`. Then
// it compares the sizes below the install folder across one second, and returns true only if
// nothing grew, shrank, appeared or vanished.
bool InstallHarness::TransfersStopped(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (controller_->runsNotEnded() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::map<std::string, uint64_t> before = SizesBelow(installFolder());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return SizesBelow(installFolder()) == before;
}

// A port that was free when chosen, so connections to it are refused.
std::string ClosedMirror() {
    return "https://127.0.0.1:" + std::to_string(FindFreePort()) + "/";
}

// Reads each log line as method, target, protocol, status, bytes and range, and keeps only
// successful GETs below /1/. For example, `GET /1/enqx.7z HTTP/1.1 206 1024 bytes=0-1023` is not
// counted, while `... 200 5000 -` is.
std::map<std::string, int> BodiesFetchedFromStart(const std::string& accessLog) {
    std::map<std::string, int> fromStart;
    std::istringstream log(accessLog);
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        std::string method, target, protocol, status, bytes, range;
        fields >> method >> target >> protocol >> status >> bytes >> range;
        if (method != "GET" || target.find("/1/") != 0 || (status != "200" && status != "206"))
            continue;
        // Bodies are asked without an end; a bounded range is a peek at the package's headers.
        if (range == "-" || range == "bytes=0-")
            ++fromStart[target];
    }
    return fromStart;
}

// `folder` must end in a slash because paths are appended directly. music.rpk comes from
// data/sound/ but is expected flat in the install folder.
void InstallHarness::ExpectReleaseIn(const std::string& folder) const {
    const std::string game = Path("game");
    for (const std::string& file : FilesBelow(game + "/package"))
        EXPECT_EQ(ReadFile(folder + file), ReadFile(game + "/package/" + file)) << file;
    EXPECT_EQ(ReadFile(folder + "k5.rpk"), ReadFile(game + "/data/k5.rpk"));
    EXPECT_EQ(ReadFile(folder + "data.rpk"), ReadFile(game + "/data/data.rpk"));
    EXPECT_EQ(ReadFile(folder + "music.rpk"), ReadFile(game + "/data/sound/music.rpk"));
}

// Returns regular files only, as sorted paths relative to `folder`. A missing folder gives an
// empty list, and links to folders are not descended because the iterator follows none by default.
std::vector<std::string> InstallHarness::FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace enqx::test
