// enqx-release checklist FILE: the entries of a check list as the downloader reads them.
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "command.h"
#include "verify/check_list.h"

namespace enqx::release {
namespace {

int RunChecklist(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1)
        return UsageError(kChecklistCommand, "expected exactly one check list");
    CheckList list;
    errno = 0;
    if (!ParseCheckListFile(arguments[0], list)) {
        ComplainUnreadable(arguments[0]);
        return kExitFailed;
    }
    for (const CheckListEntry& e : list) {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%" PRId64 "\t%08X\t%" PRId32 "\n", e.Size, e.Hash,
                      e.Folder);
        // Written whole, so that no byte of a value is lost.
        const std::string line = e.Directory + "\t" + e.Name + "\t" + e.Text + "\t" + numbers;
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return kExitOk;
}

}  // namespace

const Command kChecklistCommand = {
    "checklist",
    "FILE",
    "      Print the entries of a check list (checkdownloadlist.dat) in file order, one per\n"
    "      line, tab-separated: directory, name, text, size in bytes, hash (8 upper-case\n"
    "      hexadecimal digits), server folder. Lines the downloader skips are left out.",
    RunChecklist,
};

}  // namespace enqx::release
