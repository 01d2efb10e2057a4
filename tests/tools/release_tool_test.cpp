#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "verify/file_hash.h"

namespace enqx {
namespace {

using test::RunTool;
using test::TempDir;
using test::ToolRun;

ToolRun Release(const std::vector<std::string>& arguments) {
    return RunTool(ENQX_RELEASE_TOOL, arguments);
}

TEST(ReleaseTool, HashesEveryReadableFile) {
    TempDir dir;
    test::WriteFile(dir / "abc", "abc");
    test::WriteFile(dir / "big", std::string(200000, '\xA5'));
    char big[9];
    std::snprintf(big, sizeof big, "%08X", ComputeFileHash(dir / "big"));

    const ToolRun run = Release({"hash", dir / "abc", dir / "missing", dir / "big"});
    EXPECT_EQ(run.out, "D2BE198A  " + dir / "abc" + "\n" + big + "  " + dir / "big" + "\n");
    EXPECT_NE(run.err.find(dir / "missing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No such file"), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 1);

    EXPECT_EQ(Release({"hash", dir / "abc"}).status, 0);
    const ToolRun folder = Release({"hash", dir.path()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.out, "");
}

TEST(ReleaseTool, PrintsTheEntriesOfACheckList) {
    TempDir dir;
    test::WriteFile(dir / "list",
                    "\\data\r\n"
                    " map.pic [r2] [1024] [1234abcd] [7]\r\n"
                    "enqx.7z [r 2] [4294967296] [FFFFFFFF] [12]\r\n"
                    "broken line without brackets\r\n"
                    "neg [] [-5] [0x1] [-3]\n");
    const ToolRun run = Release({"checklist", dir / "list"});
    EXPECT_EQ(run.out,
              "\\data\tmap.pic\tr2\t1024\t1234ABCD\t7\n"
              "\tenqx.7z\tr 2\t4294967296\tFFFFFFFF\t12\n"
              "\tneg\t\t-5\t00000001\t-3\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);

    const ToolRun missing = Release({"checklist", dir / "missing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find(dir / "missing"), std::string::npos) << missing.err;
}

TEST(ReleaseTool, ExplainsItsUse) {
    const ToolRun help = Release({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("hash FILE..."), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("checklist FILE"), std::string::npos) << help.out;

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{}, {"hash"}, {"checklist"}, {"checklist", "a", "b"}, {"nope"}}) {
        const ToolRun run = Release(wrong);
        EXPECT_EQ(run.status, 2) << (wrong.empty() ? "" : wrong[0]);
        EXPECT_NE(run.err, "");
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace enqx
