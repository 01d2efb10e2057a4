/*
 * Runs nginx as a child process that serves a folder over HTTPS on three loopback addresses. The
 * constructor picks a port with FindFreePort, writes a configuration into the work folder, spawns
 * nginx and uses WaitForListener until every address accepts. A failed start is retried on a new
 * port up to five times. Stop sends SIGTERM and reaps the child; BaseUrl and AccessLog use the
 * chosen port and the log that the configuration names.
 */
#include "support/nginx_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

// This is passed to posix_spawnp so that nginx runs with the test's own environment.
extern char** environ;

namespace enqx::test {
namespace {

// Mirror n of BaseUrl is entry n-1; the configuration listens on every entry.
constexpr const char* kAddresses[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};

std::string Configuration(const std::string& work, int port, const std::string& root,
                          const std::string& certificate, const std::string& key,
                          const std::string& limitRate, bool ignoreRanges) {
    std::string listen;
    for (const char* address : kAddresses)
        listen += "    listen " + std::string(address) + ":" + std::to_string(port) + " ssl;\n";
    // A master running as root hands the requests to workers of the `user`; the test's folders
    // are private to root, so the workers stay root too.
    const std::string user = ::geteuid() == 0 ? "user root;\n" : "";
    // daemon off keeps nginx in the foreground, so pid_ is the process that kill and waitpid
    // reach. The log format gives AccessLog its line shape, and max_ranges 0 makes nginx ignore
    // Range headers.
    return user + "daemon off;\nworker_processes 1;\npid " + work + "/nginx.pid;\nerror_log " +
           work + "/error.log warn;\nevents { worker_connections 256; }\nhttp {\n" +
           "  log_format served '$request $status $body_bytes_sent $http_range';\n" +
           "  access_log " + work + "/access.log served;\n" +
           (limitRate.empty() ? std::string() : "  limit_rate " + limitRate + ";\n") +
           (ignoreRanges ? "  max_ranges 0;\n" : "") +
           "  default_type application/octet-stream;\n  sendfile on;\n" +
           "  client_body_temp_path " + work + "/body;\n  proxy_temp_path " + work +
           "/proxy;\n  fastcgi_temp_path " + work + "/fastcgi;\n  uwsgi_temp_path " + work +
           "/uwsgi;\n  scgi_temp_path " + work + "/scgi;\n  server {\n" + listen +
           "    ssl_certificate " + certificate + ";\n    ssl_certificate_key " + key +
           ";\n    root " + root + ";\n  }\n}\n";
}

}  // namespace

int FindFreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    // The zeroed port asks the kernel for an unused one, which getsockname reads back. The socket
    // is then closed, so another program can take that port before nginx binds it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool WaitForListener(const std::string& address, int port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    // The do-while makes at least one attempt even for a zero timeout. Each try opens and closes
    // its own socket.
    do {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const bool connected =
            fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
        if (fd >= 0)
            ::close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

NginxFixture::NginxFixture(const std::string& root, const NginxOptions& options) {
    // Another program may take the chosen port before nginx binds it; a few tries cover that.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (StartOn(FindFreePort(), root, options))
            return;
    }
    throw std::runtime_error("nginx did not start; see its error log in " + work_.path());
}

NginxFixture::~NginxFixture() {
    Stop();
}

std::string NginxFixture::BaseUrl(int mirror) const {
    return "https://" + std::string(kAddresses[mirror - 1]) + ":" + std::to_string(port_) + "/";
}

std::string NginxFixture::AccessLog() const {
    return ReadFile(work_ / "access.log");
}

bool NginxFixture::StartOn(int port, const std::string& root, const NginxOptions& options) {
    const std::string profile = ENQX_LOCAL_PROFILE_DIR;
    const std::string certificate =
        options.certificate.empty() ? profile + "/server.crt" : options.certificate;
    const std::string key = options.key.empty() ? profile + "/server.key" : options.key;
    const std::string config = work_ / "nginx.conf";
    // The file is rewritten on every attempt, because the port is part of each listen line.
    WriteFile(config, Configuration(work_.path(), port, root, certificate, key, options.limitRate,
                                    options.ignoreRanges));

    const std::string errorLog = work_ / "error.log";
    // -p sets nginx's prefix to the work folder, and -e sends startup errors to the same error.log
    // that the configuration names.
    std::vector<std::string> args = {"nginx", "-p", work_.path(), "-c", config, "-e", errorLog};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must live until posix_spawnp returns.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "nginx", nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        return false;
    }
    port_ = port;
    // Ready once every address accepts; a child that exits (port taken, bad setup) failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each address is polled in 50 ms slices. Between slices, a child that has exited is reaped
    // and the attempt fails; past the 10 s deadline, the still-running child is stopped.
    for (const char* address : kAddresses) {
        while (!WaitForListener(address, port, 50)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                Stop();
                return false;
            }
        }
    }
    return true;
}

void NginxFixture::Stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Resetting pid_ makes a second Stop, such as the destructor's after a failed attempt, do
    // nothing.
    pid_ = -1;
}

}  // namespace enqx::test
