// A NetLog that keeps the messages the HTTP client writes to it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/net_log.h"

namespace enqx::test {

class NetLogRecorder final : public NetLog {
  public:
    void Write(std::string_view message) const override {
        std::lock_guard guard(lock_);
        messages_.emplace_back(message);
    }
    std::vector<std::string> messages() const {
        std::lock_guard guard(lock_);
        return messages_;
    }

  private:
    mutable std::mutex lock_;
    mutable std::vector<std::string> messages_;
};

}  // namespace enqx::test
