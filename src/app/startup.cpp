#include "app/startup.h"

#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/crash_dump.h"
#include "config/language_choice.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/own_files_folder.h"
#include "ui/agreement_files.h"
#include "ui/engvantor_downloader_dlg.h"
#include "ui/skin_images.h"
#include "ui/window_layout.h"
#include "ui/window_services.h"

namespace enqx::app {
namespace {

// Set for the program started again at a scale that fits.
constexpr char kFittedVariable[] = "ENQX_FITTED_TO_WORK_AREA";

// A work area smaller than the window (a small screen, a panel) would cut the window off. Qt
// scales a whole program only from its start, so the program starts itself again with the scale
// that makes the window fit, on top of any scale the desktop or the user set. Once only.
void FitWindowToWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || qEnvironmentVariableIsSet(kFittedVariable))
        return;
    const QRect work = screen->availableGeometry();
    const double fit = std::min({1.0, double(work.width()) / ui::kWindowSize.width(),
                                 double(work.height()) / ui::kWindowSize.height()});
    if (fit >= 1.0 || fit < 0.25)
        return;
    bool set = false;
    double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&set);
    if (!set || scale <= 0)
        scale = 1.0;
    // Rounded down, so that rounding never makes the window a pixel too big.
    const double fitted = std::floor(scale * fit * 1000) / 1000;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(fitted, 'f', 3));
    qputenv(kFittedVariable, "1");
    OutputDebugText("work area " + std::to_string(work.width()) + "x" +
                    std::to_string(work.height()) + " smaller than the window: scale " +
                    std::to_string(fitted));
    // The process's own command line, whole: the caller and QApplication may have taken
    // arguments out of argv.
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(commandLine, word, '\0');)
        words.push_back(word);
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    if (words.empty())
        return;
    ::execv("/proc/self/exe", arguments.data());
    OutputDebugText("cannot start again at the fitting scale; the window may be cut off");
}

// Qt's own words (the folder picker's, the text field's menu) in the language of the run: Qt
// speaks English by itself; for Spanish its translations from qt6-translations-l10n are loaded
// when they are there. Numbers and dates the dialogs show follow the same language.
void UseLanguageInQt(QApplication& application, Language language) {
    const QLocale locale(language == Language::English ? QLocale::English : QLocale::Spanish);
    QLocale::setDefault(locale);
    if (language == Language::English)
        return;
    auto* translator = new QTranslator(&application);
    if (translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        OutputDebugText("Qt's Spanish translations not found (qt6-translations-l10n)");
}

}  // namespace

int RunInstaller(int argc, char** argv, const StartupHooks& hooks) {
    // First, so that a fault anywhere after this leaves a dump.
    InstallCrashDumpHandler();
    // Relative names (the crash dump) refer to the folder of the program's own files: the
    // program's folder when run from a build, the user's state folder when installed (an
    // installed program never writes under /usr).
    const std::string programFolder = ProgramFolder();
    const std::string ownFiles = OwnFilesFolder(programFolder, ProcessStateEnvironment());
    if (::chdir(ownFiles.c_str()) != 0)
        OutputDebugText("cannot make " + ownFiles + " the working folder");
    // The web engine's sandbox cannot run as root; for anyone else it stays on.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web engine, loaded later with the agreement page, shares the application's OpenGL
    // contexts; that is settled before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    FitWindowToWorkArea();
    application.setQuitOnLastWindowClosed(false);
    // One language for the whole run, from the user's locale.
    const Language language = LanguageOfLocale(ProcessLocaleVariables());
    UseLanguageInQt(application, language);
    // The skin picture is the largest to decode; that happens while the window is put together.
    // (Not before the application object exists: image decoding looks up Qt's plug-in folders,
    // which the application object sets up.)
    std::future<QImage> skinPicture =
        std::async(std::launch::async, [] { return ui::SkinImages::Decode(ui::kSkinPicture); });

    ui::SkinImages skin;
    ui::AgreementPage page;
    page.viewModule = programFolder + ui::kAgreementViewModule;
    if (const std::optional<std::string> folder = ui::GetUnpackFolder()) {
        ui::UnpackAgreementPage(*folder, language);
        page.folder = *folder;
    }

    ui::WindowServices services = ui::DesktopServices();
    if (hooks.services)
        hooks.services(services);
    InstallerDeps deps;
    deps.language = language;
    ui::EngVantorDownloaderDlg window(skin, std::move(deps), page, services);
    QObject::connect(&window, &ui::EngVantorDownloaderDlg::processEnded, &application,
                     [&application](int code) { application.exit(code); });
    window.Start();
    skin.Adopt(ui::kSkinPicture, skinPicture.get());
    window.show();
    if (hooks.shown)
        hooks.shown(window);
    return application.exec();
}

}  // namespace enqx::app
