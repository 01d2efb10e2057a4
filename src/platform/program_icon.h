// A Windows program's own icon as a desktop icon: read from the program's resources with the
// icoutils tools (wrestool takes the first icon group out, icotool turns its pictures into PNG
// files) and put into the user's hicolor icon theme under a name of the caller's, so that a
// desktop entry can name it in its Icon key.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace enqx {

// The square sizes of the hicolor theme's folders that a desktop looks in.
const std::vector<int>& ThemeIconSizes();

// "<iconName>.png" in "<dataHome>/icons/hicolor/<N>x<N>/apps/" for every theme size the
// program's first icon group holds (the deepest colours of each size), replacing those of an
// earlier call; a picture of that name in another size is removed. The sizes written, largest
// first; none (and `why` says why) when the program has no icon, the tools are missing or fail
// (each may run for `toolLimit`), or the pictures cannot be written.
std::vector<int> InstallProgramIcon(const std::string& program, const std::string& dataHome,
                                    const std::string& iconName, std::string& why,
                                    std::chrono::milliseconds toolLimit = std::chrono::seconds(20));

}  // namespace enqx
