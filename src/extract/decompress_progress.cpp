#include "extract/decompress_progress.h"

namespace enqx {

CDeCompressProgress::CDeCompressProgress(WindowHandle target)
    : target_(target), record_(ExtractProgress::Create()) {}

CDeCompressProgress::~CDeCompressProgress() {
    // Messages still queued keep the record alive; the last one handled frees it.
    record_->Release();
}

void CDeCompressProgress::SetTotal(uint64_t total) {
    total_ = total;
    record_->total.store(total, std::memory_order_relaxed);
}

void CDeCompressProgress::SetCompleted(const uint64_t* completed) {
    completed_ = *completed;
    record_->completed.store(*completed, std::memory_order_relaxed);
    if (!target_)
        return;
    // The message carries a reference of its own; a post that was refused gives it back here.
    record_->AddRef();
    if (!target_->Post(WM_DECOMPRESS_PROGRESS, reinterpret_cast<uintptr_t>(record_),
                       kDecompressProgressTag))
        record_->Release();
}

}  // namespace enqx
