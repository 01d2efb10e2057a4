// A whole check-list file as the installer reads it from disk, and the lookups over its entries.
#include <cstdlib>

#include "fuzz_dir.h"
#include "verify/check_list.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string path = enqx::fuzz::ScratchDir() + "/" + enqx::kCheckListFileName;
    enqx::fuzz::WriteScratchFile(path, data, size);
    enqx::CheckList list;
    if (!enqx::ParseCheckList(enqx::fuzz::ScratchDir(), list))
        std::abort();  // a readable file is always read to its end
    for (const enqx::CheckListEntry& entry : list) {
        if (entry.Name.empty())
            std::abort();
        (void)enqx::FindCheckListHash(list, entry.Name);
        (void)enqx::FindCheckListSize(list, entry.Name);
    }
    return 0;
}
