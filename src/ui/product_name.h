// The game's one name, as the player sees it on every window title and message box caption.
#pragma once

namespace enqx::ui {

inline constexpr char kProductName[] = "Vantor Online";

}  // namespace enqx::ui
