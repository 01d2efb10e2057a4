// One whole installation through the real window: a release served by nginx on the three loopback
// mirrors, the statistics service receiving the reports, the player's clicks on the window's
// controls, up to Play, which starts the release's Windows launcher (the sample one built with
// mingw-w64) under Wine; a stand-in launcher where Wine or mingw-w64 is missing.
#include <QSignalSpy>
#include <QtTest>

#include "script_program.h"
#include "support/wine.h"
#include "ui/bmp_prog_ctrl.h"
#include "ui/window_layout.h"
#include "ui/window_session.h"
#include "window_fixture.h"

using enqx::ui::EngVantorDownloaderDlg;
namespace control = enqx::ui::control;

class InstallTest : public QObject {
    Q_OBJECT
  private slots:
    void InstallsThroughTheWindowToPlay() {
        const bool wine = enqx::test::WineTestsUnavailable().empty();
        if (!wine)
            qWarning("Play with a stand-in launcher: %s",
                     enqx::test::WineTestsUnavailable().c_str());
        enqx::test::InstallHarness harness(wine ? enqx::test::SampleWindowsLauncher() : "");
        harness.ServeMirrors();
        enqx::InstallerDeps deps = harness.Deps();
        // These dependency changes must be made before `deps` is moved into the session; the data
        // home set here is the root that the launcher's reported prefix is checked against later.
        if (wine) {
            deps.desktop.dataHome = harness.Path("home/.local/share");
            QVERIFY(enqx::test::UseSharedWinePrefix(deps.desktop.dataHome));
            deps.launchGame = nullptr;
            deps.gameOutput = enqx::SpawnOutput::Discarded;
        }
        enqx::ui::SkinImages skin;
        enqx::test::WindowRecord record;
        enqx::ui::WindowSession session(skin, std::move(deps), {},
                                        enqx::test::RecordingServices(record));
        EngVantorDownloaderDlg& window = session.window();
        bool finished = false;
        // `finished` latches: once a Finished notice arrives, later notices cannot clear it.
        QObject::connect(&window, &EngVantorDownloaderDlg::noticed, &window,
                         [&finished](enqx::InstallerNotice notice) {
                             finished = finished || notice == enqx::InstallerNotice::Finished;
                         });
        QSignalSpy ended(&window, &EngVantorDownloaderDlg::processEnded);
        session.Start();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(window.Control(control::kInstall), Qt::LeftButton);
        // Pause appearing within 10 s shows the install has begun; Play may take up to three
        // minutes, since the whole download and extraction run first.
        QTRY_VERIFY_WITH_TIMEOUT(window.Control(control::kPause)->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window.Control(control::kPlay)->isVisible(), 180000);
        QTRY_VERIFY(finished);
        // Each id looked up here must name a progress bar, since the control is cast without a
        // check.
        auto bar = [&](int id) {
            return static_cast<enqx::ui::CBmpProgCtrl*>(window.Control(id))->GetPos();
        };
        QTRY_COMPARE(bar(control::kDownloadBar), 100);
        QTRY_COMPARE(bar(control::kExtractionBar), 100);
        QVERIFY(window.Control(control::kPlay)->isEnabled());
        // A clean run asks the player nothing and opens only the installed page.
        QVERIFY(record.questions.empty());
        QCOMPARE(record.pages, std::vector<std::string>{"https://127.0.0.1/installed"});

        const std::string folder = harness.installFolder();
        QVERIFY(enqx::test::InstallHarness::FilesBelow(folder).size() >= 5);
        QTest::mouseClick(window.Control(control::kPlay), Qt::LeftButton);
        QTRY_COMPARE(ended.count(), 1);
        // The first argument of the single `processEnded` is the exit code, which must be 0.
        QCOMPARE(ended.at(0).at(0).toInt(), 0);
        if (wine) {
            // The launcher writes this report into the install folder; it must have started with
            // no arguments and with the prefix under the data home chosen above.
            const std::string report = enqx::test::AwaitFile(folder + "launcher-started.txt");
            QVERIFY2(report.find("arguments=0\n") != std::string::npos, report.c_str());
            QVERIFY2(report.find("prefix=" + harness.Path("home/.local/share") +
                                 "/enqx/prefixes/vantora-online\n") != std::string::npos,
                     report.c_str());
        } else {
            QCOMPARE(harness.launched().size(), size_t(1));
        }
        QVERIFY(!window.isVisible());
        const std::vector<std::string> events = harness.EventNames();
        for (const char* name : {"Install", "Downloaded", "Decompress", "Md5Check", "Ready2Play"})
            QVERIFY2(std::find(events.begin(), events.end(), name) != events.end(), name);
        // Play must be the last report the statistics service received, after the install events
        // checked above.
        QCOMPARE(events.back(), std::string("Play"));
    }
};

QTEST_MAIN(InstallTest)
#include "install_test.moc"
