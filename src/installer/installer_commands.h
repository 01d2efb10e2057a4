// What a front end (the window, the console tool, the window's autopilot) may ask of the
// installer: the player's commands and the few values a front end shows on its own. Every call
// is made on the user-interface thread, the thread whose message receiver the installer was
// started with. The installer answers through its view (installer_view.h).
#pragma once

#include <cstdint>
#include <string>

#include "config/language_texts.h"
#include "installer/installer_state.h"

namespace enqx {

class InstallerCommands {
  public:
    virtual ~InstallerCommands() = default;

    // The large button's commands; each does nothing unless its button is shown and enabled.
    virtual void Install() = 0;
    virtual void Pause() = 0;
    virtual void Continue() = 0;
    virtual void Play() = 0;
    // The agreement check box; it reacts only before the installation starts.
    virtual void ToggleAgreement() = 0;
    // The install-folder field was typed into or picked; the free-space line follows it. Refused
    // while the field is not editable. Install checks and normalises the folder.
    virtual void SetInstallFolderField(const std::u16string& folder) = 0;
    virtual std::u16string installFolderField() const = 0;
    // The quit confirmation; ends the process when the player says yes.
    virtual void Quit() = 0;
    // Bytes per second for all downloads together; 0 lifts the cap.
    virtual void SetSpeedLimit(uint64_t bytesPerSecond) = 0;

    virtual InstallerState state() const = 0;
    // The language texts, for the labels a front end draws itself; loaded at start-up.
    virtual const LanguageTextTable& texts() const = 0;
};

}  // namespace enqx
