// The progress sink handed to ExtractArchive.
#pragma once

#include <cstdint>

namespace enqx {

class ISevenZipCallback {
  public:
    virtual ~ISevenZipCallback() = default;
    // The number of unpacked bytes the extraction will write.
    virtual void SetTotal(uint64_t total) = 0;
    // The number of unpacked bytes written so far; never null.
    virtual void SetCompleted(const uint64_t* completed) = 0;
    // Kept for the interface's slot order; nothing calls it.
    virtual void Reserved(void* value) = 0;
    // The full path of an item that has just been written, as zero-terminated UTF-16.
    virtual void OnItemExtracted(const char16_t* path) = 0;
};

}  // namespace enqx
