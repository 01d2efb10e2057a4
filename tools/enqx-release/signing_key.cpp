/*
 * Wraps an OpenSSL Ed25519 key: Generate makes a fresh pair, Load parses a PEM private key read
 * through a size-capped file reader, and the accessors give out the raw public key, PEM texts and
 * signatures. The EVP_PKEY lives in the private Key struct, which frees it with the SigningKey,
 * and the small deleter structs give BIO and context handles the same scoped ownership. Failures
 * hand back null, empty text or nothing. Every failing path clears the OpenSSL error queue, so a
 * later failure never reports a stale reason. ReadPublicKeyFile uses the same reader and leaves
 * parsing to ReleaseKey::FromPem.
 */
#include "signing_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace enqx::release {
namespace {

// Deleters for std::unique_ptr, so each OpenSSL handle is freed on every return path, early
// failures included.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Turns the oldest queued OpenSSL error into text, keeps the generic message when the queue is
// empty, then empties the queue.
std::string OpenSslReason() {
    char text[256] = "unknown OpenSSL error";
    if (const unsigned long code = ERR_get_error(); code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

// The text a memory BIO collected.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer; the std::string below copies it, so the text
    // outlives the BIO the caller frees.
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// Reads a small text file whole; nothing (with the reason) when it is missing or too large.
std::optional<std::string> ReadSmallFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // One byte more than the limit is requested: a file of exactly kMaxReleaseKeyFileBytes fits,
    // while one byte over shows up as an oversized result below.
    std::string text(kMaxReleaseKeyFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short file sets eof and fail, which is normal here; only bad() counts as a read error.
    text.resize(static_cast<size_t>(in.gcount()));
    if (in.bad()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    if (text.size() > kMaxReleaseKeyFileBytes) {
        error = path + " is larger than a key file";
        return std::nullopt;
    }
    return text;
}

}  // namespace

struct SigningKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

SigningKey::SigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
SigningKey::~SigningKey() = default;

std::unique_ptr<SigningKey> SigningKey::Generate(std::string& error) {
    std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    auto key = std::make_unique<Key>();
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_keygen(ctx.get(), &key->pkey) != 1) {
        error = "cannot make an Ed25519 key: " + OpenSslReason();
        return nullptr;
    }
    return std::unique_ptr<SigningKey>(new SigningKey(std::move(key)));
}

std::unique_ptr<SigningKey> SigningKey::Load(const std::string& path, std::string& error) {
    const std::optional<std::string> pem = ReadSmallFile(path, error);
    if (!pem)
        return nullptr;
    // The memory BIO reads the string in place, so pem must stay alive while bio is used; both
    // live until the return.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
    auto key = std::make_unique<Key>();
    if (bio)
        key->pkey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    // Text that does not parse and a private key of another type are refused alike.
    if (!key->pkey || EVP_PKEY_id(key->pkey) != EVP_PKEY_ED25519) {
        ERR_clear_error();
        error = path + " holds no Ed25519 private key (make one with enqx-release keygen)";
        return nullptr;
    }
    return std::unique_ptr<SigningKey>(new SigningKey(std::move(key)));
}

ReleaseKeyBytes SigningKey::publicKey() const {
    ReleaseKeyBytes bytes{};
    size_t length = bytes.size();
    // length tells OpenSSL how much room bytes has; bytes starts zeroed.
    EVP_PKEY_get_raw_public_key(key_->pkey, bytes.data(), &length);
    return bytes;
}

std::string SigningKey::PrivatePem() const {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // Null cipher and password arguments write the key unencrypted.
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key_->pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return BioText(bio.get());
}

std::string SigningKey::PublicPem() const {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_->pkey) != 1)
        return {};
    return BioText(bio.get());
}

std::optional<ReleaseSignature> SigningKey::Sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
    ReleaseSignature signature{};
    size_t length = signature.size();
    // Ed25519 signs in one shot: the digest argument is null and EVP_DigestSign takes the whole
    // message. length goes in as the room available and comes back as the size written; any other
    // size than the array's counts as failure.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != signature.size()) {
        ERR_clear_error();
        return std::nullopt;
    }
    return signature;
}

std::optional<ReleaseKey> ReadPublicKeyFile(const std::string& path, std::string& error) {
    const std::optional<std::string> pem = ReadSmallFile(path, error);
    if (!pem)
        return std::nullopt;
    // When the file cannot be read, the reader's own reason stays in error.
    std::optional<ReleaseKey> key = ReleaseKey::FromPem(*pem);
    if (!key)
        error = path + " holds no Ed25519 public key (the .pub file enqx-release keygen writes)";
    return key;
}

}  // namespace enqx::release
