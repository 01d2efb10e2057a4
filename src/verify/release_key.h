// The publisher's Ed25519 public key, with which the installer checks a release's signed manifest.
// It comes from the build profile (resource KEY 1, a PEM "PUBLIC KEY" file) or, in the release
// tool, from a key file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace enqx {

using ReleaseKeyBytes = std::array<uint8_t, 32>;  // the raw Ed25519 public key
using ReleaseSignature = std::array<uint8_t, 64>;

// Longest key file read; a PEM Ed25519 public key takes 113 bytes.
inline constexpr size_t kMaxReleaseKeyFileBytes = 4096;

class ReleaseKey {
  public:
    // The key of a PEM "PUBLIC KEY" text; nothing unless it holds exactly one Ed25519 key.
    static std::optional<ReleaseKey> FromPem(std::string_view pem);
    static ReleaseKey FromBytes(const ReleaseKeyBytes& bytes) { return ReleaseKey(bytes, true); }
    // A key with which no signature verifies: what a build whose profile key cannot be read
    // holds, so that it refuses every release rather than trusting every release.
    static ReleaseKey Unusable() { return ReleaseKey({}, false); }

    bool usable() const { return usable_; }
    const ReleaseKeyBytes& bytes() const { return bytes_; }

    // Whether `signature` is this key's Ed25519 signature of `message`.
    bool Verifies(std::string_view message, const ReleaseSignature& signature) const;

  private:
    ReleaseKey(const ReleaseKeyBytes& bytes, bool usable) : bytes_(bytes), usable_(usable) {}
    ReleaseKeyBytes bytes_;
    bool usable_;
};

// The build profile's key: nothing when the profile carries none (the installer then takes a
// release on its check list alone), Unusable() when it carries one that cannot be read.
std::optional<ReleaseKey> LoadReleaseKey();

}  // namespace enqx
