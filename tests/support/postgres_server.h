// A PostgreSQL server of the test's own: initdb and pg_ctl (Debian's postgresql package) in a
// temporary folder, listening on a free loopback port, stopped and removed at the end. As root
// the server runs as the "postgres" account, since PostgreSQL refuses to run as root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace enqx::test {

class PostgresServer {
  public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // False when the server could not be started; problem() says why.
    bool ready() const { return ready_; }
    // True when no PostgreSQL server is installed at all (the test is then skipped, not failed).
    bool missing() const { return bin_.empty(); }
    const std::string& problem() const { return problem_; }
    // "postgresql://enqx@127.0.0.1:PORT/postgres"
    std::string url() const;
    int port() const { return port_; }

    // Stops the server (as a crash would: no clean shutdown) and starts it again on the same
    // port, for tests of a database that goes away and comes back.
    bool Stop();
    bool Restart();

  private:
    bool Run(const std::vector<std::string>& args);
    bool StartOn(int port);

    TempDir dir_;
    std::string bin_;  // the folder of initdb and pg_ctl
    int port_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool ready_ = false;
    std::string problem_;
};

}  // namespace enqx::test
