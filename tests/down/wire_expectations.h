// Expectations shared by the engine's tests: the request bytes on the wire and the log lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "down/down_log.h"
#include "support/debug_capture.h"

namespace enqx::test {

// The long GET as it must appear on the wire.
inline std::string ExpectedGet(const std::string& path, const std::string& rangeLine,
                               const std::string& host) {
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

// The diagnostic log lines without their time prefix.
inline std::vector<std::string> Messages(const DebugCapture& capture) {
    std::vector<std::string> out;
    for (const std::string& line : capture.lines())
        out.push_back(line.substr(line.find("\t\t") + 2));
    return out;
}

// Collects the engine's console text (standard output and error) while it lives.
class ConsoleCapture {
  public:
    ConsoleCapture() {
        SetConsoleSink([this](ConsoleStream stream, std::string_view text) {
            std::lock_guard guard(lock_);
            (stream == ConsoleStream::Out ? out_ : err_) += text;
        });
    }
    ~ConsoleCapture() { SetConsoleSink({}); }
    std::string out() const {
        std::lock_guard guard(lock_);
        return out_;
    }
    std::string err() const {
        std::lock_guard guard(lock_);
        return err_;
    }

  private:
    mutable std::mutex lock_;
    std::string out_;
    std::string err_;
};

}  // namespace enqx::test
