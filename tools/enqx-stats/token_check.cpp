/*
 * Checks a report token in a fixed order: strict JSON with three string members, then the
 * application key compared in constant time, then a decimal time stamp, then a signature equal to
 * a slice of the upper-case hex MD5 of key, time stamp text and secret, and finally a time stamp
 * within the window around now. The first check that fails returns its short reason.
 */
#include "token_check.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>

#include "strict_json.h"

namespace enqx {
namespace {

std::optional<std::string> UpperHexMd5(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
        return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

bool SameText(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp takes the same time wherever the bytes differ; only the lengths are compared
    // up front.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<uint32_t> ParseTimeStamp(std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars rejects signs and values past 4294967295, and the end check rejects trailing
    // characters such as "12 ". The ten-digit cap bounds leading zeros.
    if (text.empty() || text.size() > 10 || error != std::errc() ||
        end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> TokenProblem(std::string_view token, const ReportSettings& settings,
                                        uint32_t now, uint32_t windowSeconds, uint32_t* stamp) {
    const std::optional<Json::Value> object = ParseStrictJson(token);
    if (!object || !object->isObject() || !(*object)["AppKey"].isString() ||
        !(*object)["Sign"].isString() || !(*object)["TimeStamp"].isString())
        return "malformed token";
    const std::string appKey = (*object)["AppKey"].asString();
    const std::string sign = (*object)["Sign"].asString();
    const std::string timeText = (*object)["TimeStamp"].asString();
    if (!SameText(appKey, settings.appKey))
        return "unknown application key";
    const std::optional<uint32_t> timeStamp = ParseTimeStamp(timeText);
    if (!timeStamp)
        return "malformed time stamp";
    // The time stamp is hashed as the text that was sent, not as the parsed number, so "0005" and
    // "5" give different signatures.
    const std::optional<std::string> digest = UpperHexMd5(appKey + timeText + settings.secret);
    if (!digest)
        return "digest unavailable";
    if (!SameText(sign, std::string_view(*digest).substr(static_cast<size_t>(settings.signPos),
                                                         kSignLength)))
        return "bad signature";
    // The time stamps are the low 32 bits of Unix time: compare them modulo 2^32.
    const int64_t skew = static_cast<int32_t>(*timeStamp - now);
    if (skew > static_cast<int64_t>(windowSeconds) || -skew > static_cast<int64_t>(windowSeconds))
        return "time stamp outside the window";
    if (stamp)
        *stamp = *timeStamp;
    return std::nullopt;
}

}  // namespace enqx
