#include "app/startup.h"

#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include <fontconfig/fontconfig.h>

#include "app/crash_dump.h"
#include "config/language_choice.h"
#include "installer/game_launch.h"
#include "installer/staging_bound.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/own_files_folder.h"
#include "ui/agreement_files.h"
#include "ui/engvantor_downloader_dlg.h"
#include "ui/qt_missing_words.h"
#include "ui/skin_images.h"
#include "ui/window_services.h"
#include "ui/window_session.h"

namespace enqx::app {
namespace {

// Why an installed program does not start when its state folder cannot be had.
const char* StateFolderRefusal(Language language) {
    return language == Language::English
               ? "enqx: the folder for this program's own files ($XDG_STATE_HOME/enqx, by default "
                 "~/.local/state/enqx) is not a folder of yours (another user's, or a link). "
                 "Move it away and start the program again.\n"
               : "enqx: la carpeta de los archivos propios del programa ($XDG_STATE_HOME/enqx, "
                 "por defecto ~/.local/state/enqx) no es una carpeta tuya (es de otro usuario o "
                 "es un enlace). Apártala y vuelve a iniciar el programa.\n";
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
    // Installed last, so asked first: the few words Qt's own translation leaves in English.
    QCoreApplication::installTranslator(new ui::QtMissingSpanishWords(&application));
}

}  // namespace

int RunInstaller(int argc, char** argv, const StartupHooks& hooks) {
    // First, so that a fault anywhere after this leaves a dump.
    InstallCrashDumpHandler();
    // Relative names (the crash dump) refer to the folder of the program's own files: the
    // program's folder when run from a build, the user's state folder when installed (an
    // installed program never writes under /usr).
    const std::string programFolder = ProgramFolder();
    const std::optional<std::string> ownFiles =
        OwnFilesFolder(programFolder, ProcessStateEnvironment());
    if (!ownFiles) {
        // Before anything of the window exists: the terminal is the one place left to say it.
        std::fputs(StateFolderRefusal(LanguageOfLocale(ProcessLocaleVariables())), stderr);
        return 1;
    }
    if (::chdir(ownFiles->c_str()) != 0)
        OutputDebugText("cannot make " + *ownFiles + " the working folder");
    // The web engine's sandbox cannot run as root; for anyone else it stays on.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web engine's start-up report and the page's console messages are for developers:
    // shown with --verbose, or with rules of the user's own (QT_LOGGING_RULES is then left as set).
    if (!hooks.verbose && qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false;js=false");
    // Chromium's own log lines (its GPU process's complaints on a virtual display) likewise.
    if (!hooks.verbose && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3");
    // One language for the whole run, from the user's locale.
    const Language language = LanguageOfLocale(ProcessLocaleVariables());
    // What the window needs and Qt does not is prepared on other threads while the application
    // object is made, which takes a while for the OpenGL context below:
    // - Fontconfig reads its configuration and font caches (Qt's fonts need them before the
    //   window's first frame). Fontconfig is thread-safe; Qt's own initialisation later finds it
    //   done.
    std::thread fontconfig([] { FcInit(); });
    // - The skin picture, the largest to decode, and the icon the window is made with (libpng,
    //   which needs nothing of Qt).
    std::future<std::pair<QImage, QImage>> pictures = std::async(std::launch::async, [] {
        return std::pair(ui::SkinImages::Decode(ui::kSkinPicture),
                         ui::SkinImages::Decode(ui::kAppIconPicture));
    });
    // - The agreement page's files are written into the user's own folder; the licence panel
    //   waits for them before it first loads the page.
    ui::AgreementPage page;
    page.viewModule = programFolder + ui::kAgreementViewModule;
    if (const std::optional<std::string> folder = ui::GetUnpackFolder()) {
        page.folder = *folder;
        page.unpacked = std::async(std::launch::async, [folder = *folder, language] {
                            ui::UnpackAgreementPage(folder, language);
                        }).share();
    }
    // The web engine, loaded later with the agreement page, shares the application's OpenGL
    // contexts; that is settled before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    UseLanguageInQt(application, language);
    // A scale-2 screen draws the skin's drawing at twice the pixels, decoded while the window is
    // put together; the design picture still gives the window its shape.
    const int skinScale = ui::SkinImages::ScaleFor(application.devicePixelRatio());
    std::future<QImage> detailedSkin;
    if (skinScale != 1)
        detailedSkin = std::async(std::launch::async, [skinScale] {
            return ui::SkinImages::Decode(ui::kSkinPicture, skinScale);
        });

    fontconfig.join();
    ui::SkinImages skin;
    auto [skinPicture, icon] = pictures.get();
    skin.Adopt(ui::kSkinPicture, std::move(skinPicture));
    skin.Adopt(ui::kAppIconPicture, std::move(icon));

    ui::WindowServices services = ui::DesktopServices();
    if (hooks.services)
        hooks.services(services);
    InstallerDeps deps;
    deps.language = language;
    // The installation the player left unfinished is offered again at the next start.
    deps.stateFolder = UserStateFolder(ProcessStateEnvironment()).value_or("");
    // A quiet terminal: the window tells the player everything; --verbose shows the rest.
    deps.engineHooks.console = hooks.verbose ? StandardErrorConsole() : SilentConsole();
    deps.gameOutput = hooks.verbose ? SpawnOutput::ToStandardError : SpawnOutput::Discarded;
    deps.maxUnpackRatio = MaxUnpackRatioSetting(PlayerSettingsPath(deps.desktop));
    // Start-up owns the installer; the window sees only its commands.
    ui::WindowSession session(skin, std::move(deps), page, services);
    ui::EngVantorDownloaderDlg& window = session.window();
    QObject::connect(&window, &ui::EngVantorDownloaderDlg::processEnded, &application,
                     [&application](int code) { application.exit(code); });
    session.Start();
    if (detailedSkin.valid())
        skin.Adopt(ui::kSkinPicture, detailedSkin.get(), skinScale);
    window.show();
    if (hooks.shown)
        hooks.shown(window);
    return application.exec();
}

}  // namespace enqx::app
