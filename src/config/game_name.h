// The game's one name, the same in every language: the install folder, the desktop entry, the
// language texts and the skin all call it so.
#pragma once

namespace enqx {

inline constexpr const char* kGameName = "Vantora Online";

}  // namespace enqx
