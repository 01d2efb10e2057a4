/*
 * Routes console text through a caller's sink or, when none is given, to the standard streams, and
 * makes two ready-made sinks a front end can pass instead.
 */
#include "platform/console_sink.h"

#include <cstdio>

namespace enqx {

void WriteConsole(const ConsoleSink& sink, ConsoleStream stream, std::string_view text) {
    if (sink) {
        sink(stream, text);
        return;
    }
    std::FILE* out = stream == ConsoleStream::Out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

ConsoleSink StandardErrorConsole() {
    return [](ConsoleStream, std::string_view text) {
        // Unlike the fallback in WriteConsole, this sink does not flush after each text.
        std::fwrite(text.data(), 1, text.size(), stderr);
    };
}

ConsoleSink SilentConsole() {
    return [](ConsoleStream, std::string_view) {};
}

}  // namespace enqx
