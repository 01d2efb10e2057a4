/*
 * Reference counting for the shared progress record: it starts with one reference, and the Release
 * that takes the count from 1 to 0 deletes it; each message returns its reference through
 * DecompressProgressMessage.
 */
#include "extract/extract_progress.h"

namespace enqx {

ExtractProgress* ExtractProgress::Create() {
    return new ExtractProgress();
}

void ExtractProgress::AddRef() {
    references_.fetch_add(1, std::memory_order_relaxed);
}

void ExtractProgress::Release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

DecompressProgressMessage::DecompressProgressMessage(uintptr_t wParam)
    : record_(reinterpret_cast<ExtractProgress*>(wParam)) {}

DecompressProgressMessage::~DecompressProgressMessage() {
    record_->Release();
}

}  // namespace enqx
