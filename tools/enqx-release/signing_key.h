// The publisher's Ed25519 private key (OpenSSL 3): made by `keygen`, read from its PEM file by
// `build --sign` and `sign`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "verify/release_key.h"

namespace enqx::release {

class SigningKey {
  public:
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // A new random key pair; null (with the reason) when OpenSSL cannot make one.
    static std::unique_ptr<SigningKey> Generate(std::string& error);
    // The key of a PEM private-key file; null (with the reason) unless it holds an Ed25519 key.
    static std::unique_ptr<SigningKey> Load(const std::string& path, std::string& error);

    ReleaseKeyBytes publicKey() const;
    std::string PrivatePem() const;  // PKCS #8, unencrypted
    std::string PublicPem() const;   // SubjectPublicKeyInfo, what a build profile carries

    // The Ed25519 signature of `message`; nothing when OpenSSL fails.
    std::optional<ReleaseSignature> Sign(std::string_view message) const;

  private:
    struct Key;
    explicit SigningKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> key_;
};

// Reads a PEM public-key file of at most kMaxReleaseKeyFileBytes; nothing (with the reason) when
// it cannot be read or holds no Ed25519 public key.
std::optional<ReleaseKey> ReadPublicKeyFile(const std::string& path, std::string& error);

}  // namespace enqx::release
