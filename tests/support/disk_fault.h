// Folders whose file writes fail on demand, for tests of what a writer leaves behind when the
// disk refuses it: a file-size limit, a full disk or a read-only file system.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace enqx::test {

enum class DiskFault {
    FileSizeLimit,  // no file of the process grows past `room` bytes (EFBIG)
    DiskFull,       // a small tmpfs with only about `room` bytes left (ENOSPC)
    ReadOnly,       // a tmpfs remounted read-only (EROFS)
};

// "FileSizeLimit", "DiskFull", "ReadOnly": names for parameterised tests.
std::string DiskFaultName(const ::testing::TestParamInfo<DiskFault>& info);

// The three faults, for INSTANTIATE_TEST_SUITE_P.
inline constexpr DiskFault kAllDiskFaults[] = {DiskFault::FileSizeLimit, DiskFault::DiskFull,
                                               DiskFault::ReadOnly};

// The names in a folder (not below it), sorted; empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);

// A fresh folder where writes work until Arm() and fail in the chosen way until Disarm() (or the
// end). DiskFull and ReadOnly mount a tmpfs, which needs root; ready() is false when that is not
// allowed (skip the test then). The folder's own content is path(); nothing else is put there.
class FaultyFolder {
  public:
    explicit FaultyFolder(DiskFault fault, uint64_t room = 0);
    ~FaultyFolder();
    FaultyFolder(const FaultyFolder&) = delete;
    FaultyFolder& operator=(const FaultyFolder&) = delete;

    bool ready() const { return ready_; }
    // The folder, without a trailing "/".
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void Arm();
    void Disarm();

  private:
    void FillDisk();

    DiskFault fault_;
    uint64_t room_;
    TempDir base_;
    std::string path_;
    bool mounted_ = false;
    bool ready_ = false;
    bool armed_ = false;
    rlimit oldLimit_{};
    struct sigaction oldAction_ {};
};

}  // namespace enqx::test
