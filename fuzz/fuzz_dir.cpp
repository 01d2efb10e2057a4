/*
 * Scratch-folder helpers for the fuzz targets: ScratchDir makes one mkdtemp folder per process on
 * its first call and registers its removal at exit, WriteScratchFile replaces a file's bytes or
 * aborts, and RemoveTree deletes a tree while ignoring errors.
 */
#include "fuzz_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace enqx::fuzz {

const std::string& ScratchDir() {
    // Never destroyed, so that the exit handler that removes the folder can still name it.
    static const std::string* const dir = [] {
        const char* base = std::getenv("TMPDIR");
        auto* pattern =
            new std::string(std::string(base && *base ? base : "/tmp") + "/enqx-fuzz-XXXXXX");
        if (!::mkdtemp(pattern->data()))
            std::abort();
        // The handler reads `dir` only at exit, by which time this initialiser has returned and
        // stored the pointer.
        std::atexit([] { RemoveTree(*dir); });
        return pattern;
    }();
    return *dir;
}

void WriteScratchFile(const std::string& path, const unsigned char* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Aborting here keeps a target from running over a half-written file.
    if (!out.flush())
        std::abort();
}

void RemoveTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

}  // namespace enqx::fuzz
