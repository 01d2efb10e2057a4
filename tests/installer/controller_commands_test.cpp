// Commands and what the view shows for them, without any download.
#include <gtest/gtest.h>

#include "install_harness.h"
#include "platform/files.h"
#include "platform/text.h"

namespace enqx {
namespace {

using test::InstallHarness;

ButtonLayout Layout(InstallHarness& h) {
    return h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; });
}

TEST(ControllerCommands, StartUpShowsInstallTheDefaultFolderAndItsFreeSpace) {
    InstallHarness h;
    h.Start(h.Deps());
    EXPECT_EQ(Layout(h), (ButtonLayout{BigButton::Install, true, true, true}));
    EXPECT_EQ(h.view().Read<std::u16string>([](auto& v) { return v.folder_; }),
              Utf8ToUtf16(h.installFolder()));
    EXPECT_NE(h.view().Read<std::u16string>([](auto& v) { return v.freeSpace_; }).find(u"100"),
              std::u16string::npos);
    // The launch report went out before the window was shown.
    h.Stop();
    EXPECT_EQ(h.EventNames(), std::vector<std::string>{"LaunchDler"});
}

TEST(ControllerCommands, TheAgreementBoxGatesInstallUntilTheInstallationStarts) {
    InstallHarness h;
    h.UseMirrors("https://127.0.0.1:1/", "https://127.0.0.2:1/", "https://127.0.0.3:1/");
    h.volumes().freeBytes = uint64_t{7} << 30;  // Install is refused, so nothing starts
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.ToggleAgreement(); });
    h.Command([](InstallerController&) {});  // the queued view calls have run
    EXPECT_EQ(Layout(h), (ButtonLayout{BigButton::Install, false, true, false}));
    h.Command([](InstallerController& c) { c.Install(); });
    EXPECT_TRUE(h.view().Read<std::vector<Question>>([](auto& v) { return v.questions_; }).empty())
        << "an unticked box leaves Install without effect";

    h.Command([](InstallerController& c) { c.ToggleAgreement(); });
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::NotEnoughSpace));
    h.volumes().freeBytes = uint64_t{100} << 30;
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_EQ(h.controller().state(), InstallerState::Downloading);
    // Once started, the box no longer reacts and the folder can no longer be changed.
    h.Command([](InstallerController& c) {
        c.ToggleAgreement();
        c.SetInstallFolderField(u"/elsewhere/");
    });
    h.Command([](InstallerController&) {});
    const ButtonLayout layout = Layout(h);
    EXPECT_TRUE(layout.agreementTicked);
    EXPECT_EQ(layout.shown, BigButton::Pause);
    EXPECT_FALSE(layout.folderEditable);
    EXPECT_EQ(h.controller().installFolderField(), Utf8ToUtf16(h.installFolder()));
}

TEST(ControllerCommands, TheQuitQuestionFollowsTheState) {
    InstallHarness h;
    h.Start(h.Deps());
    h.view().Answer(u"¿Seguro que quieres salir?", IDNO);
    h.Command([](InstallerController& c) { c.Quit(); });
    EXPECT_EQ(h.view().Read<int>([](auto& v) { return v.endCode_; }), -1) << "No keeps it running";
    h.view().Answer(u"¿Seguro que quieres salir?", IDYES);
    h.Command([](InstallerController& c) { c.Quit(); });
    EXPECT_EQ(h.view().Read<int>([](auto& v) { return v.endCode_; }), 0);
    const auto questions =
        h.view().Read<std::vector<Question>>([](auto& v) { return v.questions_; });
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].buttons, static_cast<unsigned>(MB_YESNO));
    h.Stop();
    const std::vector<std::string> events = h.EventNames();
    EXPECT_EQ(events.back(), "Quit");
}

TEST(ControllerCommands, AGivenRecordFolderHoldsTheProgressRecordInsteadOfTheDownloadFolder) {
    // An installed program keeps the record in the user's state folder, out of the game's folder.
    InstallHarness h;
    h.UseMirrors("https://127.0.0.1:1/", "https://127.0.0.2:1/", "https://127.0.0.3:1/");
    h.volumes().freeBytes = uint64_t{7} << 30;  // Install is refused, but still recorded
    InstallerDeps deps = h.Deps();
    deps.recordFolder = h.Path("state/enqx/");
    ASSERT_TRUE(MakeDirectoryPath(deps.recordFolder));
    h.Start(std::move(deps));
    h.Command([](InstallerController& c) { c.Install(); });  // the box starts ticked
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::NotEnoughSpace));
    h.Stop();
    EXPECT_EQ(InstallHarness::FilesBelow(h.Path("state")),
              std::vector<std::string>{"enqx/downinfo.ini"});
    EXPECT_FALSE(FileExists(h.installFolder() + "tmp_download/downinfo.ini"));
    EXPECT_NE(test::ReadFile(h.Path("state/enqx/downinfo.ini")).find("[Install]\r\nVersion="),
              std::string::npos);
}

}  // namespace
}  // namespace enqx
