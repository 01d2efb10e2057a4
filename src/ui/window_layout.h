// Where every control of the main window sits (pixels of its 1357 x 719 surface), its pictures
// and whether it is shown at start.
#pragma once

#include <QRect>
#include <array>

namespace enqx::ui {

enum class ControlKind { Button, CheckBox, Text, Edit, Bar };

// One control of the window: its id, its kind, its rectangle in pixels of the kWindowSize design
// surface, and whether it is visible at start.
struct ControlPlace {
    int id;
    ControlKind kind;
    QRect rect;
    bool shown;
    // Resource ids for SkinImages, one per state; a row with the same id in all three, such as
    // kShowAgreement or the options toggles, looks the same on hover and press.
    int normal, hover, pressed;  // pictures of a button; 0 for none
};

namespace control {
// Resource ids of the controls; each appears exactly once in kControlPlaces, while the kMilestones
// ids appear there not at all.
inline constexpr int kTray = 1007, kMinimise = 1006, kInstall = 1025, kPause = 1027,
                     kContinue = 1028, kPlay = 1029, kAgreementBox = 1040, kAgreeLabel = 1034,
                     kShowAgreement = 1008, kOptionsLabel = 1035, kOpenOptions = 1041,
                     kCloseOptions = 1009, kSaveToLabel = 1044, kSaveFolder = 1047,
                     kBrowseSave = 1042, kInstallToLabel = 1045, kInstallFolder = 1048,
                     kBrowseInstall = 1043, kFreeSpace = 1046, kDownloadBar = 1049,
                     kExtractionBar = 1052, kStatus = 1038, kSize = 1039, kSpeed = 1050,
                     kRemaining = 1051, kUnused = 1026;
// The milestone indicators, hidden, enabled at 10, 30, 70 and 100 percent.
inline constexpr std::array<int, 4> kMilestones = {1021, 1022, 1023, 1024};
}  // namespace control

// The surface that every rect in kControlPlaces is measured on.
inline constexpr QSize kWindowSize{1357, 719};
// The top-left corner of the options panel, in design pixels.
inline constexpr QPoint kOptionsPanelAt{213, 558};

// The size 26 must equal the rows: one row more fails to compile, one fewer leaves a zeroed row of
// id 0. Install, Continue, Play and Pause share the rect {655, 402, 253, 80} and only Install is
// shown at start, as the two options toggles share {842, 540, 74, 16}. The save and install folder
// rows, both hidden, sit almost on top of each other (y 586 and 590). The download bar ends at y
// 373 and the extraction bar starts at 374.
inline constexpr std::array<ControlPlace, 26> kControlPlaces = {{
    {control::kTray, ControlKind::Button, {1316, 14, 30, 24}, true, 6042, 6081, 6080},
    {control::kMinimise, ControlKind::Button, {1290, 14, 16, 24}, true, 6067, 6082, 6083},
    {control::kInstall, ControlKind::Button, {655, 402, 253, 80}, true, 6051, 6054, 6052},
    {control::kContinue, ControlKind::Button, {655, 402, 253, 80}, false, 6043, 6046, 6044},
    {control::kPlay, ControlKind::Button, {655, 402, 253, 80}, false, 6063, 6066, 6064},
    {control::kPause, ControlKind::Button, {655, 402, 253, 80}, false, 6059, 6062, 6060},
    {control::kAgreementBox, ControlKind::CheckBox, {576, 482, 39, 31}, true, 0, 0, 0},
    {control::kAgreeLabel, ControlKind::Text, {617, 488, 148, 31}, true, 0, 0, 0},
    {control::kShowAgreement, ControlKind::Button, {765, 490, 240, 29}, true, 6084, 6084, 6084},
    {control::kOptionsLabel, ControlKind::Text, {739, 536, 101, 20}, true, 0, 0, 0},
    {control::kOpenOptions, ControlKind::Button, {842, 540, 74, 16}, true, 6041, 6041, 6041},
    {control::kCloseOptions, ControlKind::Button, {842, 540, 74, 16}, false, 6040, 6040, 6040},
    {control::kSaveToLabel, ControlKind::Text, {523, 586, 57, 30}, false, 0, 0, 0},
    {control::kSaveFolder, ControlKind::Edit, {586, 586, 399, 26}, false, 0, 0, 0},
    {control::kBrowseSave, ControlKind::Button, {986, 567, 64, 64}, false, 6047, 6050, 6048},
    {control::kInstallToLabel, ControlKind::Text, {507, 588, 83, 30}, false, 0, 0, 0},
    {control::kInstallFolder, ControlKind::Edit, {586, 590, 399, 26}, false, 0, 0, 0},
    {control::kBrowseInstall, ControlKind::Button, {986, 571, 64, 64}, false, 6047, 6050, 6048},
    {control::kFreeSpace, ControlKind::Text, {497, 641, 603, 20}, false, 0, 0, 0},
    {control::kDownloadBar, ControlKind::Bar, {303, 361, 996, 12}, true, 0, 0, 0},
    {control::kExtractionBar, ControlKind::Bar, {303, 374, 996, 5}, true, 0, 0, 0},
    {control::kStatus, ControlKind::Text, {305, 378, 110, 21}, true, 0, 0, 0},
    {control::kSize, ControlKind::Text, {500, 378, 205, 21}, true, 0, 0, 0},
    {control::kSpeed, ControlKind::Text, {760, 378, 195, 21}, true, 0, 0, 0},
    {control::kRemaining, ControlKind::Text, {990, 378, 209, 21}, true, 0, 0, 0},
    {control::kUnused, ControlKind::Text, {0, 0, 0, 0}, false, 0, 0, 0},
}};

}  // namespace enqx::ui
