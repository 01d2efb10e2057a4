// nginx started as a real HTTPS mirror on 127.0.0.1, 127.0.0.2 and 127.0.0.3 for the length of a
// test. It serves a folder chosen by the test on a free port, with the local profile's server
// certificate unless another one is given, and is stopped when the fixture ends.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace enqx::test {

struct NginxOptions {
    std::string certificate;  // PEM server certificate; empty: the local profile's server.crt
    std::string key;          // its key; empty: the local profile's server.key
    std::string limitRate;    // nginx's per-connection limit_rate, for example "200k"; empty: none
    bool ignoreRanges = false;  // answer every range request with the whole file (max_ranges 0)
};

class NginxFixture {
  public:
    // Serves `root`. Throws std::runtime_error when nginx cannot be started.
    explicit NginxFixture(const std::string& root, const NginxOptions& options = {});
    ~NginxFixture();
    NginxFixture(const NginxFixture&) = delete;
    NginxFixture& operator=(const NginxFixture&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.<mirror>:<port>/", mirror 1 to 3.
    std::string BaseUrl(int mirror = 1) const;
    // One line per request served so far: "<request line> <status> <body bytes sent> <range>".
    std::string AccessLog() const;

  private:
    bool StartOn(int port, const std::string& root, const NginxOptions& options);
    void Stop();

    TempDir work_;  // configuration, pid file, error log and nginx's temporary folders
    pid_t pid_ = -1;
    int port_ = 0;
};

// A TCP port that no socket of this host uses right now (bound on every address, then freed).
int FindFreePort();

// True when a TCP connection to address:port is accepted within `timeoutMs`.
bool WaitForListener(const std::string& address, int port, int timeoutMs);

}  // namespace enqx::test
