// The demo's self-driving window: it walks the real installer window through a whole installation
// (idle, options, agreement, downloading, paused, extracting, finished, the quit question, Play),
// an outage, a start over an unfinished installation or the quit question alone and, in every
// state, saves what the X server shows (`import -window root`): the program paints
// nothing for a picture.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

#include "app/startup.h"

namespace enqx::app {

// What the window is driven through.
struct AutopilotScenario {
    enum class Kind {
        WholeInstallation,  // every state from idle to Play
        Outage,             // Install, `command` stops the mirrors mid-download, then Quit
        Resumed,            // a start over an unfinished installation
        QuitQuestion,       // the quit question over the idle window
    };
    Kind kind = Kind::WholeInstallation;
    QStringList command;  // Outage: the program and its arguments that stop the mirrors
};

// Hooks for RunInstaller that drive the window and write "<NN>-<state>.png" into `shotFolder`.
// `bytesPerSecond` caps the download so that every state stays on screen for a moment.
StartupHooks AutopilotHooks(const QString& shotFolder, uint64_t bytesPerSecond,
                            AutopilotScenario scenario = {});

// Hooks that press Install at once and, when the installation has finished, print
// "install-ms N" (Install to Finished) and "peak-rss-kib N" (this process's peak resident memory)
// and end the program.
StartupHooks TimedInstallHooks();

// Hooks that print "first-frame-ns N" (the wall clock in nanoseconds) once the window's first
// frame has been painted, and end the program.
StartupHooks FirstFrameHooks();

// Prints the wall clock like FirstFrameHooks once `window`'s first frame has been painted, then
// ends the event loop.
void ReportFirstFrame(QWidget& window);

}  // namespace enqx::app
