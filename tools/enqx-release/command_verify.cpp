// enqx-release verify TREE: checks a mirror tree against its own check list.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "command.h"
#include "release_layout.h"
#include "verify/check_list.h"
#include "verify/file_hash.h"

namespace enqx::release {
namespace fs = std::filesystem;

namespace {

// The version as the installer reads it: the body of version.dat with every CR LF removed.
// Empty when the file cannot be read or holds no plain version.
std::string ReadVersion(const std::string& tree) {
    std::ifstream in(tree + "/" + kVersionFileName, std::ios::binary);
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 2);
    return IsPlainName(text) ? text : std::string();
}

// Checks one listed file; prints its line and returns whether it matches.
bool CheckFile(const std::string& tree, const CheckListEntry& entry) {
    const std::string where = std::to_string(entry.Folder) + "/" + entry.Name;
    const std::string path = tree + "/" + where;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        std::printf("missing  %s\n", where.c_str());
        return false;
    }
    const auto size = fs::file_size(path, ec);
    if (ec || static_cast<int64_t>(size) != entry.Size) {
        std::printf("size     %s: %llu bytes, listed %lld\n", where.c_str(),
                    static_cast<unsigned long long>(size), static_cast<long long>(entry.Size));
        return false;
    }
    const auto hash = TryComputeFileHash(path);
    if (!hash || *hash != entry.Hash) {
        std::printf("hash     %s: %08X, listed %08X\n", where.c_str(), hash.value_or(0),
                    entry.Hash);
        return false;
    }
    std::printf("ok       %s\n", where.c_str());
    return true;
}

int RunVerify(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1)
        return UsageError(kVerifyCommand, "expected exactly one TREE");
    const std::string& tree = arguments[0];
    const std::string version = ReadVersion(tree);
    if (version.empty()) {
        Complain(tree + "/" + kVersionFileName + " holds no usable version");
        return kExitFailed;
    }
    const std::string listPath = tree + "/" + version + "/" + kCheckListFileName;
    CheckList list;
    if (!ParseCheckListFile(listPath, list)) {
        ComplainUnreadable(listPath);
        return kExitFailed;
    }
    size_t bad = 0;
    for (const CheckListEntry& entry : list)
        bad += CheckFile(tree, entry) ? 0 : 1;
    std::vector<std::string> problems;
    if (list.size() < 3)
        problems.push_back("the installer refuses a check list of fewer than three entries");
    for (const char* name : {kPackageName, kVerifiedDataFiles[0], kVerifiedDataFiles[1]}) {
        if (std::none_of(list.begin(), list.end(),
                         [name](const CheckListEntry& e) { return e.Name == name; }))
            problems.push_back(std::string("the check list has no ") + name);
    }
    if (bad > 0)
        problems.push_back(std::to_string(bad) + " of " + std::to_string(list.size()) +
                           " listed files do not match");
    for (const std::string& problem : problems)
        Complain(problem);
    if (!problems.empty())
        return kExitFailed;
    std::printf("version %s: all %zu files match\n", version.c_str(), list.size());
    return kExitOk;
}

}  // namespace

const Command kVerifyCommand = {
    "verify",
    "TREE",
    "      Check a mirror tree as the installer will: read the version from version.dat, the\n"
    "      check list from V/checkdownloadlist.dat, and compare each listed file N/name with\n"
    "      its size and hash. Prints one line per file (ok, missing, size, hash). Exit status\n"
    "      0 only when every file matches and the list holds enqx.7z, k5.rpk and data.rpk.",
    RunVerify,
};

}  // namespace enqx::release
