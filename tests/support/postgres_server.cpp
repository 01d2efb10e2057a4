/*
 * Runs a private PostgreSQL server for one test. The constructor finds the newest installed server
 * programs, runs initdb into a temporary folder, then starts the server with pg_ctl on a free
 * loopback port, trying up to three ports. When the test runs as root, the folder and every child
 * process are handed to the postgres account. Each tool runs through Run, which appends its output
 * to tools.log. The first step that fails sets problem_ and leaves ready_ false. Stop and Restart
 * reuse port_, and the destructor stops the server only while ready_ is true.
 */
#include "support/postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace enqx::test {
namespace {

// The newest installed server's program folder, or empty.
std::string ServerBinFolder() {
    glob_t found{};
    std::string bin;
    if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
        std::vector<std::string> paths(found.gl_pathv, found.gl_pathv + found.gl_pathc);
        // Sorted by major version as a number ("9" before "15").
        std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
            // The offset 20 is the length of "/usr/lib/postgresql/", so atoi reads the major
            // version there and stops at the next "/": "/usr/lib/postgresql/15/bin/initdb" gives
            // 15.
            return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);
        });
        // Dropping the 6 characters of "initdb" leaves "/usr/lib/postgresql/15/bin/", so callers
        // append program names directly.
        bin = paths.back().substr(0, paths.back().size() - 6);  // keeps the "/"
    }
    ::globfree(&found);
    return bin;
}

// Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back. The
// socket is closed before returning, so the port is free but not reserved. The result is 0 when
// bind or getsockname fails.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

}  // namespace

PostgresServer::PostgresServer() {
    bin_ = ServerBinFolder();
    if (bin_.empty()) {
        problem_ = "no /usr/lib/postgresql/*/bin/initdb (Debian package postgresql)";
        return;
    }
    // These are the ids every child from Run takes. Without root they are the test's own ids.
    uid_ = ::geteuid();
    gid_ = ::getegid();
    if (uid_ == 0) {
        const passwd* account = ::getpwnam("postgres");
        if (!account) {
            problem_ = "running as root and there is no postgres account";
            return;
        }
        uid_ = account->pw_uid;
        gid_ = account->pw_gid;
        // initdb, running as postgres, must be able to create "data" inside the folder, so the
        // folder's owner changes first.
        if (::chown(dir_.path().c_str(), uid_, gid_) != 0) {
            problem_ = "cannot hand the folder to the postgres account";
            return;
        }
    }
    // Trust authentication for user enqx matches url(), which carries no password.
    if (!Run({bin_ + "initdb", "-D", dir_ / "data", "-U", "enqx", "--auth=trust", "-E", "UTF8",
              "--no-sync"})) {
        // Run sends each tool's output to tools.log, so the log holds initdb's complaint.
        problem_ = "initdb failed: " + ReadFile(dir_ / "tools.log");
        return;
    }
    // A port found free may be taken before the server binds it: try a few.
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt)
        ready_ = StartOn(FreeLoopbackPort());
    if (!ready_)
        problem_ =
            "pg_ctl start failed: " + ReadFile(dir_ / "tools.log") + ReadFile(dir_ / "server.log");
}

// port_ is set before the start, so url() and Restart refer to the last port tried, even when the
// start failed.
bool PostgresServer::StartOn(int port) {
    port_ = port;
    // With -w, pg_ctl returns only once the server accepts connections. The -o text becomes the
    // server's own options, and -k puts its Unix socket in the temporary folder.
    return Run({bin_ + "pg_ctl", "-D", dir_ / "data", "-l", dir_ / "server.log", "-w", "-o",
                "-h 127.0.0.1 -p " + std::to_string(port_) + " -k " + dir_.path() +
                    " -c fsync=off -c max_connections=40",
                "start"});
}

bool PostgresServer::Stop() {
    // ready_ turns false only when pg_ctl stop succeeds. After a failed stop the destructor still
    // tries again.
    ready_ = !Run({bin_ + "pg_ctl", "-D", dir_ / "data", "-m", "immediate", "-w", "stop"});
    return !ready_;
}

bool PostgresServer::Restart() {
    // A port taken by something else while the server was stopped makes this fail, with no other
    // port tried.
    ready_ = StartOn(port_);
    return ready_;
}

PostgresServer::~PostgresServer() {
    if (ready_)
        Run({bin_ + "pg_ctl", "-D", dir_ / "data", "-m", "immediate", "-w", "stop"});
}

std::string PostgresServer::url() const {
    return "postgresql://enqx@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

bool PostgresServer::Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string logPath = dir_ / "tools.log";
    // The log is opened before fork so the child inherits it, and O_APPEND keeps the output of
    // every Run call one after another in one file.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(log);
        return false;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        if (::getuid() == 0 && (::setgid(gid_) != 0 || ::setuid(uid_) != 0))
            ::_exit(126);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(log);
    int status = 0;
    // waitpid is repeated until it succeeds, so an interrupted wait does not leave the child
    // unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // Only a normal exit with status 0 counts as success; a child ended by a signal gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace enqx::test
