// The followers of the files a libcurl task writes: whatever the transfer goes through (a kept
// partial file, broken connections, a server ignoring the range), a follower that reaches the
// file's completion has been given exactly the finished file's bytes, in order.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "curl_test_support.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::Content;
using test::FileReply;
using test::ReadFile;
using test::ScriptServer;
using test::TempDir;
using test::WriteFile;

// Every follower the engine made, with what it was given.
struct Followed {
    std::string bytes;
    uint64_t length = 0;
    std::string completedAs;  // empty until Complete
};

class Recorder {
  public:
    ContentSinkFactory Factory() {
        return [this](const std::string&, uint64_t length) -> std::unique_ptr<ContentSink> {
            std::lock_guard guard(lock_);
            followers_.push_back(std::make_shared<Followed>());
            followers_.back()->length = length;
            return std::make_unique<Sink>(followers_.back());
        };
    }
    std::vector<std::shared_ptr<Followed>> followers() {
        std::lock_guard guard(lock_);
        return followers_;
    }

  private:
    class Sink : public ContentSink {
      public:
        explicit Sink(std::shared_ptr<Followed> f) : f_(std::move(f)) {}
        void Update(const uint8_t* data, size_t size) override {
            f_->bytes.append(reinterpret_cast<const char*>(data), size);
        }
        void Complete(const std::string& path) override { f_->completedAs = path; }

      private:
        std::shared_ptr<Followed> f_;
    };
    std::mutex lock_;
    std::vector<std::shared_ptr<Followed>> followers_;
};

TEST(CurlContent, TheCompletedFollowerWasGivenExactlyTheFinishedFile) {
    const std::string body = Content(300000, 41);
    struct Case {
        const char* name;
        size_t kept;          // bytes of the file already in the partial file
        size_t closeAfter;    // every reply breaks off after this many body bytes; 0: never
        bool ignoreRange;     // the server answers a range with the whole file
        size_t followersMax;  // a follower is made again only when the kept bytes are unknown
    } cases[] = {
        {"fresh download", 0, 0, false, 1},
        {"resumed from a kept partial file", 123457, 0, false, 1},
        {"broken connections: the follower goes on", 0, 100000, false, 1},
        {"server ignoring the range: started over", 5000, 0, true, 2},
        {"partial file already complete", body.size(), 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileReply reply(body);
        if (c.closeAfter > 0)
            reply.closeAfter = static_cast<int64_t>(c.closeAfter);
        reply.ignoreRange = c.ignoreRange;
        ScriptServer server(test::FileHandler({{"/f.bin", reply}}), {.tls = true});
        Recorder recorder;
        test::LogCapture log;
        test::ConsoleCapture console;
        EngineHooks hooks = test::Recording(log, console);
        hooks.contentSinks = recorder.Factory();
        Engine engine(hooks);
        TempDir out;
        if (c.kept > 0)
            WriteFile(out / "f.bin.rj!", body.substr(0, c.kept));
        ASSERT_EQ(engine.DownNN((server.Url("/f.bin") + "\r\n").c_str(), out.path().c_str(),
                                nullptr, 5, 500),
                  1)
            << console.out() << console.err();
        ASSERT_EQ(ReadFile(out / "f.bin"), body);
        const auto followers = recorder.followers();
        ASSERT_GE(followers.size(), 1u);
        EXPECT_LE(followers.size(), c.followersMax);
        const Followed& last = *followers.back();
        EXPECT_EQ(last.length, body.size());
        EXPECT_TRUE(last.bytes == body) << last.bytes.size() << " bytes given";
        EXPECT_EQ(last.completedAs, out / "f.bin");
        for (size_t i = 0; i + 1 < followers.size(); ++i)
            EXPECT_EQ(followers[i]->completedAs, "");
    }
}

}  // namespace
}  // namespace enqx
