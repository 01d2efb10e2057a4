/*
 * Installs the program's own PEM bundle as the trust store for libcurl TLS transfers.
 * UseBuiltInTrust configures a handle so that LoadCaBundle is called when its TLS context is made.
 * LoadCaBundle fetches the embedded resource and reports failures through the engine, and
 * AddCaBundle parses the PEM text into the context's certificate store. A bundle that yields no
 * usable certificate makes the callback fail the handshake setup.
 */
#include "down/curl_ca_bundle.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "down/engine.h"
#include "platform/resources.h"

namespace enqx {
namespace {

// Deleters that free the parsed list and the memory stream on every return path.
struct InfoListFree {
    void operator()(STACK_OF(X509_INFO) * list) const {
        sk_X509_INFO_pop_free(list, X509_INFO_free);
    }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

CURLcode AddCaBundle(void* sslContext, std::string_view pem) {
    X509_STORE* store =
        sslContext ? SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext)) : nullptr;
    // The memory BIO reads pem in place, so pem must stay alive while it is parsed.
    std::unique_ptr<BIO, BioFree> stream(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!store || !stream)
        return CURLE_ABORTED_BY_CALLBACK;
    std::unique_ptr<STACK_OF(X509_INFO), InfoListFree> infos(
        PEM_X509_INFO_read_bio(stream.get(), nullptr, nullptr, nullptr));
    if (!infos)
        return CURLE_ABORTED_BY_CALLBACK;
    int certificates = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        // Certificates the store rejects are not counted, and the results of adding CRLs are
        // ignored, so CRLs alone never make a bundle usable.
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1)
            ++certificates;
        if (info->crl)
            X509_STORE_add_crl(store, info->crl);
    }
    // A bundle without a single usable certificate must not leave the handshake open to
    // whatever else the store might hold.
    return certificates > 0 ? CURLE_OK : CURLE_ABORTED_BY_CALLBACK;
}

CURLcode LoadCaBundle(CURL*, void* sslContext, void* data) {
    const auto* engine = static_cast<const Engine*>(data);
    // A null context is only reported here; AddCaBundle then fails because there is no store.
    if (!sslContext && engine)
        engine->Out("callback parameter sslctx is null\n");
    const auto bundle = LoadResource("CRT", 6085);
    if (!bundle || bundle->size() > kMaxCaBundleBytes) {
        if (engine)
            engine->Out("get CA certificate error\n");
        return CURLE_FAILED_INIT;
    }
    return AddCaBundle(sslContext, *bundle);
}

void UseBuiltInTrust(CURL* handle, const Engine& engine) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, LoadCaBundle);
    // The engine's address becomes the callback data, so the engine must outlive every transfer on
    // the handle.
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<Engine*>(&engine));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
}

}  // namespace enqx
