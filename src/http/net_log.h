// Where the HTTP client's diagnostic messages go. The client keeps no log of its own: each caller
// passes the log its messages belong to (the download engine its own diagnostic log; a caller
// without one a SilentNetLog).
#pragma once

#include <string_view>

namespace enqx {

class NetLog {
  public:
    virtual ~NetLog() = default;
    // One message as the client wrote it, ending in its own newline.
    virtual void Write(std::string_view message) const = 0;
};

class SilentNetLog final : public NetLog {
  public:
    void Write(std::string_view) const override {}
};

}  // namespace enqx
