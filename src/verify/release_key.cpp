#include "verify/release_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace enqx {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Whether `text` holds nothing but white space.
bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<ReleaseKey> ReleaseKey::FromPem(std::string_view pem) {
    // OpenSSL's error queue is per thread and read by later TLS calls on it: leave it empty.
    struct ClearErrors {
        ~ClearErrors() { ERR_clear_error(); }
    } clearErrors;
    if (pem.size() > kMaxReleaseKeyFileBytes)
        return std::nullopt;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return std::nullopt;
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return std::nullopt;
    // One key and nothing after it: a second key in the file would be ignored silently.
    char rest[256];
    for (int got; (got = BIO_read(bio.get(), rest, sizeof rest)) > 0;) {
        if (!IsBlank(std::string_view(rest, static_cast<size_t>(got))))
            return std::nullopt;
    }
    ReleaseKeyBytes bytes{};
    size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), bytes.data(), &length) != 1 ||
        length != bytes.size())
        return std::nullopt;
    return FromBytes(bytes);
}

bool ReleaseKey::Verifies(std::string_view message, const ReleaseSignature& signature) const {
    if (!usable_)
        return false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_.data(), bytes_.size()));
    std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
    const bool verified =
        key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                         reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) == 1;
    ERR_clear_error();  // a refused signature leaves an entry in the thread's queue
    return verified;
}

}  // namespace enqx
