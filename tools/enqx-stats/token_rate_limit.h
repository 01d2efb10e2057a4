// The per-token rate limit. A token is {key, time stamp, signature}: every installer that
// reports within the same second sends the same token, and a captured token stays valid for the
// whole time window. The limit bounds what one captured token can write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace enqx {

class TokenRateLimit {
  public:
    // At most `limit` reports per token; tokens whose time stamp lies more than `windowSeconds`
    // from now are refused by the token check and so are forgotten here.
    TokenRateLimit(uint32_t limit, uint32_t windowSeconds);

    // Counts one report under the token stamped `stamp` at `now` (both low 32 bits of Unix
    // seconds); false when the token has had its `limit` already.
    bool Allow(uint32_t stamp, uint32_t now);

    size_t tokens() const { return counts_.size(); }

  private:
    uint32_t limit_;
    uint32_t windowSeconds_;
    std::unordered_map<uint32_t, uint32_t> counts_;  // time stamp -> reports counted
};

}  // namespace enqx
