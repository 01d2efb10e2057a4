// The install folder as one value: the text the player typed or picked, normalised once, then
// used by every part of the installation (the workers, the channel key, the shortcut).
#pragma once

#include <optional>
#include <string>

namespace enqx {

// The folder written the one way the installer uses it: white space around it removed, "." and
// ".." steps and doubled separators folded, one trailing "/". Nothing for a text that names no
// absolute folder (empty, relative, or leaving the root with ".."), or that is not valid UTF-16.
std::optional<std::u16string> NormaliseInstallFolder(const std::u16string& typed);

// Creates the normalised folder and its missing parents; true when it is there afterwards and the
// installer may write into it.
bool MakeUsableInstallFolder(const std::u16string& folder);

}  // namespace enqx
