// The demo's self-driving window: it walks the real installer window through a whole installation
// (idle, options, agreement, downloading, paused, extracting, finished, the quit question, Play)
// and saves a picture of the window in every state.
#pragma once

#include <QString>

#include "app/startup.h"

namespace enqx::app {

// Hooks for RunInstaller that drive the window and write "<NN>-<state>.png" into `shotFolder`.
// `bytesPerSecond` caps the download so that every state stays on screen for a moment.
StartupHooks AutopilotHooks(const QString& shotFolder, uint64_t bytesPerSecond);

}  // namespace enqx::app
