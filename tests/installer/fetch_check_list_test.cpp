// Fetching the check list from nginx mirrors through the download engine.
#include "installer/fetch_check_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "config/language_texts.h"
#include "down/engine.h"
#include "platform/text.h"
#include "support/message_recorder.h"
#include "support/nginx_fixture.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::MessageBoxRecorder;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Each mirror publishes its list under m<n>/1.0.7/, so the URLs differ only by mirror number.
constexpr const char* kVersion = "1.0.7";

class FetchCheckListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadLanguageTexts(program_.path() + "/", texts_));
        // A single nginx serves the root for every mirror; the mirrors differ only by
        // BaseUrl(mirror) and their m<n> folder.
        nginx_ = std::make_unique<test::NginxFixture>(root_.path());
        std::filesystem::create_directories(folder_);
    }

    // Publishes `content` as the check list of mirror `mirror` (a folder of its own on the one
    // nginx) and returns the URL list for it.
    std::u16string PublishList(const std::string& content, int mirror = 1) {
        const std::string base = "m" + std::to_string(mirror) + "/" + kVersion;
        std::filesystem::create_directories(root_ / base);
        WriteFile(root_ / base + "/checkdownloadlist.dat", content);
        // The trailing CRLF ends this URL's line in the URL list that FetchCheckList reads.
        return Utf8ToUtf16(nginx_->BaseUrl(mirror) + base + "/checkdownloadlist.dat\r\n");
    }
    bool Fetch(const std::u16string& urls) {
        return FetchCheckList(engine_, release_, urls, Utf8ToUtf16(folder_), texts_, &boxes_);
    }

    Engine engine_;
    TempDir program_, root_, install_;
    // The fetched list is stored in this folder, which SetUp creates before any fetch.
    const std::string folder_ = install_ / "tmp_download";
    std::unique_ptr<test::NginxFixture> nginx_;
    ReleaseCheckList release_;
    LanguageTextTable texts_;
    MessageBoxRecorder boxes_;
};

// The \data line is not an entry; it sets the Directory of the entries after it. Each line's last
// field starts the file's path, so k5.rpk becomes 12/k5.rpk.
const std::string kThreeEntries =
    "enqx.7z [r2] [1048576] [1A2B3C4D] [12]\r\n"
    "\\data\r\n"
    " k5.rpk [r2] [524288] [0000ABCD] [12]\r\n"
    " data.rpk [r2] [262144] [FFFFFFFF] [9]\r\n";

TEST_F(FetchCheckListTest, FillsPathsAndSizesFromTheFetchedList) {
    ASSERT_TRUE(Fetch(PublishList(kThreeEntries)));
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_EQ(ReadFile(folder_ + "/checkdownloadlist.dat"), kThreeEntries);
    ASSERT_EQ(release_.CheckList.size(), 3u);
    EXPECT_EQ(release_.CheckList[1].Directory, "\\data");
    // The hash field is read as hexadecimal.
    EXPECT_EQ(release_.CheckList[2].Hash, 0xFFFFFFFFu);
    EXPECT_EQ(release_.PackagePaths, (std::vector<std::u16string>{u"12/enqx.7z"}));
    EXPECT_EQ(release_.DataPaths, (std::vector<std::u16string>{u"12/k5.rpk", u"9/data.rpk"}));
    // 1048576 bytes is 1 MiB; the data files are 524288 + 262144 bytes, or 0.5 + 0.25 MiB, so the
    // total is 1.75.
    EXPECT_DOUBLE_EQ(release_.PackageSizeMB, 1.0);
    EXPECT_DOUBLE_EQ(release_.DataSizeMB, 0.75);
    EXPECT_DOUBLE_EQ(release_.TotalSizeMB, 1.75);
}

TEST_F(FetchCheckListTest, ShortListShowsTheMessageAndCountsTowardsTheNextMirror) {
    // Two entries are refused with the checklistError box, but they stay in release_. Mirror 2's
    // single entry then brings the list to three, and that fetch succeeds with a.rpk and b.rpk
    // among its data paths.
    EXPECT_FALSE(Fetch(PublishList("a.rpk [r] [1] [1] [1]\nb.rpk [r] [2] [2] [1]\n", 1)));
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text, texts_.Text(LanguageKey::checklistError));
    EXPECT_FALSE(boxes_.boxes()[0].text.empty());
    EXPECT_EQ(boxes_.boxes()[0].caption, u"tips");
    EXPECT_EQ(boxes_.boxes()[0].buttons, MB_OK);
    EXPECT_EQ(release_.CheckList.size(), 2u);
    EXPECT_TRUE(release_.DataPaths.empty());

    ASSERT_TRUE(Fetch(PublishList("enqx.7z [r] [2097152] [3] [4]\n", 2)));
    EXPECT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(release_.CheckList.size(), 3u);
    EXPECT_EQ(release_.PackagePaths, (std::vector<std::u16string>{u"4/enqx.7z"}));
    EXPECT_EQ(release_.DataPaths, (std::vector<std::u16string>{u"1/a.rpk", u"1/b.rpk"}));
}

TEST_F(FetchCheckListTest, StaleListsOnDiskNeverStandInForTheFetchedOne) {
    // Resuming the stale partial would append the list to it; keeping a complete list of the same
    // size would keep an old version's list.
    WriteFile(folder_ + "/checkdownloadlist.dat.rj!", "x.rpk [r] [1] [1] [1]\n");
    // The leftover .rj! partial must not be resumed: the list read back has exactly the three
    // fetched entries.
    ASSERT_TRUE(Fetch(PublishList(kThreeEntries)));
    EXPECT_EQ(release_.CheckList.size(), 3u);

    ReleaseCheckList again;
    // This list has the same byte count as kThreeEntries but folder 13 for the package, so only a
    // fresh fetch yields 13/enqx.7z.
    const std::string sameSize = "enqx.7z [r2] [1048576] [1A2B3C4D] [13]\r\n" +
                                 kThreeEntries.substr(kThreeEntries.find('\\'));
    ASSERT_EQ(sameSize.size(), kThreeEntries.size());
    ASSERT_TRUE(FetchCheckList(engine_, again, PublishList(sameSize, 2), Utf8ToUtf16(folder_),
                               texts_, &boxes_));
    EXPECT_EQ(again.PackagePaths, (std::vector<std::u16string>{u"13/enqx.7z"}));
}

TEST_F(FetchCheckListTest, EntriesThatAreNoPlainFileNameAreLeftOut) {
    // Names with a slash, a lone dot or a parent step are dropped, which leaves the three good
    // entries.
    ASSERT_TRUE(Fetch(PublishList(kThreeEntries + "sub/k5.rpk [r] [1] [1] [3]\n"
                                                  ". [r] [1] [1] [3]\n"
                                                  "../../x [r] [1] [1] [3]\n")));
    EXPECT_EQ(release_.CheckList.size(), 3u);
    EXPECT_EQ(release_.DataPaths.size(), 2u);
}

TEST_F(FetchCheckListTest, NamesWithControlCharactersAreLeftOut) {
    // The explicit length 24 keeps the embedded NUL and the rest of that line, which the char
    // pointer constructor would cut off at the NUL.
    ASSERT_TRUE(Fetch(PublishList(kThreeEntries + std::string("a\0b.rpk [r] [1] [1] [3]\n", 24) +
                                  "c\x01.rpk [r] [1] [1] [3]\n")));
    EXPECT_EQ(release_.CheckList.size(), 3u);
    EXPECT_EQ(release_.DataPaths.size(), 2u);
}

// A list the installation cannot use is refused whole, without the short-list message: the next
// mirror is asked, and none of its entries are kept.
TEST_F(FetchCheckListTest, ListsBeyondTheBoundsOrTooDeepForTheFolderAreRefused) {
    std::string many;
    // This builds one entry more than kMaxCheckListEntries.
    for (size_t i = 0; i <= kMaxCheckListEntries; ++i)
        many += "f" + std::to_string(i) + " [r] [1] [1] [1]\n";
    // The name is kMaxCheckListNameBytes - 1 bytes, inside the name bound. The assert checks that,
    // joined to the install folder, it reaches at least 260 bytes, so the refusal comes from depth
    // alone.
    const std::string deep = std::string(kMaxCheckListNameBytes - 5, 'd') + ".rpk";
    ASSERT_GE(install_.path().size() + 1 + deep.size() + 4, 260u);
    const std::string lists[] = {many, kThreeEntries + deep + " [r] [1] [1] [1]\n"};
    for (const std::string& list : lists) {
        EXPECT_FALSE(Fetch(PublishList(list)));
        // A refused list leaves release_ empty, unlike the short list above.
        EXPECT_TRUE(release_.CheckList.empty());
        EXPECT_TRUE(release_.DataPaths.empty());
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

// What a mirror may make the installer store: the list's own bound for the list, the listed size
// for a listed file (none below 0) and nothing for a file the list does not name.
TEST(ReleaseFileSizeLimit, FollowsTheCheckList) {
    ReleaseCheckList release;
    release.CheckList = {{"", "enqx.7z", "", 5000, 1, 1},
                         {"", "k5.rpk", "", -5, 1, 1},
                         {"", "enqx.7z", "", 9000, 1, 2}};
    // The first enqx.7z entry decides, not the later 9000. A negative size gives 0, as does a name
    // the list lacks, while the list file itself gets kMaxCheckListBytes.
    EXPECT_EQ(ReleaseFileSizeLimit(release, "enqx.7z"), 5000);
    EXPECT_EQ(ReleaseFileSizeLimit(release, "k5.rpk"), 0);
    EXPECT_EQ(ReleaseFileSizeLimit(release, "other.rpk"), 0);
    EXPECT_EQ(ReleaseFileSizeLimit(release, "checkdownloadlist.dat"),
              static_cast<int64_t>(kMaxCheckListBytes));
}

TEST_F(FetchCheckListTest, TwoPackageEntriesGiveTwoPathsAndTheSecondSize) {
    ASSERT_TRUE(
        Fetch(PublishList("enqx.7z [r] [1048576] [1] [1]\n"
                          "k5.rpk [r] [1048576] [1] [1]\n"
                          "enqx.7z [r] [3145728] [1] [2]\n")));
    EXPECT_EQ(release_.PackagePaths, (std::vector<std::u16string>{u"1/enqx.7z", u"2/enqx.7z"}));
    // The package size is the second entry's 3145728 bytes (3 MiB), not a sum; the total adds
    // k5.rpk's 1 MiB to reach 4.
    EXPECT_DOUBLE_EQ(release_.PackageSizeMB, 3.0);
    EXPECT_DOUBLE_EQ(release_.TotalSizeMB, 4.0);
}

TEST_F(FetchCheckListTest, FailedDownloadOrEmptyArgumentsReturnFalseWithoutAMessage) {
    // An empty URL list, an empty folder and a list the mirror does not have each fail quietly,
    // with no box and nothing kept.
    EXPECT_FALSE(Fetch(u""));
    EXPECT_FALSE(
        FetchCheckList(engine_, release_, PublishList(kThreeEntries), u"", texts_, &boxes_));
    EXPECT_FALSE(Fetch(Utf8ToUtf16(nginx_->BaseUrl() + "none/checkdownloadlist.dat\r\n")));
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_TRUE(release_.CheckList.empty());
}

}  // namespace
}  // namespace enqx
