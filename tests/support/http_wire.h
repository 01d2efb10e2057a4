// The long GET of the HTTP client as it must appear on the wire.
#pragma once

#include <string>

namespace enqx::test {

// Builds the request byte for byte, so a test can compare it with what the client sent. rangeLine
// is spliced in whole between Accept-Encoding and User-Agent, so it must end in its own CRLF or be
// empty.
inline std::string ExpectedGet(const std::string& path, const std::string& rangeLine,
                               const std::string& host) {
    // Each header ends in CRLF and an empty line closes the head. Host is taken as given, with no
    // port added here.
    return "GET " + path +
           " HTTP/1.1\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/xaml+xml, "
           "application/vnd.ms-xpsdocument, application/x-ms-xbap, application/x-ms-application, "
           "application/x-silverlight, application/x-shockwave-flash, application/msword, "
           "application/vnd.ms-excel, application/vnd.ms-powerpoint, */*\r\n"
           "Accept-Language: zh-cn\r\n"
           "Accept-Encoding: gzip, deflate\r\n" +
           rangeLine +
           "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Mozilla/4.0 "
           "(compatible; MSIE 6.0; Windows NT 5.1; SV1) ; .NET CLR 2.0.50727; .NET CLR "
           "3.0.04506.30; .NET CLR 3.0.04506.648; .NET CLR 1.1.4322; CIBA)\r\n"
           "Host: " +
           host +
           "\r\n"
           "Connection: Keep-Alive\r\n"
           "\r\n";
}

}  // namespace enqx::test
