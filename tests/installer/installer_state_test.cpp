/*
 * Checks the installer's two flag sets. Error flags set at the same moment from four threads must
 * all read back as set, and must all go at once on ClearAll. Step flags can be set and cleared one
 * by one without touching each other.
 */
#include "installer/installer_state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace enqx {
namespace {

TEST(FlagSet, FlagsSetFromSeveralThreadsAreNeverLostAndClearTogether) {
    // Two hundred rounds give the four threads many chances to interleave, so a lost update in Set
    // would leave some flag unset in some round.
    for (int round = 0; round < 200; ++round) {
        ErrorFlags errors;
        std::vector<std::thread> threads;
        for (ErrorFlag flag : {ErrorFlag::DataDownloadFailed, ErrorFlag::PackageDownloadFailed,
                               ErrorFlag::ExtractionFailed, ErrorFlag::VerificationFailed}) {
            threads.emplace_back([&errors, flag] { errors.Set(flag); });
        }
        for (std::thread& t : threads)
            t.join();
        ASSERT_TRUE(errors.Test(ErrorFlag::DataDownloadFailed));
        ASSERT_TRUE(errors.Test(ErrorFlag::PackageDownloadFailed));
        ASSERT_TRUE(errors.Test(ErrorFlag::ExtractionFailed));
        ASSERT_TRUE(errors.Test(ErrorFlag::VerificationFailed));
        errors.ClearAll();
        ASSERT_FALSE(errors.Any());
    }
    StepFlags steps;
    steps.Set(StepFlag::PackageVerified);
    steps.Set(StepFlag::DataVerified);
    // Set with false clears only the named flag, so DataVerified must stay set.
    steps.Set(StepFlag::PackageVerified, false);
    EXPECT_FALSE(steps.Test(StepFlag::PackageVerified));
    EXPECT_TRUE(steps.Test(StepFlag::DataVerified));
}

}  // namespace
}  // namespace enqx
