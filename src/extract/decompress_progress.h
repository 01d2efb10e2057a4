// The progress sink of the installation: it keeps the counts in a shared record and posts
// WM_DECOMPRESS_PROGRESS with that record to the main window on every completed count.
#pragma once

#include <cstdint>

#include "extract/extract_progress.h"
#include "extract/seven_zip_callback.h"
#include "platform/message.h"

namespace enqx {

class CDeCompressProgress : public ISevenZipCallback {
  public:
    // `target` may be null: the counts are then kept but nothing is posted.
    explicit CDeCompressProgress(WindowHandle target);
    ~CDeCompressProgress() override;
    CDeCompressProgress(const CDeCompressProgress&) = delete;
    CDeCompressProgress& operator=(const CDeCompressProgress&) = delete;

    void SetTotal(uint64_t total) override;
    void SetCompleted(const uint64_t* completed) override;
    void Reserved(void*) override {}
    void OnItemExtracted(const char16_t*) override {}

    uint64_t total() const { return total_; }
    uint64_t completed() const { return completed_; }
    const ExtractProgress* record() const { return record_; }

  private:
    uint64_t total_ = 0;
    uint64_t completed_ = 0;
    WindowHandle target_;
    ExtractProgress* record_;
};

}  // namespace enqx
