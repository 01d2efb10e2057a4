// Verification of downloaded files, including the finishing step of an interrupted download.
#include "verify/verify_package.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text.h"
#include "support/temp_dir.h"
#include "verify/file_hash.h"

namespace enqx {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kGood = std::string(70000, 'g') + "tail";

CheckList ListFor(const std::string& content) {
    TempDir dir;
    WriteFile(dir / "f", content);
    return {{"", "enqx.7z", "r2", static_cast<int64_t>(content.size()), ComputeFileHash(dir / "f"),
             12}};
}

struct VerifyCase {
    const char* name;
    const char* final;    // content of the file at the path, or null for none
    const char* partial;  // content of "<path>.rj!", or null for none
    bool expected;
    const char* finalAfter;  // content at the path afterwards, or null for none
    bool partialAfter;       // "<path>.rj!" still there
};

TEST(VerifyPackage, ComparesTheHashAndFinishesACompletePartialFile) {
    const std::string bad = kGood.substr(0, kGood.size() - 1) + "X";
    const std::string shorter = kGood.substr(1);
    const VerifyCase cases[] = {
        {"complete file", kGood.c_str(), nullptr, true, kGood.c_str(), false},
        {"damaged file", bad.c_str(), nullptr, false, bad.c_str(), false},
        {"file wins over partial", bad.c_str(), kGood.c_str(), false, bad.c_str(), true},
        {"only a complete partial", nullptr, kGood.c_str(), true, kGood.c_str(), false},
        {"only a partial of the size but damaged", nullptr, bad.c_str(), false, bad.c_str(), false},
        {"only a short partial", nullptr, shorter.c_str(), false, nullptr, true},
        {"nothing", nullptr, nullptr, false, nullptr, false},
    };
    const CheckList list = ListFor(kGood);
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "enqx.7z";
        if (c.final)
            WriteFile(path, c.final);
        if (c.partial) {
            WriteFile(path + ".rj!", c.partial);
            WriteFile(path + ".rj$", "stale");
        }
        EXPECT_EQ(VerifyPackageFile(list, u"enqx.7z", Utf8ToUtf16(path)), c.expected);
        EXPECT_EQ(std::filesystem::exists(path), c.finalAfter != nullptr);
        if (c.finalAfter) {
            EXPECT_EQ(ReadFile(path), c.finalAfter);
        }
        EXPECT_EQ(std::filesystem::exists(path + ".rj!"), c.partialAfter);
        // ".rj$" goes only with the finishing step.
        const bool finished = !c.final && c.partial && c.finalAfter;
        EXPECT_EQ(std::filesystem::exists(path + ".rj$"), c.partial && !finished);
    }
}

TEST(VerifyPackage, RefusesEmptyArgumentsAndUnreadableFiles) {
    const CheckList list = ListFor("");  // an empty file hashes to 0
    TempDir dir;
    WriteFile(dir / "enqx.7z", "");
    EXPECT_FALSE(VerifyPackageFile(list, u"", Utf8ToUtf16(dir / "enqx.7z")));
    EXPECT_FALSE(VerifyPackageFile(list, u"enqx.7z", u""));
    EXPECT_TRUE(VerifyPackageFile(list, u"enqx.7z", Utf8ToUtf16(dir / "enqx.7z")));
    // A folder in the file's place cannot be read; that is no match, even against hash 0.
    std::filesystem::create_directory(dir / "k5.rpk");
    EXPECT_FALSE(VerifyPackageFile(list, u"k5.rpk", Utf8ToUtf16(dir / "k5.rpk")));
}

TEST(VerifyPackage, TakesTheHashNotedWhileThisVeryFileWasWritten) {
    const CheckList list = ListFor(kGood);
    TempDir dir;
    const std::string path = dir / "enqx.7z";
    WriteFile(path, kGood);
    ContentNotes notes;
    // A note says what the written bytes hashed to; the file is not read again. (A wrong note
    // shows that it is used.)
    notes.Remember(path, {list[0].Hash ^ 1});
    EXPECT_FALSE(VerifyPackageFile(list, u"enqx.7z", Utf8ToUtf16(path), &notes));
    notes.Remember(path, {list[0].Hash});
    EXPECT_TRUE(VerifyPackageFile(list, u"enqx.7z", Utf8ToUtf16(path), &notes));
    // Another file put in its place is hashed, whatever the note says.
    const std::string bad = kGood.substr(0, kGood.size() - 1) + "X";
    WriteFile(dir / "other", bad);
    std::filesystem::rename(dir / "other", path);
    EXPECT_FALSE(VerifyPackageFile(list, u"enqx.7z", Utf8ToUtf16(path), &notes));
}

}  // namespace
}  // namespace enqx
