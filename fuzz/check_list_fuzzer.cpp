// A whole check-list file as the installer reads it from disk, and the lookups over its entries.
#include <cstdlib>

#include "fuzz_dir.h"
#include "verify/check_list.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string path = enqx::fuzz::ScratchDir() + "/" + enqx::kCheckListFileName;
    enqx::fuzz::WriteScratchFile(path, data, size);
    enqx::CheckList list;
    const enqx::CheckListRead read = enqx::ReadCheckListFile(path, list);
    if (read == enqx::CheckListRead::Unreadable)
        std::abort();  // a readable file is always read to its end
    if (read == enqx::CheckListRead::BeyondLimits && !list.empty())
        std::abort();  // a list beyond its bounds is refused whole
    if (list.size() > enqx::kMaxCheckListEntries)
        std::abort();
    for (const enqx::CheckListEntry& entry : list) {
        if (entry.Name.empty() || entry.Name.size() > enqx::kMaxCheckListNameBytes)
            std::abort();
        (void)enqx::FindCheckListHash(list, entry.Name);
        (void)enqx::FindCheckListSize(list, entry.Name);
    }
    return 0;
}
