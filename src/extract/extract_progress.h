// The record that WM_DECOMPRESS_PROGRESS points at, and the receiver's side of that message.
//
// The extraction posts the message from its worker thread and the window handles it later on its
// own thread, possibly after the extraction (and its progress sink) has ended. So the record is
// shared: the sink holds one reference and every message in flight holds one more, and the record
// is freed when the last of them lets go. A receiver must handle every WM_DECOMPRESS_PROGRESS
// that carries kDecompressProgressTag exactly once through DecompressProgressMessage.
#pragma once

#include <atomic>
#include <cstdint>

namespace enqx {

// lParam of WM_DECOMPRESS_PROGRESS; the receiver ignores the message when it differs.
constexpr intptr_t kDecompressProgressTag = 0x1621;

class ExtractProgress {
  public:
    // A new record with one reference, held by the caller.
    static ExtractProgress* Create();
    void AddRef();
    void Release();

    // Written by the extraction thread and read by the window's thread without a lock: a reader
    // may see a total and a completed count from slightly different moments.
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> completed{0};

  private:
    ExtractProgress() = default;
    std::atomic<uint32_t> references_{1};
};

// Takes over the reference that one posted WM_DECOMPRESS_PROGRESS carries and gives it back when
// it goes out of scope.
class DecompressProgressMessage {
  public:
    explicit DecompressProgressMessage(uintptr_t wParam);
    ~DecompressProgressMessage();
    DecompressProgressMessage(const DecompressProgressMessage&) = delete;
    DecompressProgressMessage& operator=(const DecompressProgressMessage&) = delete;

    uint64_t total() const { return record_->total.load(std::memory_order_relaxed); }
    uint64_t completed() const { return record_->completed.load(std::memory_order_relaxed); }

  private:
    ExtractProgress* record_;
};

}  // namespace enqx
