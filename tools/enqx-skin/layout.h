// Where the window's controls sit on the skin (pixels of the 1357 x 719 window): the art keeps
// these places dark and quiet, and the preview puts the control pictures there.
#pragma once

#include <QRect>
#include <QRectF>

namespace enqx::skin::layout {

inline constexpr QRectF kCard{8, 8, 1341, 703};  // the opaque window body inside the shadow
inline constexpr double kCardRadius = 16;

inline constexpr QRect kTrayButton{1316, 14, 30, 24};
inline constexpr QRect kMinimiseButton{1290, 14, 16, 24};
inline constexpr QRect kBigButton{655, 402, 253, 80};
inline constexpr QRect kCheckBox{576, 482, 39, 31};
inline constexpr QRect kAgreeLabel{617, 488, 148, 31};
inline constexpr QRect kAgreementLink{765, 490, 240, 29};
inline constexpr QRect kOptionsLabel{739, 536, 101, 20};
inline constexpr QRect kOptionsButton{842, 540, 74, 16};
inline constexpr QRect kInstallToLabel{507, 588, 83, 30};
inline constexpr QRect kInstallFolderField{586, 590, 399, 26};
inline constexpr QRect kBrowseButton{986, 571, 64, 64};
inline constexpr QRect kFreeSpaceLine{497, 641, 603, 20};
inline constexpr QRect kDownloadBar{303, 361, 996, 12};
inline constexpr QRect kExtractBar{303, 374, 996, 5};
inline constexpr int kExtractFillHeight = 3;
inline constexpr QRect kStatusLine{305, 378, 110, 21};
inline constexpr QRect kSizeLine{500, 378, 205, 21};
inline constexpr QRect kSpeedLine{760, 378, 195, 21};
inline constexpr QRect kTimeLine{990, 378, 209, 21};
inline constexpr QPoint kOptionsPanelAt{213, 558};
inline constexpr int kDragBandHeight = 70;  // the window is dragged by its top band

}  // namespace enqx::skin::layout
