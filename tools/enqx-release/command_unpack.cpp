// enqx-release unpack ARCHIVE DIR: extracts a package exactly as the installer does.
#include <cstdio>

#include "command.h"
#include "extract/extract_archive.h"

namespace enqx::release {
namespace {

// ARCHIVE comes first on the command line, but ExtractArchive takes the target directory first and
// the archive second, hence the swapped indices. No progress callback is passed.
int RunUnpack(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2)
        return UsageError(kUnpackCommand, "expected ARCHIVE and DIR");
    const int result = ExtractArchive(arguments[1].c_str(), arguments[0].c_str(), nullptr);
    // The raw result code is printed whatever it is. The exit status only separates success from
    // everything else, so kExtractOk maps to 0 and every other code to failure.
    std::printf("result %d\n", result);
    return result == kExtractOk ? kExitOk : kExitFailed;
}

}  // namespace

const Command kUnpackCommand = {
    "unpack",
    "ARCHIVE DIR",
    "      Extract the 7z package ARCHIVE into DIR with the installer's own extraction, its\n"
    "      console lines included, then print \"result\" and its result code: 0 every item\n"
    "      extracted, 1 no archive given, 4 the archive or an item could not be read or\n"
    "      written (damaged, encrypted, unsupported, or a path that would leave DIR), 6 the\n"
    "      archive is missing or a folder. Exit status 0 only for result 0.",
    RunUnpack,
};

}  // namespace enqx::release
