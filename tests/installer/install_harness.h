// A whole installation on loopback: a release made by `enqx-release build`, served by nginx as the
// mirrors, enqx-stats' receiver as the statistics service, and a controller with a recording view
// on a message thread of its own as the user-interface thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/installer_controller.h"
#include "platform/message_thread.h"
#include "recording_view.h"
#include "stats_receiver.h"
#include "support/nginx_fixture.h"
#include "support/script_server.h"
#include "support/temp_dir.h"

namespace enqx::test {

// Volumes whose free space the test sets.
class FakeVolumes : public VolumeSource {
  public:
    explicit FakeVolumes(std::string root) : root_(std::move(root)) {}
    std::vector<FixedVolume> List() const override { return {{root_, root_, "/dev/fake"}}; }
    std::optional<uint64_t> FreeBytes(const std::string&) const override {
        if (failing)
            return std::nullopt;
        return freeBytes.load();
    }
    std::atomic<uint64_t> freeBytes{uint64_t{100} << 30};
    std::atomic<bool> failing{false};

  private:
    std::string root_;
};

// The local build profile's test publisher key pair, with which the program and the tests are
// built: the private key file and the public key.
std::string LocalSigningKeyFile();
ReleaseKey LocalReleaseKey();

// Writes a small game (a launcher, assets, three data files) under `game` and builds its mirror
// tree into `mirror` with version `version`, signed with `signingKey` (a private key file; empty:
// unsigned). The launcher is a shell script, or a copy of the file `launcher` when one is given.
void BuildRelease(const std::string& game, const std::string& mirror,
                  const std::string& version = "1.0.3",
                  const std::string& signingKey = LocalSigningKeyFile(),
                  const std::string& launcher = "");

// `size` bytes that do not pack (a package of such files keeps its blocks apart), the same for the
// same seed.
std::string IncompressibleBytes(size_t size, unsigned seed);

// The server configuration text for three mirror base URLs.
std::string ServerIni(const std::string& first, const std::string& second,
                      const std::string& third);

// The base URL of a mirror that is down: a free loopback port nobody listens on.
std::string ClosedMirror();

// From an nginx access log: per release file, how many GETs asked for its body from byte 0.
std::map<std::string, int> BodiesFetchedFromStart(const std::string& accessLog);

class InstallHarness {
  public:
    // `launcher`: the file the release ships as its launcher (see BuildRelease).
    explicit InstallHarness(const std::string& launcher = "");
    ~InstallHarness();

    // The paths of the test's folders.
    std::string Path(const std::string& relative) const { return dir_ / relative; }
    const std::string& mirror() const { return mirror_; }
    std::string installFolder() const { return Path("volume/Games/Quennel/Vantora Online/"); }

    // Starts nginx serving the release on all three mirrors and configures them.
    NginxFixture& ServeMirrors(const NginxOptions& options = {});
    // Configures three mirror base URLs.
    void UseMirrors(const std::string& first, const std::string& second, const std::string& third);
    // A copy of the release tree under `name` for a mirror that serves something else.
    std::string CopyOfMirror(const std::string& name) const;
    // The configuration with the mirrors chosen before.
    InstallerDeps Deps();
    // From the next Deps() on, the statistics service answers each report `delay` after it
    // arrived (a relay in front of the receiver), as a busy service far away does.
    void SlowStatistics(std::chrono::milliseconds delay);
    // The server configuration text of the mirrors chosen before.
    const std::string& serverIni() const { return serverIni_; }

    // Makes the controller with `deps` and starts it on its user-interface thread.
    void Start(InstallerDeps deps);
    // Runs a command on the user-interface thread.
    void Command(const std::function<void(InstallerController&)>& command);
    // Install with the default folder, then waits for the end of the installation (Finished).
    bool InstallAndWait();
    // Presses Play and waits until the installer ends (the game started) or says the game could
    // not start; the end code (-1 when it did not end).
    int PlayAndWait();
    // Stops the controller and its thread (the process of a real installer would end).
    void Stop();

    InstallerController& controller() { return *controller_; }
    RecordingView& view() { return view_; }
    FakeVolumes& volumes() { return *volumes_; }
    std::vector<std::string> launched() const;

    // The event names the statistics service accepted, in the order they arrived.
    std::vector<std::string> EventNames() const;
    // The accepted events as stored, one JSON text each.
    std::vector<std::string> EventLines() const;
    // The error types of the accepted Error events, in the order they arrived.
    std::vector<std::string> ErrorTypes() const;
    // The same with the mirror each names ("CDN"; empty when it names none).
    std::vector<std::pair<std::string, std::string>> ErrorsWithMirrors() const;
    // Every file below `folder`, relative, sorted.
    static std::vector<std::string> FilesBelow(const std::string& folder);
    // Expects the release's files in `folder` (with its trailing "/"): the package's content and
    // every data file, byte for byte.
    void ExpectReleaseIn(const std::string& folder) const;
    // Every file below `folder` with its size.
    static std::map<std::string, uint64_t> SizesBelow(const std::string& folder);
    // Waits (up to `limit`) until no run of the controller is left whose workers could write,
    // then true when no file below the install folder changes size for a second afterwards.
    bool TransfersStopped(std::chrono::seconds limit = std::chrono::seconds(30));

    std::unique_ptr<NginxFixture> nginx;

  private:
    TempDir dir_;
    std::string mirror_;
    std::string serverIni_;
    std::shared_ptr<FakeVolumes> volumes_;
    std::unique_ptr<StatsReceiver> stats_;
    std::unique_ptr<ScriptServer> slowRelay_;
    ReportSettings reportSettings_;
    RecordingView view_;
    std::unique_ptr<InstallerController> controller_;
    std::unique_ptr<MessageThread> ui_;
    mutable std::mutex launchedLock_;
    std::vector<std::string> launched_;
};

}  // namespace enqx::test
