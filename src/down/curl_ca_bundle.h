// Trust for every libcurl transfer of the engine: only the CA bundle built into the program
// (resource "CRT" 6085) is trusted. libcurl's default CA file and path are switched off; the
// bundle is added to the TLS context's certificate store in the SSL-context callback.
#pragma once

#include <curl/curl.h>

#include <string_view>

namespace enqx {

class Engine;

// The largest bundle accepted, in bytes.
constexpr size_t kMaxCaBundleBytes = 307199;

// SSL-context callback: adds the built-in bundle to the store of `sslContext` (an SSL_CTX*);
// `data` is the engine whose console gets the failure texts (null: none).
// 0 on success; 2 when the resource is missing or too large; 42 when there is no store or the
// bundle yields no certificate, so the handshake fails closed.
CURLcode LoadCaBundle(CURL* handle, void* sslContext, void* data);

// Adds every certificate and revocation list of the PEM text to the store of `sslContext`.
// 0 when at least one certificate was added, 42 otherwise.
CURLcode AddCaBundle(void* sslContext, std::string_view pem);

// Sets peer verification, host-name verification (level 2), no default CA file or path, the
// built-in bundle through LoadCaBundle, and HTTPS as the only protocol (redirects included).
void UseBuiltInTrust(CURL* handle, const Engine& engine);

}  // namespace enqx
