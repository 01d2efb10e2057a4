// The engine's libcurl calls, with libcurl loaded on the first of them rather than at start.
//
// libcurl brings two dozen libraries with it (TLS, LDAP, SSH, Kerberos, IDN). Linked, they are
// loaded and relocated by the main thread before `main`, and every library loaded after them (Qt's
// platform plugin, the OpenGL driver) looks each of its symbols up past them. So nothing links
// libcurl: these definitions of the seven calls the engine makes open it the first time one is
// called, on the thread that needs it (the mirror probe's, in the window), with RTLD_LOCAL so that
// its libraries stay out of the global lookup scope.
//
// When libcurl cannot be loaded every call fails the way libcurl itself fails to start
// (CURLE_FAILED_INIT, no handle), which the engine already treats as a failed transfer.

// The definitions below are libcurl's own names; its type-checking macros would rewrite them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <string>

#include "platform/debug_output.h"

namespace enqx {
namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlCalls {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;

    bool loaded() const {
        return globalInit && easyInit && easySetopt && easyPerform && easyGetinfo && easyCleanup &&
               easyStrerror;
    }
};

template <typename Function>
void Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

CurlCalls Load() {
    CurlCalls calls;
    // Never closed: handles and libcurl's global state live until the process ends.
    void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = ::dlerror();
        OutputDebugText(std::string("cannot load ") + kCurlLibrary + ": " +
                        (error ? error : "unknown error"));
        return calls;
    }
    Find(library, "curl_global_init", calls.globalInit);
    Find(library, "curl_easy_init", calls.easyInit);
    Find(library, "curl_easy_setopt", calls.easySetopt);
    Find(library, "curl_easy_perform", calls.easyPerform);
    Find(library, "curl_easy_getinfo", calls.easyGetinfo);
    Find(library, "curl_easy_cleanup", calls.easyCleanup);
    Find(library, "curl_easy_strerror", calls.easyStrerror);
    if (!calls.loaded()) {
        OutputDebugText(std::string(kCurlLibrary) + " lacks a call the engine makes");
        return CurlCalls{};
    }
    return calls;
}

// Loaded once, by whichever thread calls first (a static's initialisation is thread-safe).
const CurlCalls& Curl() {
    static const CurlCalls calls = Load();
    return calls;
}

}  // namespace
}  // namespace enqx

using enqx::Curl;
using enqx::CurlCalls;

CURLcode curl_global_init(long flags) {
    const CurlCalls& curl = Curl();
    return curl.loaded() ? curl.globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const CurlCalls& curl = Curl();
    return curl.loaded() ? curl.easyInit() : nullptr;
}

// The option's number tells the type of its one argument, as libcurl reads it: a long, an object
// or function pointer, a curl_off_t, or a blob's address.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const CurlCalls& curl = Curl();
    if (!curl.loaded())
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl.easySetopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = curl.easySetopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = curl.easySetopt(handle, option, va_arg(arguments, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = curl.easySetopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = curl.easySetopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    const CurlCalls& curl = Curl();
    return curl.loaded() ? curl.easyPerform(handle) : CURLE_FAILED_INIT;
}

// Every query writes through the one pointer it is given.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const CurlCalls& curl = Curl();
    if (!curl.loaded())
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    void* const out = va_arg(arguments, void*);
    va_end(arguments);
    return curl.easyGetinfo(handle, info, out);
}

void curl_easy_cleanup(CURL* handle) {
    const CurlCalls& curl = Curl();
    if (curl.loaded())
        curl.easyCleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    const CurlCalls& curl = Curl();
    return curl.loaded() ? curl.easyStrerror(code) : "libcurl could not be loaded";
}
