// Extraction of a mutated 7z archive into a fresh folder: whatever the archive holds, nothing is
// written outside that folder and nothing inside it is a link. The folder is removed after each
// input.
#include <cstdlib>
#include <filesystem>

#include "extract/extract_archive.h"
#include "fuzz_dir.h"

namespace fs = std::filesystem;

namespace {

// The output folder lies a few levels down, so that an item climbing out with ".." would land
// in the scratch folder, where the check below sees it.
std::string OutputFolder() {
    return enqx::fuzz::ScratchDir() + "/a/b/c/out";
}

bool OnlyFilesAndFolders(const std::string& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        if (error)
            return false;
        const fs::file_status status = it->symlink_status();
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            return false;
    }
    return !error;
}

// The scratch folder holds exactly the archive and the chain of folders down to the output.
bool NothingBesideTheOutput() {
    const std::string& root = enqx::fuzz::ScratchDir();
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (path.rfind(OutputFolder(), 0) == 0 && path != OutputFolder())
            continue;
        ++count;
        if (path != root + "/package.7z" && path != root + "/a" && path != root + "/a/b" &&
            path != root + "/a/b/c" && path != OutputFolder())
            return false;
    }
    return count <= 5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string archive = enqx::fuzz::ScratchDir() + "/package.7z";
    enqx::fuzz::WriteScratchFile(archive, data, size);
    fs::create_directories(enqx::fuzz::ScratchDir() + "/a/b/c");
    (void)enqx::ExtractArchive(OutputFolder().c_str(), archive.c_str(), nullptr);
    if (!NothingBesideTheOutput() ||
        (fs::exists(OutputFolder()) && !OnlyFilesAndFolders(OutputFolder())))
        std::abort();
    enqx::fuzz::RemoveTree(OutputFolder());
    return 0;
}
