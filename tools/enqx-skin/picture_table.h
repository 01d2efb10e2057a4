// Every skin picture the installer's window uses, with the size the window's layout needs and
// what it shows. The generator draws each row; the tests check the committed pictures against it.
// Plain data, no Qt, so that anything can read the table.
#pragma once

#include <array>

namespace enqx::skin {

// What a picture is drawn as.
enum class Art {
    Skin,            // the window's whole surface: key art, title, control area, soft shadow
    OptionsPanel,    // frame of the more-options panel, drawn over the skin while it is open
    AgreementPop,    // background of the agreement panel, the message box and the agreement page
    BigButton,       // the call-to-action button (orange)
    BigButtonQuiet,  // the big button that stops something (teal)
    DialogButton,    // the OK button of the message box and the agreement panel
    CloseToTray,     // title-bar button that sends the window to the tray
    Minimise,        // title-bar minimise button
    AgreementLink,   // the licence agreement link beside the check box label (its words are drawn
                     // by the window)
    OptionsOpen,     // chevron that opens the more-options panel
    OptionsClose,    // chevron that closes it
    Browse,          // folder picker button
    CheckBox,        // agreement check box
    BarDownload,     // progress bar fill, image style 1
    BarExtract,      // progress bar fill, image style 2
    AppIcon,         // application and tray icon
};

// Which look of a control a picture is.
enum class Look { Normal, Hover, Pressed, Checked, Unchecked };

struct SkinPicture {
    int id;
    int width;
    int height;
    Art art;
    Look look;
    const char* button;  // the button whose look this is ("" for pictures of one look)
    const char* what;
};

// A disabled image button shows its pressed picture, so no button has a disabled picture. No
// picture carries words: the window draws the buttons' words from its language texts.
inline constexpr std::array kSkinPictures = {
    SkinPicture{6038, 1357, 719, Art::Skin, Look::Normal, "", "window skin"},
    SkinPicture{6039, 1145, 163, Art::OptionsPanel, Look::Normal, "", "more-options panel"},
    SkinPicture{6079, 704, 413, Art::AgreementPop, Look::Normal, "",
                "agreement panel, message box and agreement page background (pop.png)"},

    SkinPicture{6051, 253, 80, Art::BigButton, Look::Normal, "install", "Install, normal"},
    SkinPicture{6054, 253, 80, Art::BigButton, Look::Hover, "install", "Install, hover"},
    SkinPicture{6052, 253, 80, Art::BigButton, Look::Pressed, "install",
                "Install, pressed and disabled"},
    SkinPicture{6043, 253, 80, Art::BigButton, Look::Normal, "continue", "Continue, normal"},
    SkinPicture{6046, 253, 80, Art::BigButton, Look::Hover, "continue", "Continue, hover"},
    SkinPicture{6044, 253, 80, Art::BigButton, Look::Pressed, "continue", "Continue, pressed"},
    SkinPicture{6063, 253, 80, Art::BigButton, Look::Normal, "play", "Play, normal"},
    SkinPicture{6066, 253, 80, Art::BigButton, Look::Hover, "play", "Play, hover"},
    SkinPicture{6064, 253, 80, Art::BigButton, Look::Pressed, "play", "Play, pressed"},
    SkinPicture{6059, 253, 80, Art::BigButtonQuiet, Look::Normal, "pause", "Pause, normal"},
    SkinPicture{6062, 253, 80, Art::BigButtonQuiet, Look::Hover, "pause", "Pause, hover"},
    SkinPicture{6060, 253, 80, Art::BigButtonQuiet, Look::Pressed, "pause", "Pause, pressed"},

    SkinPicture{6055, 173, 75, Art::DialogButton, Look::Normal, "ok", "dialog OK, normal"},
    SkinPicture{6058, 173, 75, Art::DialogButton, Look::Hover, "ok", "dialog OK, hover"},
    SkinPicture{6056, 173, 75, Art::DialogButton, Look::Pressed, "ok", "dialog OK, pressed"},

    SkinPicture{6042, 30, 24, Art::CloseToTray, Look::Normal, "tray", "send to tray, normal"},
    SkinPicture{6081, 30, 24, Art::CloseToTray, Look::Hover, "tray", "send to tray, hover"},
    SkinPicture{6080, 30, 24, Art::CloseToTray, Look::Pressed, "tray", "send to tray, pressed"},
    SkinPicture{6067, 16, 24, Art::Minimise, Look::Normal, "minimise", "minimise, normal"},
    SkinPicture{6082, 16, 24, Art::Minimise, Look::Hover, "minimise", "minimise, hover"},
    SkinPicture{6083, 16, 24, Art::Minimise, Look::Pressed, "minimise", "minimise, pressed"},

    SkinPicture{6084, 240, 29, Art::AgreementLink, Look::Normal, "",
                "show the licence agreement (all states)"},
    SkinPicture{6041, 74, 16, Art::OptionsOpen, Look::Normal, "", "open more options (all states)"},
    SkinPicture{6040, 74, 16, Art::OptionsClose, Look::Normal, "",
                "close more options (all states)"},
    SkinPicture{6047, 64, 64, Art::Browse, Look::Normal, "browse", "browse for a folder, normal"},
    SkinPicture{6050, 64, 64, Art::Browse, Look::Hover, "browse", "browse for a folder, hover"},
    SkinPicture{6048, 64, 64, Art::Browse, Look::Pressed, "browse", "browse for a folder, pressed"},

    SkinPicture{6068, 39, 31, Art::CheckBox, Look::Unchecked, "check box",
                "agreement check box, clear"},
    SkinPicture{6069, 39, 31, Art::CheckBox, Look::Checked, "check box",
                "agreement check box, ticked"},

    SkinPicture{6071, 966, 12, Art::BarDownload, Look::Normal, "", "progress bar style 1 fill"},
    SkinPicture{6072, 966, 3, Art::BarExtract, Look::Normal, "", "progress bar style 2 fill"},

    SkinPicture{128, 256, 256, Art::AppIcon, Look::Normal, "", "application and tray icon"},
};

}  // namespace enqx::skin
