// The text of a check list ("checkdownloadlist.dat").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enqx::release {

struct ListedFile {
    std::vector<std::string> folders;  // place in the check list's directory tree
    std::string name;
    std::string text;  // the first bracketed column
    uint64_t size = 0;
    uint32_t hash = 0;   // ComputeFileHash
    int32_t folder = 0;  // server folder
};

// One line per file, "name [text] [size] [HASH] [folder]", lines ending in CR LF. The tree is
// written by indentation: at each level the files come first, then each subfolder as a line of
// its depth minus one spaces and "\" and its name, followed by its content one space deeper.
// Files keep their order within a folder; folders are sorted by name.
std::string FormatCheckList(const std::vector<ListedFile>& files);

}  // namespace enqx::release
