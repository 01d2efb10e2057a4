// The start-up probe, the mirror ring and the mirror codes.
#include "installer/mirror_choice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace enqx {
namespace {

// The three mirrors in ring order; the probe tests expect only the first two ever to be probed,
// with the third taken as the fallback.
const MirrorUrls kMirrors{u"https://one/", u"https://two/", u"https://three/"};

TEST(ProbeMirrors, TakesTheFirstMirrorThatAnswers) {
    // A probe returns 0 for a URL listed in results; a URL without an entry returns 7, which the
    // cases show counts as no answer.
    struct Case {
        const char* name;
        std::map<std::string, int> results;   // per URL; missing: refused
        std::map<std::string, int> delaysMs;  // a mirror answers after this long
        std::string expected;
    };
    // "first slow" shows that the sooner answer wins over list order: the first mirror answers
    // after 300 ms, the second at once, and the second is chosen.
    const Case cases[] = {
        {"both answer, first sooner",
         {{"https://one/", 0}, {"https://two/", 0}},
         {{"https://two/", 300}},
         "https://one/"},
        {"first down", {{"https://two/", 0}}, {}, "https://two/"},
        {"first slow",
         {{"https://one/", 0}, {"https://two/", 0}},
         {{"https://one/", 300}},
         "https://two/"},
        {"neither: third unprobed", {}, {}, "https://three/"},
    };
    // The probe counter is atomic because the expectations require probes of both mirrors to race,
    // so the callback can run on more than one thread.
    for (const Case& c : cases) {
        std::atomic<int> probes{0};
        const std::string chosen =
            ProbeMirrors(kMirrors, [&](const std::string& url, const StopFlag*) {
                ++probes;
                if (url == "https://three/")
                    ADD_FAILURE() << "the third mirror is never probed";
                if (const auto delay = c.delaysMs.find(url); delay != c.delaysMs.end())
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
                const auto result = c.results.find(url);
                return result == c.results.end() ? 7 : result->second;
            });
        EXPECT_EQ(chosen, c.expected) << c.name;
        // When neither mirror answers, the third is chosen unprobed after six calls, which the
        // message reads as three attempts of two probes.
        if (c.expected == "https://three/") {
            EXPECT_EQ(probes.load(), 6) << "three attempts of two probes";
        }
    }
}

// Without the stop, failing probes would fall back to the third mirror; with the StopFlag already
// at 1, the result is an empty string instead.
TEST(ProbeMirrors, AStopEndsTheProbeWithoutAChoice) {
    StopFlag stop{1};
    EXPECT_EQ(ProbeMirrors(
                  kMirrors, [](const std::string&, const StopFlag*) { return 7; }, &stop),
              "");
}

// NextMirror walks domainurl, domainurl2, sourceip and wraps back to domainurl, and an unknown URL
// also restarts at domainurl.
TEST(MirrorRing, NextMirrorAndCodes) {
    ServerConfig config;
    config.domainurl = u"https://one/";
    config.domainurl2 = u"https://two/";
    config.sourceip = u"https://three/";
    EXPECT_EQ(NextMirror(config, u"https://one/"), u"https://two/");
    EXPECT_EQ(NextMirror(config, u"https://two/"), u"https://three/");
    EXPECT_EQ(NextMirror(config, u"https://three/"), u"https://one/");
    EXPECT_EQ(NextMirror(config, u"https://elsewhere/"), u"https://one/");
    EXPECT_EQ(MirrorCode(config, u"https://one/"), "11");
    EXPECT_EQ(MirrorCode(config, u"https://two/"), "13");
    EXPECT_EQ(MirrorCode(config, u"https://three/"), "12");
    // Matching is exact, case included: an uppercase host gets no code and no number.
    EXPECT_EQ(MirrorCode(config, u"https://ONE/"), "");
    // The numbers the download reports give the mirrors, and an error names them by.
    EXPECT_EQ(MirrorNumber(config, u"https://one/"), "1");
    EXPECT_EQ(MirrorNumber(config, u"https://two/"), "2");
    EXPECT_EQ(MirrorNumber(config, u"https://three/"), "3");
    EXPECT_EQ(MirrorNumber(config, u"https://ONE/"), "");
}

}  // namespace
}  // namespace enqx
