// Helpers of the libcurl downloader tests: file content, an nginx mirror with a
// fresh engine, and a receiver that copies each progress record while the sender waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "down/down_job.h"
#include "down/down_log.h"
#include "down/engine.h"
#include "platform/message.h"
#include "support/nginx_fixture.h"
#include "support/temp_dir.h"
#include "wire_expectations.h"

namespace enqx::test {

// Whether the console text of either stream holds `fragment`.
inline bool ConsoleHas(const ConsoleCapture& console, const std::string& fragment) {
    return console.out().find(fragment) != std::string::npos ||
           console.err().find(fragment) != std::string::npos;
}

// `size` bytes that differ from file to file (by `seed`) and from block to block.
inline std::string Content(size_t size, uint32_t seed = 1) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// What a window sees of one WM_DOWN_PROGRESS: the fields it reads, copied inside the message.
struct ProgressSeen {
    int32_t kind;
    std::string url;
    int64_t current;
    double remoteLength;
    double speed;
    intptr_t lParam;
};

class ProgressRecorder : public MessageReceiver {
  public:
    std::function<void(const DownJob&)> onProgress;  // runs inside the message, on the sender

    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        const auto& job = *reinterpret_cast<const DownJob*>(wParam);
        {
            std::lock_guard guard(lock_);
            if (message == WM_DOWN_PROGRESS)
                seen_.push_back(
                    {job.kind, job.url, job.current, job.remoteLength, job.speed, lParam});
            else
                ++others_;
        }
        if (onProgress)
            onProgress(job);
        return 0;
    }
    bool Post(uint32_t, uintptr_t, intptr_t) override {
        std::lock_guard guard(lock_);
        ++others_;
        return true;
    }
    std::vector<ProgressSeen> seen() const {
        std::lock_guard guard(lock_);
        return seen_;
    }
    int others() const {
        std::lock_guard guard(lock_);
        return others_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<ProgressSeen> seen_;
    int others_ = 0;
};

// A fresh engine and an nginx mirror serving `root()`; downloads go to `out()`.
class MirrorTest : public ::testing::Test {
  public:
    void SetUp() override {
        WriteFile(root_ / "keep", "");
        nginx_ = std::make_unique<NginxFixture>(root_.path());
    }

    // Puts a file on the mirror under `relative` and returns its URL on mirror 1.
    std::string Publish(const std::string& relative, const std::string& content) {
        const std::string path = root_ / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, content);
        return Url(relative);
    }
    std::string Url(const std::string& relative, int mirror = 1) const {
        return nginx_->BaseUrl(mirror) + relative;
    }
    const TempDir& root() const { return root_; }
    const TempDir& out() const { return out_; }

  protected:
    LogCapture log_;
    ConsoleCapture console_;
    Engine engine_{Recording(log_, console_)};

  private:
    TempDir root_, out_;
    std::unique_ptr<NginxFixture> nginx_;
};

}  // namespace enqx::test
