// A built tree checked as build checks a game folder: the package and the data files share the
// install folder, so no top-level item of the package may have a data file's name.
#pragma once

#include <string>

#include "verify/check_list.h"

namespace enqx::release {

// False, with the reason in `error`, when the package the check list names in TREE cannot be
// read or has a top-level item named like one of the list's data files.
bool CheckPackageAgainstDataFiles(const std::string& tree, const CheckList& list,
                                  std::string& error);

}  // namespace enqx::release
