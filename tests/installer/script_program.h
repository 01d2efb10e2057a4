// Small shell-script programs for the tests that start processes, and waiting for what they write.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace enqx::test {

// Writes an executable "#!/bin/sh" script with the given body.
inline void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// The script line that writes the output of `commands` to `path` whole (temporary file + mv), so
// a waiting test never reads half of it.
inline std::string WriteWholeLine(const std::string& path, const std::string& commands) {
    return "{ " + commands + "; } > '" + path + ".part' && mv '" + path + ".part' '" + path + "'\n";
}

// The file's contents once it exists; empty when it has not appeared after a generous while.
inline std::string AwaitFile(const std::string& path) {
    for (int i = 0; i < 2000; ++i) {
        if (::access(path.c_str(), F_OK) == 0)
            return ReadFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

}  // namespace enqx::test
