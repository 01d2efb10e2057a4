#include "app/startup.h"

#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <future>
#include <thread>

#include <fontconfig/fontconfig.h>

#include "app/crash_dump.h"
#include "config/language_choice.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/own_files_folder.h"
#include "ui/agreement_files.h"
#include "ui/engvantor_downloader_dlg.h"
#include "ui/skin_images.h"
#include "ui/window_services.h"
#include "ui/window_session.h"

namespace enqx::app {
namespace {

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
    // Fontconfig reads its configuration and font caches (Qt's fonts need them before the
    // window's first frame) on a second thread while the application object is made, which
    // takes a while for the OpenGL context below. Fontconfig is thread-safe; Qt's own
    // initialisation later finds it done.
    std::thread fontconfig([] { FcInit(); });
    // The web engine, loaded later with the agreement page, shares the application's OpenGL
    // contexts; that is settled before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    // One language for the whole run, from the user's locale.
    const Language language = LanguageOfLocale(ProcessLocaleVariables());
    UseLanguageInQt(application, language);
    // The skin picture is the largest to decode; that happens while the window is put together.
    // (Not before the application object exists: image decoding looks up Qt's plug-in folders,
    // which the application object sets up.)
    std::future<QImage> skinPicture =
        std::async(std::launch::async, [] { return ui::SkinImages::Decode(ui::kSkinPicture); });

    fontconfig.join();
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
    // Start-up owns the installer; the window sees only its commands.
    ui::WindowSession session(skin, std::move(deps), page, services);
    ui::EngVantorDownloaderDlg& window = session.window();
    QObject::connect(&window, &ui::EngVantorDownloaderDlg::processEnded, &application,
                     [&application](int code) { application.exit(code); });
    session.Start();
    skin.Adopt(ui::kSkinPicture, skinPicture.get());
    window.show();
    if (hooks.shown)
        hooks.shown(window);
    return application.exec();
}

}  // namespace enqx::app
