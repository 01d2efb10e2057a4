/*
 * Makes the folder with mkdtemp, which replaces the trailing XXXXXX with a unique suffix and
 * creates it with mode 0700; on failure path_ stays empty and the destructor removes nothing.
 */
#include "platform/scratch_folder.h"

#include <stdlib.h>

#include <filesystem>

namespace enqx {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (error)
        return;
    std::string pattern = (temporary / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty())
        fs::remove_all(path_, ignored);
}

}  // namespace enqx
