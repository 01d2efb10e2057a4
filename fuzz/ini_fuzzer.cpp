// Profile files: lookups in any text, and a write followed by a read of the same key, which must
// give back the value written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "fuzz_dir.h"
#include "platform/ini.h"

namespace {

bool IsPlainName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A value that reads back unchanged: one line, no white space at its ends.
bool IsPlainValue(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos && value.size() < 1000 &&
           (value.empty() || (!std::isspace(static_cast<unsigned char>(value.front())) &&
                              !std::isspace(static_cast<unsigned char>(value.back()))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(16);
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(64);
    const size_t capacity = input.ConsumeIntegralInRange<size_t>(0, 1100);
    const std::string content = input.ConsumeRemainingBytesAsString();

    const std::string read = enqx::ReadProfileStringFromText(content, section, key, "", capacity);
    if (capacity > 0 && read.size() >= capacity)
        std::abort();

    if (!IsPlainName(section) || !IsPlainName(key) || !IsPlainValue(value))
        return 0;
    const std::string path = enqx::fuzz::ScratchDir() + "/profile.ini";
    enqx::fuzz::WriteScratchFile(path, reinterpret_cast<const unsigned char*>(content.data()),
                                 content.size());
    if (!enqx::WriteProfileString(path, section, key, value))
        std::abort();
    if (enqx::ReadProfileString(path, section, key, "\x01") != value)
        std::abort();
    return 0;
}
