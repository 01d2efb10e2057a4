// The per-token limit, counted per peer address. A token is {key, time stamp, signature}: every
// installer that reports within the same second sends the same token, and a captured token stays
// valid for the whole time window. Counting per peer bounds what one sender can write under one
// token without letting that sender use up the token of every installer of that second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace enqx {

class TokenRateLimit {
  public:
    // At most `limit` reports per peer and token; tokens whose time stamp lies more than
    // `windowSeconds` from now are refused by the token check and so are forgotten here.
    TokenRateLimit(uint32_t limit, uint32_t windowSeconds);

    // Counts one report of the peer at `address` under the token stamped `stamp` at `now` (both
    // low 32 bits of Unix seconds); false when that peer has had its `limit` under that token.
    bool Allow(uint32_t address, uint32_t stamp, uint32_t now);

    size_t tokens() const { return counts_.size(); }

  private:
    uint32_t limit_;
    uint32_t windowSeconds_;
    std::unordered_map<uint64_t, uint32_t> counts_;  // address << 32 | time stamp -> reports
    uint32_t lastSweep_ = 0;
};

}  // namespace enqx
