/*
 * Checks that JudgeDir makes every missing level of a path and accepts one that already exists,
 * and that it fails where a level is a file or cannot be made.
 */
#include "down/net/judge_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace enqx {
namespace {

TEST(JudgeDir, MakesEveryMissingLevel) {
    test::TempDir dir;
    EXPECT_TRUE(JudgeDir(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(JudgeDir(dir / "a/b/c/"));  // existing: nothing to make

    test::WriteFile(dir / "file", "x");
    EXPECT_FALSE(JudgeDir(dir / "file/sub"));
    EXPECT_FALSE(JudgeDir("/proc/enqx-missing/sub"));

    // Below 259 characters only.
    const std::string base = dir.path() + "/";
    // The lengths count the temp dir's own prefix, so these paths are 258 and 259 characters long
    // wherever the temp dir lives, and the longer one is refused with nothing made.
    EXPECT_TRUE(JudgeDir(base + std::string(258 - base.size(), 'x')));
    EXPECT_FALSE(JudgeDir(base + std::string(259 - base.size(), 'y')));
    EXPECT_FALSE(std::filesystem::exists(base + std::string(259 - base.size(), 'y')));
}

}  // namespace
}  // namespace enqx
