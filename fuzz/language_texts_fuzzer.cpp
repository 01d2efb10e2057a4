// Language files: a load either fails or fills every slot within its capacity, and never leaves
// its temporary file behind.
#include <cstdlib>
#include <filesystem>

#include "config/language_texts.h"
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    enqx::LanguageTextTable texts;
    if (enqx::LoadLanguageTextsFromData(enqx::fuzz::ScratchDir() + "/", bytes, texts)) {
        for (const enqx::LanguageKeyInfo& info : enqx::LanguageKeys()) {
            if (texts.Text(info.key).size() >= info.capacity)
                std::abort();
        }
    }
    if (!std::filesystem::is_empty(enqx::fuzz::ScratchDir()))
        std::abort();
    return 0;
}
