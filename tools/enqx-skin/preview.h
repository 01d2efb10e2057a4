// Compositions for looking at the skin as a whole: the window with every control picture at its
// place, and a sheet of all pictures with their ids.
#pragma once

#include <QImage>
#include <map>

#include "fonts.h"

namespace enqx::skin {

using PictureSet = std::map<int, QImage>;

enum class PreviewState { Idle, Downloading };

// The window on a desktop-like backdrop, as the installer shows it in `state` (idle: Install,
// options closed; downloading: Pause, bars and status lines, options open).
QImage ComposePreview(const PictureSet& pictures, const Fonts& fonts, PreviewState state);

// Every picture on a dark backdrop, labelled with its id.
QImage ComposeSheet(const PictureSet& pictures, const Fonts& fonts);

}  // namespace enqx::skin
