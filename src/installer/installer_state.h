// The installer state and the pipeline's step and error flags. Several threads read and write
// them, so each is an atomic value: the state one 32-bit integer, each flag set one byte.
#pragma once

#include <atomic>
#include <cstdint>

namespace enqx {

enum class InstallerState : int32_t {
    Idle = 0,             // nothing started; the Install button is shown
    Downloading = 1,      // the pipeline runs: downloading, verifying or extracting
    Paused = 2,           // downloads stopped by the user or by the pipeline after a failure
    SwitchingMirror = 4,  // a download failed; the restart goes to the next mirror
    Finished = 5,         // everything downloaded, verified and extracted; Play is shown
};

enum class StepFlag : uint8_t {
    PackageVerified = 1 << 0,
    PackageExtracted = 1 << 1,
    DataVerified = 1 << 2,
    ExtractionRunning = 1 << 3,
};

enum class ErrorFlag : uint8_t {
    DataDownloadFailed = 1 << 0,
    PackageDownloadFailed = 1 << 1,
    ExtractionFailed = 1 << 2,
    VerificationFailed = 1 << 3,
};

// A set of one-bit flags in one atomic byte: setting one flag never loses another set at the same
// time, and ClearAll clears them all in one step.
template <class Flag>
class FlagSet {
  public:
    bool Test(Flag flag) const { return (bits_.load() & Bit(flag)) != 0; }
    void Set(Flag flag, bool on = true) {
        if (on)
            bits_.fetch_or(Bit(flag));
        else
            bits_.fetch_and(static_cast<uint8_t>(~Bit(flag)));
    }
    bool Any() const { return bits_.load() != 0; }
    void ClearAll() { bits_.store(0); }

  private:
    static uint8_t Bit(Flag flag) { return static_cast<uint8_t>(flag); }
    std::atomic<uint8_t> bits_{0};
};

using StepFlags = FlagSet<StepFlag>;
using ErrorFlags = FlagSet<ErrorFlag>;

}  // namespace enqx
