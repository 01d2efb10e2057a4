// The skin's colours: deep night blue and teal, with the orange of the window's texts as accent.
#pragma once

#include <QColor>

namespace enqx::skin::palette {

inline const QColor kNight{5, 9, 20};       // deepest background
inline const QColor kNavy{10, 22, 44};      // upper sky, panel fills
inline const QColor kDeepTeal{14, 52, 70};  // lower sky, glass tints
inline const QColor kTeal{38, 170, 186};    // secondary accent, extraction bar
inline const QColor kTealBright{120, 232, 236};
inline const QColor kOrange{255, 181, 81};  // the texts' colour, primary accent
inline const QColor kOrangeDeep{214, 104, 28};
inline const QColor kOrangeLight{255, 226, 168};
inline const QColor kInk{32, 14, 2};        // lettering on orange
inline const QColor kFrost{226, 238, 246};  // light lettering and icons
inline const QColor kMuted{132, 154, 172};  // quiet icons and lines

inline QColor WithAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

}  // namespace enqx::skin::palette
