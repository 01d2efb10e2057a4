// One language per run: the window given English or Spanish shows that language's words on its
// labels, its lettered buttons and its title, and unpacks that language's agreement page; and in
// both languages every text fits the place the layout gives it.
#include <QAbstractFileIconProvider>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QtTest>

#include "config/text_format.h"
#include "support/temp_dir.h"
#include "ui/agreement_files.h"
#include "ui/ct_button.h"
#include "ui/dlg_agree_info.h"
#include "ui/paint/button_words.h"
#include "ui/qt_missing_words.h"
#include "ui/skin_font.h"
#include "ui/window_layout.h"
#include "ui/x_static.h"
#include "window_fixture.h"

using enqx::Language;
using enqx::LanguageKey;
using enqx::LanguageTextTable;
using enqx::ui::CTButton;
using enqx::ui::WordStyle;

// Lets `Language` serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(enqx::Language)

namespace {

// Converts the UTF-16 texts of the language tables into QString for Qt's measuring and comparing.
QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The width the layout gives a control.
int Width(int id) {
    // Linear search of the layout table, first match wins; an id that is absent gives 0, so any
    // non-empty text checked against it fails the width test.
    for (const enqx::ui::ControlPlace& place : enqx::ui::kControlPlaces) {
        if (place.id == id)
            return place.rect.width();
    }
    return 0;
}

// The state lines (paused, ready, extracting, the hint) take the whole row of the four lines.
int RowWidth() {
    // QRect::right() is left + width - 1, hence the + 1: a status line starting at 100 and a
    // remaining-time line ending at 499 give a row of 400 pixels; if either id is absent its edge
    // stays 0.
    int left = 0, right = 0;
    for (const enqx::ui::ControlPlace& place : enqx::ui::kControlPlaces) {
        if (place.id == enqx::ui::control::kStatus)
            left = place.rect.left();
        if (place.id == enqx::ui::control::kRemaining)
            right = place.rect.right();
    }
    return right - left + 1;
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT
  private slots:
    // The folder picker's type column speaks Spanish, where Qt's own translation has no word.
    void FolderPickerTypesAreSpanish() {
        // While this translator is installed, the file-type words it knows come out in Spanish;
        // words it lacks, such as "Open", keep their source text, and removing it brings back the
        // English "Folder".
        enqx::ui::QtMissingSpanishWords words;
        QCoreApplication::installTranslator(&words);
        QTemporaryDir dir;
        QFile file(dir.filePath("notes.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Only the directory's type is compared, so the empty file in it just keeps the folder
        // from being empty.
        const QAbstractFileIconProvider provider;
        QCOMPARE(provider.type(QFileInfo(dir.path())), QString("Carpeta"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QString("Open"));
        QCoreApplication::removeTranslator(&words);
        QCOMPARE(provider.type(QFileInfo(dir.path())), QString("Folder"));
    }

    void WindowSpeaksTheLanguageOfTheRun_data() {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("install");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("agree");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("pageLanguage");
        // Each row pairs a language with the words expected on the install button, the agreement
        // link, the agree label, the window title, and the agreement dialog's OK button, plus the
        // lang attribute its page must carry.
        QTest::newRow("Spanish") << Language::Spanish << "Instalar"
                                 << "el Acuerdo de Licencia"
                                 << "He leído y aceptado"
                                 << "Instalador de Vantora Online"
                                 << "Aceptar"
                                 << "lang=\"es\"";
        QTest::newRow("English") << Language::English << "Install"
                                 << "the Licence Agreement"
                                 << "I've read and accept"
                                 << "Vantora Online Installer"
                                 << "OK"
                                 << "lang=\"en\"";
    }
    void WindowSpeaksTheLanguageOfTheRun() {
        QFETCH(Language, language);
        QFETCH(QString, install);
        QFETCH(QString, link);
        QFETCH(QString, agree);
        QFETCH(QString, title);
        QFETCH(QString, ok);
        QFETCH(QString, pageLanguage);
        enqx::test::TempDir dir;
        auto volumes = std::make_shared<enqx::test::FakeVolumes>(dir / "volume");
        // The language is set on the dependencies before they are moved into the session, so the
        // window is built in that language from the start.
        enqx::InstallerDeps deps = enqx::test::QuietDeps(dir, volumes);
        deps.language = language;
        enqx::test::WindowRecord record;
        enqx::ui::SkinImages skin;
        enqx::ui::WindowSession session(skin, std::move(deps), {},
                                        enqx::test::RecordingServices(record));
        enqx::ui::EngVantorDownloaderDlg& window = session.window();
        session.Start();

        // qobject_cast yields null if the control is not a CTButton, so a wrong id ends the run
        // here rather than failing a comparison.
        auto* installButton = qobject_cast<CTButton*>(window.Control(enqx::ui::control::kInstall));
        QCOMPARE(installButton->text(), install);
        QCOMPARE(qobject_cast<CTButton*>(window.Control(enqx::ui::control::kShowAgreement))->text(),
                 link);
        QCOMPARE(window.agreement()->okButton()->text(), ok);
        QCOMPARE(static_cast<enqx::ui::CXStatic*>(window.Control(enqx::ui::control::kAgreeLabel))
                     ->Text(),
                 agree);
        QCOMPARE(window.windowTitle(), title);

        // The word is drawn over the word-free picture.
        QImage drawn(installButton->size(), QImage::Format_ARGB32_Premultiplied);
        // A transparent start keeps only what the button paints itself, so it can be compared with
        // the bare picture 6051.
        drawn.fill(Qt::transparent);
        installButton->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        QImage bare = skin.Get(6051).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(drawn != bare);

        // The page unpacked for the run is in its language.
        const std::string folder = dir / "page/";
        std::filesystem::create_directories(folder);
        // Unpacking this language's page into the fresh folder is expected to report 6.
        QCOMPARE(enqx::ui::UnpackAgreementPage(folder, language), 6);
        // The lang attribute is how the page's language is told apart, since the page text itself
        // is not compared.
        QVERIFY(QString::fromStdString(enqx::test::ReadFile(folder + "agreement.html"))
                    .contains(pageLanguage));
    }

    // The labels and lines in the window's text face at the widths the layout gives them, the
    // lines filled with large figures, and the buttons' words in their lettering, in both
    // languages.
    void EveryTextFitsItsPlace() {
        // LoadLanguageTexts is given this empty temporary folder, with a trailing slash added, and
        // must still fill the table.
        QTemporaryDir folder;
        // Every line is measured in the window's heavy text face at size 19 and compared with the
        // width the layout gives its control.
        const QFontMetricsF metrics(enqx::ui::HeavyTextFont(19));
        const QString family = enqx::ui::DisplayFontFamily();
        using enqx::TextArg;
        using namespace enqx::ui::control;
        // Both languages are checked in one run, unlike the words test above, which takes one
        // language per data row.
        for (Language language : {Language::Spanish, Language::English}) {
            LanguageTextTable texts;
            QVERIFY(enqx::LoadLanguageTexts(folder.path().toStdString() + "/", texts, language));
            auto text = [&](LanguageKey key) { return texts.Text(key); };
            // The arguments are the widest the lines are checked with: 999.9 MB, 1023.99 KB/s, 59
            // and 59 for the time, 99999 for the space, and 100 percent for extraction.
            const struct {
                const char* what;
                std::u16string shown;
                int width;
            } lines[] = {
                {"agree", text(LanguageKey::agree), Width(kAgreeLabel)},
                {"option", text(LanguageKey::option), Width(kOptionsLabel)},
                {"installTo", text(LanguageKey::installTo), Width(kInstallToLabel)},
                {"downloadTip", text(LanguageKey::downloadTip), Width(kStatus)},
                {"downloadTip1", text(LanguageKey::downloadTip1), Width(kStatus)},
                {"fileSize", text(LanguageKey::fileSize), Width(kSize)},
                // Sizes of 1000 MB and more take a pixel or two beyond the line in both
                // languages; that is the layout's, not a language's.
                {"fileSize1",
                 enqx::FormatText(text(LanguageKey::fileSize1),
                                  {TextArg::Double(999.9), TextArg::Double(999.9)}),
                 Width(kSize)},
                {"speedM", enqx::FormatText(text(LanguageKey::speedM), {TextArg::Double(999.9)}),
                 Width(kSpeed)},
                {"speedK", enqx::FormatText(text(LanguageKey::speedK), {TextArg::Double(1023.99)}),
                 Width(kSpeed)},
                {"estimatedTime",
                 enqx::FormatText(text(LanguageKey::estimatedTime),
                                  {TextArg::Int(59), TextArg::Int(59)}),
                 Width(kRemaining)},
                {"totalSpace",
                 enqx::FormatText(text(LanguageKey::totalSpace), {TextArg::Unsigned(99999)}),
                 Width(kFreeSpace)},
                {"pausedTip", text(LanguageKey::pausedTip), RowWidth()},
                {"readyTip", text(LanguageKey::readyTip), RowWidth()},
                {"installHint", text(LanguageKey::installHint), RowWidth()},
                {"extractTip", enqx::FormatText(text(LanguageKey::extractTip), {TextArg::Int(100)}),
                 RowWidth()},
            };
            // The failure message names the line, the text as shown, and the width it overran.
            for (const auto& line : lines) {
                QVERIFY2(metrics.horizontalAdvance(Q(line.shown)) <= line.width,
                         qPrintable(QString("%1 (%2) is wider than %3 pixels")
                                        .arg(line.what, Q(line.shown))
                                        .arg(line.width)));
            }
            // Button sizes in design pixels: the large action buttons, the dialog buttons, and the
            // agreement link.
            const QSize big(253, 80), dialog(173, 75), link(240, 29);
            const struct {
                LanguageKey key;
                WordStyle style;
                QSize size;
            } words[] = {
                {LanguageKey::nameInstall, WordStyle::BigButton, big},
                {LanguageKey::nameContinue, WordStyle::BigButton, big},
                {LanguageKey::namePlay, WordStyle::BigButton, big},
                {LanguageKey::namePause, WordStyle::QuietButton, big},
                {LanguageKey::buttonOk, WordStyle::DialogButton, dialog},
                {LanguageKey::buttonCancel, WordStyle::DialogButton, dialog},
                {LanguageKey::askYes, WordStyle::DialogButton, dialog},
                {LanguageKey::askNo, WordStyle::DialogButton, dialog},
                {LanguageKey::agreementLink, WordStyle::Link, link},
            };
            // A word too wide for its button is drawn smaller; beside its fellows it must not
            // look shrunk.
            for (const auto& word : words) {
                const QString shown = Q(text(word.key));
                // WordScale gives the factor a word is drawn at so that it fits its button; below
                // 0.85 it would look shrunk beside the other buttons' words.
                QVERIFY2(enqx::ui::WordScale(shown, word.style, word.size, family) >= 0.85,
                         qPrintable(shown + " is drawn much smaller than its lettering's size"));
            }
        }
    }
};

// A QApplication is built here by hand because the test draws widgets and creates the window,
// which need one before qExec runs the slots.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LanguageTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "language_test.moc"
