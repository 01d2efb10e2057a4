// A progress sink in front of another that passes a completed count on only when it is larger
// than every count passed before, so that a bar fed by an unpacking that begins again (the staged
// unpacking given up for the ordinary one) never moves back.
#pragma once

#include <cstdint>
#include <mutex>

#include "extract/seven_zip_callback.h"

namespace enqx {

class ForwardProgress : public ISevenZipCallback {
  public:
    // `next` may be null; it is not owned.
    explicit ForwardProgress(ISevenZipCallback* next) : next_(next) {}

    void SetTotal(uint64_t total) override {
        std::lock_guard guard(lock_);
        if (next_ && total != total_)
            next_->SetTotal(total);
        total_ = total;
    }
    void SetCompleted(const uint64_t* completed) override {
        std::lock_guard guard(lock_);
        if (!next_ || *completed <= completed_)
            return;
        completed_ = *completed;
        next_->SetCompleted(&completed_);
    }
    void Reserved(void*) override {}
    void OnItemExtracted(const char16_t* path) override {
        std::lock_guard guard(lock_);
        if (next_)
            next_->OnItemExtracted(path);
    }

  private:
    ISevenZipCallback* next_;
    std::mutex lock_;
    uint64_t total_ = 0;
    uint64_t completed_ = 0;
};

}  // namespace enqx
