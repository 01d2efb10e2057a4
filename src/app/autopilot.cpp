#include "app/autopilot.h"

#include <time.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "ui/bmp_prog_ctrl.h"
#include "ui/ct_button.h"
#include "ui/dlg_agree_info.h"
#include "ui/dlg_message_box.h"
#include "ui/engvantor_downloader_dlg.h"
#include "ui/window_layout.h"
#include "ui/window_services.h"
#include "ui/x_static.h"

namespace enqx::app {
namespace {

using ui::EngVantorDownloaderDlg;
namespace control = ui::control;

constexpr int kStepTimeoutMs = 180000;

void Say(const QString& line) {
    std::fprintf(stderr, "autopilot: %s\n", qPrintable(line));
}

// What the X server shows now (the whole screen, as a player sees it), into `path`.
bool GrabScreen(const QString& path) {
    return QProcess::execute("import", {"-window", "root", path}) == 0;
}

// One step: wait until `ready` holds (checked every few milliseconds), then act.
struct Step {
    QString name;
    std::function<bool(EngVantorDownloaderDlg&)> ready;
    std::function<void(EngVantorDownloaderDlg&)> act;
};

class Autopilot {
  public:
    Autopilot(AutopilotScenario scenario, QString folder, uint64_t rate)
        : scenario_(std::move(scenario)), folder_(std::move(folder)), rate_(rate) {}

    // The quit question is the window's own box: once it is on screen, its picture is taken and
    // it is answered `answer`.
    void AnswerQuitQuestion(int answer = IDNO) {
        QTimer::singleShot(800, window_, [this, answer] {
            auto* box = qobject_cast<ui::CDlgMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                AnswerQuitQuestion(answer);
                return;
            }
            Save("quit-question");
            box->done(answer);
        });
    }

    void Begin(EngVantorDownloaderDlg& window) {
        window_ = &window;
        window.commands().SetSpeedLimit(rate_);
        QObject::connect(&window, &EngVantorDownloaderDlg::noticed, &window,
                         [this](InstallerNotice notice) {
                             if (notice == InstallerNotice::Finished)
                                 finished_ = true;
                             if (notice == InstallerNotice::Restarting)
                                 restarting_ = true;
                         });
        QObject::connect(window.agreement(), &ui::DlgAgreeInfo::pageFinished, &window,
                         [this](bool) { pageDone_ = true; });
        BuildSteps();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &window, [this] { Tick(); });
        clock_.start();
        timer_.start();
    }

  private:
    int Bar(int id) const { return static_cast<ui::CBmpProgCtrl*>(window_->Control(id))->GetPos(); }
    bool Shown(int id) const { return window_->Control(id)->isVisible(); }
    // Whether the status line says that the installer waits for a mirror to try again.
    bool WaitingForMirror() const {
        const std::u16string line = window_->commands().texts().Text(LanguageKey::waitingForMirror);
        const QString start = QString::fromStdU16String(line.substr(0, line.find(u'%')));
        const auto* status = static_cast<ui::CXStatic*>(window_->Control(control::kStatus));
        return !start.isEmpty() && status->isVisible() && status->Text().startsWith(start);
    }

    void Save(const QString& state) {
        const QString path = QDir(folder_).filePath(
            QString("%1-%2.png").arg(++shots_, 2, 10, QChar('0')).arg(state));
        if (GrabScreen(path))
            Say("saved " + path);
        else
            Say("could not grab the screen into " + path);
    }
    std::function<void(EngVantorDownloaderDlg&)> Shot(const QString& state) {
        return [this, state](EngVantorDownloaderDlg&) { Save(state); };
    }
    // Ready once `ms` milliseconds have passed since the step began.
    std::function<bool(EngVantorDownloaderDlg&)> After(int ms) {
        return [this, ms](EngVantorDownloaderDlg&) { return clock_.elapsed() >= ms; };
    }

    void BuildSteps() {
        switch (scenario_.kind) {
            case AutopilotScenario::Kind::WholeInstallation:
                return BuildWholeInstallation();
            case AutopilotScenario::Kind::Outage:
                return BuildOutage();
            case AutopilotScenario::Kind::Resumed:
                return BuildResumed();
            case AutopilotScenario::Kind::QuitQuestion:
                return BuildQuitQuestion();
        }
    }

    static bool Always(EngVantorDownloaderDlg&) { return true; }

    // Install, then every mirror goes away mid-download (the scenario's command stops them): the
    // window while it waits for a mirror; then Quit, answered Yes, so the next start finds the
    // unfinished installation.
    void BuildOutage() {
        steps_ = {
            {"idle", After(1500), [](auto& w) { w.InstallClicked(); }},
            {"downloading", [this](auto&) { return Bar(control::kDownloadBar) >= 25; },
             [this](auto&) {
                 Say("stopping the mirrors: " + scenario_.command.join(' '));
                 QProcess::execute(scenario_.command.value(0), scenario_.command.mid(1));
             }},
            {"waiting for a mirror", [this](auto&) { return restarting_ && WaitingForMirror(); },
             [](auto&) {}},
            {"outage shot", After(800), Shot("outage")},
            {"quit", Always,
             [this](auto& w) {
                 AnswerQuitQuestion(IDYES);
                 w.AskToQuit();
             }},
            {"ended", [](auto&) { return false; }, [](auto&) {}},
        };
    }

    // A start over an unfinished installation: its folder, its bar and Continue.
    void BuildResumed() {
        steps_ = {
            {"continue offered", [this](auto&) { return Shown(control::kContinue); }, [](auto&) {}},
            {"resumed shot", After(1500), Shot("resumed")},
            {"end", Always, [](auto&) { QCoreApplication::exit(0); }},
        };
    }

    // The quit question over the idle window (answered No), then the end.
    void BuildQuitQuestion() {
        steps_ = {
            {"idle", After(1500),
             [this](auto& w) {
                 AnswerQuitQuestion();
                 w.AskToQuit();
             }},
            {"end", Always, [](auto&) { QCoreApplication::exit(0); }},
        };
    }

    void BuildWholeInstallation() {
        auto always = Always;
        steps_ = {
            {"idle", After(1500), Shot("idle")},
            {"open options", always, [](auto& w) { w.SetOptionsPanelOpen(true); }},
            {"options", After(400), Shot("options-open")},
            {"show agreement", always,
             [](auto& w) {
                 w.SetOptionsPanelOpen(false);
                 w.ShowAgreement();
             }},
            {"agreement page", [this](auto&) { return pageDone_ || clock_.elapsed() > 30000; },
             [](auto&) {}},
            {"agreement", After(1200), Shot("agreement-open")},
            {"install", always,
             [](auto& w) {
                 w.agreement()->okButton()->click();
                 w.InstallClicked();
             }},
            {"downloading", [this](auto&) { return Bar(control::kDownloadBar) >= 30; },
             Shot("downloading")},
            {"pause", always, [](auto& w) { w.commands().Pause(); }},
            {"paused", [this](auto&) { return Shown(control::kContinue); }, [](auto&) {}},
            {"paused shot", After(800), Shot("paused")},
            // Quit asks only while something would be lost: the question of a paused download.
            {"quit question", always,
             [this](auto& w) {
                 AnswerQuitQuestion();
                 w.AskToQuit();
             }},
            {"question answered", [](auto&) { return !QApplication::activeModalWidget(); },
             [](auto&) {}},
            {"continue", always, [](auto& w) { w.commands().Continue(); }},
            {"extracting",
             [this](auto&) {
                 return finished_ ||
                        (Bar(control::kExtractionBar) > 0 && Bar(control::kExtractionBar) < 100);
             },
             Shot("extracting")},
            {"finished", [this](auto&) { return finished_; }, [](auto&) {}},
            {"finished shot", After(800), Shot("finished")},
            {"play", After(500), [](auto& w) { w.commands().Play(); }},
            // The installer ends once the game runs; making the game's Wine prefix on its first
            // start takes seconds, and the window says so meanwhile.
            {"game starting", After(1200), Shot("game-starting")},
            {"game started", [](auto&) { return false; }, [](auto&) {}},
        };
    }

    void Tick() {
        if (next_ >= steps_.size()) {
            timer_.stop();
            return;
        }
        Step& step = steps_[next_];
        if (step.ready(*window_)) {
            Say(step.name);
            ++next_;
            clock_.restart();
            timer_.stop();  // an action may run a nested event loop
            // An action that never returns (a message box nobody answers) ends the run after the
            // same bound as a step that never becomes ready: exit leaves the nested loop too.
            QTimer watchdog;
            watchdog.setSingleShot(true);
            const QString name = step.name;
            QObject::connect(&watchdog, &QTimer::timeout, [this, name] {
                Say("gave up: " + name + " did not end (a question nobody answers?)");
                Save("stuck");
                QCoreApplication::exit(1);
            });
            watchdog.start(kStepTimeoutMs);
            step.act(*window_);
            timer_.start();
            return;
        }
        if (clock_.elapsed() > kStepTimeoutMs) {
            Say("gave up waiting for: " + step.name);
            Save("stuck");
            timer_.stop();
            QCoreApplication::exit(1);
        }
    }

    const AutopilotScenario scenario_;
    const QString folder_;
    const uint64_t rate_;
    EngVantorDownloaderDlg* window_ = nullptr;
    std::vector<Step> steps_;
    size_t next_ = 0;
    int shots_ = 0;
    bool finished_ = false;
    bool restarting_ = false;
    bool pageDone_ = false;
    QTimer timer_;
    QElapsedTimer clock_;
};

}  // namespace

StartupHooks AutopilotHooks(const QString& shotFolder, uint64_t bytesPerSecond,
                            AutopilotScenario scenario) {
    QDir().mkpath(shotFolder);
    auto pilot = std::make_shared<Autopilot>(std::move(scenario), shotFolder, bytesPerSecond);
    StartupHooks hooks;
    hooks.services = [pilot](ui::WindowServices& services) {
        services.pickFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
        services.openPage = [](const std::string& address) {
            Say("would open " + QString::fromStdString(address));
        };
    };
    hooks.shown = [pilot](EngVantorDownloaderDlg& window) { pilot->Begin(window); };
    return hooks;
}

namespace {

// This process's peak resident memory in KiB (VmHWM), or 0 when it cannot be read.
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// Watches for the first paint of a window and reports it once it has been drawn.
class FirstFrameWatch : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After this paint has reached the window.
            QTimer::singleShot(0, this, [] {
                timespec now{};
                clock_gettime(CLOCK_REALTIME, &now);
                std::printf("first-frame-ns %lld\n",
                            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

}  // namespace

void ReportFirstFrame(QWidget& window) {
    window.installEventFilter(new FirstFrameWatch(&window));
}

StartupHooks FirstFrameHooks() {
    StartupHooks hooks;
    hooks.shown = [](EngVantorDownloaderDlg& window) { ReportFirstFrame(window); };
    return hooks;
}

StartupHooks TimedInstallHooks() {
    StartupHooks hooks;
    hooks.services = [](ui::WindowServices& services) {
        services.ask = [](QWidget*, const Question& question) {
            Say("question: " + QString::fromStdU16String(question.text));
            return (question.buttons & 0xF) == MB_YESNO ? int(IDNO) : int(IDOK);
        };
        services.openPage = [](const std::string&) {};
    };
    hooks.shown = [](EngVantorDownloaderDlg& window) {
        auto clock = std::make_shared<QElapsedTimer>();
        QObject::connect(
            &window, &EngVantorDownloaderDlg::noticed, &window, [clock](InstallerNotice notice) {
                if (notice != InstallerNotice::Finished)
                    return;
                std::printf("install-ms %lld\npeak-rss-kib %ld\n",
                            static_cast<long long>(clock->elapsed()), PeakResidentKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        QTimer::singleShot(0, &window, [&window, clock] {
            clock->start();
            window.InstallClicked();
        });
    };
    return hooks;
}

}  // namespace enqx::app
