/*
 * Checks the engine's public task operations: input checks and their log text for both download
 * entry points, the order of those checks, and the entry and exit log lines. It also covers the
 * refusal of every operation when the engine is not ready, how Stop and StopAll treat registered
 * tasks, and that the built shared library exports just four symbols. Most tests read the log
 * through Messages, which drops each line's time prefix.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "down/down_n1.h"
#include "down/down_nn.h"
#include "down/engine.h"
#include "down/exports.h"
#include "support/temp_dir.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

using test::LogCapture;
using test::TempDir;

// A fresh engine for each test, so no registry or counter state leaks between tests.
class TaskSurface : public ::testing::Test {
  protected:
    LogCapture log_;
    test::ConsoleCapture console_;
    Engine engine_{test::Recording(log_, console_)};

    // The log lines without their time prefix.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const std::string& line : log_.lines())
            out.push_back(line.substr(line.find("\t\t") + 2));
        return out;
    }
};

using DownFn = int32_t (Engine::*)(const char*, const char*, WindowHandle, int32_t, int32_t);

struct InputCase {
    const char* name;
    const char* urlList;
    bool nullDirectory;
    const char* directory;  // relative to the test's folder; "" is passed as it stands
    const char* expectedLog;
    bool segmentedOnly;
};

TEST_F(TaskSurface, RefusesBadInputWithItsLogText) {
    TempDir dir;
    // Adds a 260-character folder name to the temp path, too long for the path check.
    const std::string tooLong = dir.path() + "/" + std::string(260, 'd');
    const InputCase cases[] = {
        {"null list", nullptr, false, "out", "input null\n", false},
        {"null directory", "https://h/a\r\n", true, "", "input null\n", false},
        {"empty directory", "https://h/a\r\n", false, "", "input szPath error\n", false},
        {"directory too long", "https://h/a\r\n", false, tooLong.c_str(), "input szPath error\n",
         false},
        {"directory cannot be made", "https://h/a\r\n", false, "/proc/enqx-none/x",
         "JudgeDir error\n", false},
        {"no slash", "abc\r\n", false, "out", "input szUrl error\n", true},
        {"no line end", "https://h/a", false, "out", "no find \\r\\n\n", false},
    };
    const std::pair<const char*, DownFn> operations[] = {{"NN_Down_nn", &Engine::DownNN},
                                                         {"NN_Down_n1", &Engine::DownN1}};
    for (const auto& [opName, op] : operations) {
        for (const InputCase& c : cases) {
            SCOPED_TRACE(std::string(opName) + ": " + c.name);
            std::string directory = c.directory;
            // "out" names a folder inside the test's temp directory, so cases with a valid
            // directory reach the later checks.
            if (directory == "out")
                directory = dir / "out";
            // Counts the lines before the call so that only this call's lines are searched.
            const size_t before = Messages().size();
            EXPECT_EQ((engine_.*op)(c.urlList, c.nullDirectory ? nullptr : directory.c_str(),
                                    nullptr, 3, 500),
                      0);
            const auto messages = Messages();
            const bool segmented = op == &Engine::DownN1;
            if (c.segmentedOnly && !segmented)
                continue;  // the libcurl run has no such check
            EXPECT_NE(std::find(messages.begin() + before, messages.end(), c.expectedLog),
                      messages.end());
        }
    }
    // Refused calls leave no task registered.
    EXPECT_TRUE(engine_.taskRegistry.empty());
}

TEST_F(TaskSurface, ChecksRunInOrderAndTheDirectoryIsMadeFirst) {
    TempDir dir;
    // A list without "\r\n" still gets its directory made, since that check comes first.
    EXPECT_EQ(engine_.DownNN("https://h/a", (dir / "a/b").c_str(), nullptr, 4, 500), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));
    const auto messages = Messages();
    // The libcurl run logs an entry line, the error and an exit line with the exit code; only the
    // error line ends in a newline.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "NN_nn in --> id: 4");
    EXPECT_EQ(messages[1], "no find \\r\\n\n");
    EXPECT_EQ(messages[2], "NN_nn out <-- id: 4, exit: 0");
}

TEST_F(TaskSurface, SegmentedRunWritesNoEntryOrExitLines) {
    TempDir dir;
    // The segmented run logs the same missing "\r\n" error but no entry or exit line.
    EXPECT_EQ(engine_.DownN1("http://h/a", dir.path().c_str(), nullptr, 4, 500), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"no find \\r\\n\n"});
}

TEST_F(TaskSurface, EveryOperationFailsWhenTheEngineIsNotReady) {
    // With ready cleared, each of the four operations returns 0 and logs "init fail" once.
    engine_.ready = false;
    TempDir dir;
    EXPECT_EQ(engine_.DownNN("https://h/a\r\n", dir.path().c_str(), nullptr, 1, 500), 0);
    EXPECT_EQ(engine_.DownN1("http://h/a\r\n", dir.path().c_str(), nullptr, 1, 500), 0);
    EXPECT_EQ(engine_.Stop(1), 0);
    EXPECT_EQ(engine_.StopAll(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>(4, "init fail"));
}

TEST_F(TaskSurface, StopWithoutMatchingTaskReturnsAtOnce) {
    // An unknown id gives an entry line, an exit line reading "null" and a result of 0, while
    // StopAll returns 1 even with nothing to stop.
    EXPECT_EQ(engine_.Stop(42), 0);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"NN_Stop in --> id: 42", "NN_stop out <-- id: null"}));
    EXPECT_EQ(engine_.StopAll(), 1);
}

TEST_F(TaskSurface, StopFlagsTheTaskAndWaitsForItsEnd) {
    // Two tasks are registered, so the test can check that Stop touches only the one with the
    // matching id.
    auto other = std::make_shared<CDownN1>(engine_, 8);
    auto task = std::make_shared<CDownNN>(engine_, 9);
    engine_.Register(other);
    engine_.Register(task);

    std::atomic<int32_t> result{-1};
    std::thread stopper([&] { result = engine_.Stop(9); });
    // Stop marks its task with 2 and then waits for finishEvent, so the result is still -1 at this
    // point.
    while (task->stopFlag.load() != 2)
        std::this_thread::yield();
    EXPECT_EQ(result.load(), -1);  // still waiting for the run to end
    // The runner removes its task while the stop waits: the stop still holds it.
    engine_.Unregister(task.get());
    // Setting finishEvent lets the waiting Stop return 1, although the task was unregistered and
    // the test dropped its own reference.
    task->finishEvent.Set();
    task.reset();
    stopper.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(other->stopFlag.load(), 0);
    EXPECT_EQ(Messages().back(), "NN_stop out <-- id: 9");

    EXPECT_EQ(engine_.StopAll(), 1);
    // StopAll marks the remaining task with 1, a different value from the 2 that Stop sets.
    EXPECT_EQ(other->stopFlag.load(), 1);
    engine_.Unregister(other.get());
}

TEST(SharedEngine, ExportsExactlyTheFourOperations) {
    // nm lists every defined dynamic symbol of the library file named by the ENQX_DOWNLOADER_PATH
    // string literal.
    std::unique_ptr<FILE, int (*)(FILE*)> nm(
        ::popen("nm -D --defined-only " ENQX_DOWNLOADER_PATH, "r"), &::pclose);
    ASSERT_TRUE(nm);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, nm.get())) {
        char type = 0;
        char name[400] = {};
        // Each line holds an address, a type letter and a name; lines that do not match are
        // skipped, and type 'A' absolute symbols are left out so only exported symbols are
        // compared.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type != 'A')
            symbols.insert(name);
    }
    EXPECT_EQ(symbols, (std::set<std::string>{"NN_Down_n1", "NN_Down_nn", "NN_Stop", "New_Stop"}));

    void* library = ::dlopen(ENQX_DOWNLOADER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto newStop = reinterpret_cast<int32_t (*)()>(::dlsym(library, "New_Stop"));
    auto stop = reinterpret_cast<int32_t (*)(int32_t)>(::dlsym(library, "NN_Stop"));
    ASSERT_NE(newStop, nullptr);
    ASSERT_NE(stop, nullptr);
    // Called through the loaded library: New_Stop returns 1, and NN_Stop for an id with no task
    // returns 0.
    EXPECT_EQ(newStop(), 1);
    EXPECT_EQ(stop(77), 0);
    ::dlclose(library);
}

}  // namespace
}  // namespace enqx
