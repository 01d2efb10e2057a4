/*
 * Builds the raw request texts by plain substitution into fixed templates: each "%s" or "%d" takes
 * the next given string in order, so numbers are passed as text too. The GET places an optional
 * range line just before User-Agent. The POST announces one byte more than the body, then appends
 * the body after the template's closing lines.
 */
#include "http/http_request.h"

#include <initializer_list>

namespace enqx {
namespace {

// The three placeholders are, in order, the object path, the range line (possibly empty) and the
// host; BuildLongGet must pass its values in exactly this order.
constexpr std::string_view kLongGet =
    "GET %s HTTP/1.1\r\n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/xaml+xml, "
    "application/vnd.ms-xpsdocument, application/x-ms-xbap, application/x-ms-application, "
    "application/x-silverlight, application/x-shockwave-flash, application/msword, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, */*\r\n"
    "Accept-Language: zh-cn\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "%sUser-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Mozilla/4.0 (compatible; "
    "MSIE 6.0; Windows NT 5.1; SV1) ; .NET CLR 2.0.50727; .NET CLR 3.0.04506.30; .NET CLR "
    "3.0.04506.648; .NET CLR 1.1.4322; CIBA)\r\n"
    "Host: %s\r\n"
    "Connection: Keep-Alive\r\n"
    "\r\n";

constexpr std::string_view kJsonPost =
    "POST %s HTTP/1.1\r\n"
    "%sAccept: */*\r\n"
    "Content-Type: application/json;charset=utf-8\r\n"
    "Host: %s\r\n"
    "Connection: Keep-Alive\r\n"
    "Content-Length: %d\r\n"
    "\r\n"
    "\r\n";

// Replaces each "%s" / "%d" of the template, in order, with the next value.
std::string FillTemplate(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string out;
    auto value = values.begin();
    // A "%" not followed by "s" or "d" is copied as it is. Placeholders left over once the values
    // run out are copied literally as well.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') &&
            value != values.end()) {
            // The value is inserted unchanged, so any "%s" inside a value is never substituted.
            out += *value++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string BuildLongGet(std::string_view host, std::string_view objectPath, int64_t first,
                         int64_t length) {
    std::string range;
    if (length != 0) {
        // The range end is inclusive: first 1000 with length 500 gives "bytes=1000-1499".
        range = "Range: bytes=" + std::to_string(first) + "-" + std::to_string(first + length - 1) +
                "\r\n";
    }
    return FillTemplate(kLongGet, {objectPath, range, host});
}

std::string BuildJsonPost(std::string_view host, std::string_view objectPath,
                          std::string_view extraHeaders, std::string_view body) {
    // A 10-byte body is announced as "11".
    const std::string announced = std::to_string(body.size() + 1);
    std::string request = FillTemplate(kJsonPost, {objectPath, extraHeaders, host, announced});
    request += body;
    return request;
}

}  // namespace enqx
