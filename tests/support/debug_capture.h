// Collects the lines written to the debug output while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace enqx::test {

class DebugCapture {
  public:
    DebugCapture();
    ~DebugCapture();
    std::vector<std::string> lines() const;
    bool Contains(const std::string& fragment) const;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace enqx::test
