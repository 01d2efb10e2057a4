// The console channels, standard output and standard error: diagnostic text that a windowed
// program has nobody reading. Every component that writes console text takes a ConsoleSink, so
// that a front end chooses where the text goes (the console tool keeps standard output for its
// own status lines); without one the text goes to the standard stream as it always has.
#pragma once

#include <functional>
#include <string_view>

namespace enqx {

enum class ConsoleStream { Out, Err };

// Receives one console text: whole lines, or a piece of one that later calls finish. It may be
// called from several threads at once (the threads of one extraction), so it must be safe to.
using ConsoleSink = std::function<void(ConsoleStream stream, std::string_view text)>;

// Hands `text` to `sink`; with an empty sink, writes it to standard output or standard error
// and flushes the stream, so that the text is out before anything that follows it.
void WriteConsole(const ConsoleSink& sink, ConsoleStream stream, std::string_view text);

// A sink that writes every text to standard error, whichever stream it was meant for (a front
// end that keeps standard output for its own lines, or shows the rest only with --verbose).
ConsoleSink StandardErrorConsole();
// A sink that drops every text.
ConsoleSink SilentConsole();

}  // namespace enqx
