// Check-list lines one by one: no entry may name a path outside the install folder.
#include <cstdlib>
#include <string_view>

#include "verify/check_list_line.h"

namespace {

// A name that is empty, absolute or has a ".." component would leave the install folder.
bool StaysInside(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = name.find_first_of("/\\", begin);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(begin, end - begin) == "..")
            return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    enqx::CheckList list;
    enqx::CheckListLineReader reader;
    size_t begin = 0;
    while (begin < input.size()) {
        size_t end = input.find('\n', begin);
        if (end == std::string_view::npos)
            end = input.size();
        reader.Take(input.substr(begin, end - begin), list);
        begin = end + 1;
    }
    for (const enqx::CheckListEntry& entry : list) {
        if (!StaysInside(entry.Name))
            std::abort();
    }
    (void)enqx::ReadCheckListDecimal(input);
    (void)enqx::ReadCheckListHex(input);
    return 0;
}
