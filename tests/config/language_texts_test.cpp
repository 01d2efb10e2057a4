/*
 * Tests how language texts are loaded into a LanguageTextTable keyed by LanguageKey.
 * LoadLanguageTexts takes a built-in resource and LoadLanguageTextsFromData takes given bytes.
 * Both pass through a temporary file named by the process id in the given folder, which must be
 * gone afterwards whether the load succeeds or fails. kBuiltInTexts holds the expected texts of
 * the two-argument load. Document and WithQuit2Renamed build synthetic files from LanguageKeys(),
 * which lists each key's element name and slot capacity. A failed load must leave both the table
 * and the folder unchanged. The last test checks how the locale variables choose the language.
 */
#include "config/language_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "platform/files.h"
#include "platform/resources.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::TempDir;
using test::WriteFile;

// The built-in texts as the loader must deliver them (white space condensed, trailing blank of
// quit2 gone, backslash-r/backslash-n kept as plain characters).
const std::map<LanguageKey, std::u16string> kBuiltInTexts = {
    {LanguageKey::agree, u"He leído y aceptado"},
    {LanguageKey::speedM, u"Velocidad: %.1f MB/S"},
    {LanguageKey::speedK, u"Velocidad: %.2f KB/S"},
    {LanguageKey::estimatedTime, u"Hora prevista: 00:%.2d:%.2d"},
    {LanguageKey::downloadTime, u"Velocidad: %.2f KB/S"},
    {LanguageKey::downloadTip, u"Descargado"},
    {LanguageKey::downloadTip1, u"Descargando..."},
    {LanguageKey::fileSize, u"Velocidad: 0.00 KB/S"},
    {LanguageKey::fileSize1, u"Descargar: %.1fMB/%.1fMB"},
    {LanguageKey::installTo, u"Instalar en:"},
    {LanguageKey::option, u"Más opciones"},
    {LanguageKey::saveTo, u"Conservar en:"},
    {LanguageKey::totalSpace,
     u"Se requieren al menos 8GB de espacio libre en el disco. Espacio disponible: %u GB."},
    {LanguageKey::SpaceNotEnough,
     u"La instalación de Vantora Online requiere 8GB de espacio.\\r\\nNo hay suficiente espacio "
     u"en el disco actual.\\r\\nElige otro disco para instalar."},
    {LanguageKey::SpaceNotEnough1,
     u"La instalación de Vantora Online requiere 8GB de espacio.\\r\\nNo hay suficiente espacio "
     u"en el disco actual\\r\\nporque otros programas están ocupando algo de espacio.\\r\\nElige "
     u"otro disco para instalar."},
    {LanguageKey::readSpaceError, u"¡No se pudo leer el espacio libre!"},
    {LanguageKey::configError, u"¡Error en el archivo de configuración!"},
    {LanguageKey::checklistError, u"Error en la lista de verificación"},
    {LanguageKey::networkBad,
     u"Mala conexión a la red. ¿Quieres ir a nuestro sitio oficial para descargar el cliente? "
     u"Pulsa Cancelar para esperar aquí."},
    {LanguageKey::quit, u"¿Seguro que quieres salir?"},
    {LanguageKey::quit1, u"La instalación está casi completa. ¿Seguro que quieres salir?"},
    {LanguageKey::quit2, u"Has descargado el %d%%. ¿Seguro que quieres salir?"},
    {LanguageKey::downPath, u"Vantora Online\\"},
    {LanguageKey::askYes, u"Sí"},
    {LanguageKey::askNo, u"No"},
    {LanguageKey::nameInstall, u"Instalar"},
    {LanguageKey::namePause, u"Pausa"},
    {LanguageKey::nameContinue, u"Continuar"},
    {LanguageKey::namePlay, u"Jugar"},
    {LanguageKey::windowTitle, u"Instalador de Vantora Online"},
    {LanguageKey::buttonOk, u"Aceptar"},
    {LanguageKey::buttonCancel, u"Cancelar"},
    {LanguageKey::agreementLink, u"el Acuerdo de Licencia"},
    {LanguageKey::chooseFolder, u"Elige la carpeta de instalación"},
    {LanguageKey::pausedTip, u"En pausa: pulsa Continuar para seguir descargando"},
    {LanguageKey::extractTip, u"Descomprimiendo archivos del juego... %d%%"},
    {LanguageKey::readyTip, u"Instalación completa: ¡listo para jugar!"},
    {LanguageKey::installHint, u"Marca «He leído y aceptado» para poder instalar"},
    {LanguageKey::nameLicence, u"Acuerdo de licencia"},
    {LanguageKey::nameLicenceOk, u"Cerrar el acuerdo de licencia"},
    {LanguageKey::nameTray, u"Enviar a la bandeja del sistema"},
    {LanguageKey::nameMinimise, u"Minimizar"},
    {LanguageKey::nameOptions, u"Mostrar más opciones"},
    {LanguageKey::nameCloseOptions, u"Ocultar más opciones"},
    {LanguageKey::nameBrowse, u"Elegir la carpeta de instalación"},
    {LanguageKey::nameDownloadBar, u"Progreso de la descarga"},
    {LanguageKey::nameExtractionBar, u"Progreso de la descompresión"},
    {LanguageKey::folderNotUsable,
     u"«%s» no es una carpeta donde se pueda instalar el juego: elige una ruta completa."},
    {LanguageKey::folderCannotCreate,
     u"No se puede crear la carpeta de instalación %s. Elige otra carpeta."},
    {LanguageKey::folderNotWritable,
     u"No se puede escribir en la carpeta de instalación %s. Elige otra carpeta."},
    {LanguageKey::folderShared,
     u"Otros usuarios pueden modificar la carpeta de instalación %s (todos pueden escribir en ella "
     u"y no tiene el bit sticky); elige una carpeta propia."},
    {LanguageKey::folderPathTooLong,
     u"La carpeta de instalación %s es demasiado profunda: las rutas de los archivos del juego "
     u"serían demasiado largas. Elige una ruta más corta."},
    {LanguageKey::folderInUse,
     u"Otra instalación se está realizando en la carpeta %s; espera a que termine o elige otra "
     u"carpeta."},
    {LanguageKey::unpackNoRoom,
     u"El juego no se puede descomprimir en %s: el disco está lleno. Libera espacio y pulsa "
     u"Continuar."},
    {LanguageKey::unpackNotWritable,
     u"El juego no se puede descomprimir en %s: no se puede escribir en la carpeta. Permite la "
     u"escritura y pulsa Continuar."},
    {LanguageKey::gamePreparing, u"Preparando el primer inicio del juego: puede tardar un minuto…"},
    {LanguageKey::gameStarting, u"Iniciando el juego…"},
    {LanguageKey::gameNoRunner,
     u"Vantora Online es un juego de Windows: para jugar en Linux, instala Wine (por ejemplo con "
     u"“sudo apt install wine”) y vuelve a pulsar Jugar. Para usar otra versión de Wine o Proton, "
     u"escribe su ruta como runner= en la sección [game] de %s."},
    {LanguageKey::gameRunnerUnusable,
     u"El ejecutor elegido en tu configuración, %s, no es una versión de Wine o Proton que se "
     u"pueda iniciar. Corrige la línea runner= de la sección [game] de tu configuración (o bórrala "
     u"para usar Wine) y vuelve a pulsar Jugar."},
    {LanguageKey::gamePrefixFailed,
     u"No se pudieron preparar las carpetas de Windows del juego con %s. Comprueba que Wine "
     u"funciona (por ejemplo con “wine --version”) y vuelve a pulsar Jugar."},
    {LanguageKey::gameStartFailed,
     u"No se pudo iniciar el juego: %s se detuvo enseguida. Comprueba que Wine funciona (por "
     u"ejemplo con “wine --version”) y vuelve a pulsar Jugar."},
    {LanguageKey::gameMissing,
     u"Falta el lanzador del juego en %s: la instalación está dañada. Vuelve a instalar el juego."},
    {LanguageKey::shortcutComment, u"Jugar a Vantora Online"},
    {LanguageKey::noMirrorAnswered,
     u"Ningún servidor de descarga respondió. Comprueba tu conexión y pulsa Instalar para volver "
     u"a intentarlo."},
    {LanguageKey::waitingForMirror, u"Esperando a un servidor de descarga: nuevo intento en %d s."},
    {LanguageKey::estimatedTimeUnknown, u"Hora prevista: --:--"},
    {LanguageKey::folderOtherOwner,
     u"La carpeta de instalación %s pertenece a otro usuario, que podría cambiar los archivos del "
     u"juego. Elige una carpeta tuya."},
    {LanguageKey::unpackItemBlocked,
     u"El juego no se puede descomprimir en %s: «%s» ocupa el sitio de una carpeta o un archivo "
     u"del juego. Muévelo o bórralo y pulsa Continuar."},
    {LanguageKey::releaseNotSigned,
     u"Ningún servidor de descarga ofrece una versión firmada del juego, así que no se instala "
     u"nada. Vuelve a pulsar Instalar más tarde."},
    {LanguageKey::releaseNotListed,
     u"Ningún servidor de descarga ofrece la lista de archivos de esta versión. Vuelve a pulsar "
     u"Instalar más tarde."},
    {LanguageKey::releaseOlder,
     u"Los servidores de descarga solo ofrecen una versión del juego anterior a la que ya está "
     u"instalada en esta carpeta, así que no se instala nada. Vuelve a pulsar Instalar más tarde."},
    {LanguageKey::releaseNeedsSpace,
     u"Faltan %.1f GB en el disco de instalación para terminar: esta versión del juego ocupa "
     u"%.1f GB descomprimida y solo quedan %.1f GB libres. Libera espacio o elige otra carpeta y "
     u"pulsa Continuar."},
};

// A language document with every key; `texts` replaces the text of some keys, `omit` drops one.
std::string Document(const std::map<std::string, std::string>& texts = {},
                     const std::string& omit = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n";
    // Elements follow LanguageKeys() order, and each key that is not overridden gets the text "x",
    // so the default document is complete and valid.
    for (const LanguageKeyInfo& info : LanguageKeys()) {
        if (info.name == omit)
            continue;
        const auto it = texts.find(info.name);
        // Override texts are inserted raw, not escaped, so a test can put markup ("<b>x</b>") or
        // entities ("&amp;") into an element.
        xml += "<" + std::string(info.name) + ">" + (it != texts.end() ? it->second : "x") + "</" +
               info.name + ">\n";
    }
    return xml + "</root>\n";
}

// Element names are case-sensitive: "Quit2" is not "quit2".
std::string WithQuit2Renamed() {
    std::string doc = Document();
    const size_t open = doc.find("<quit2>");
    // 7 and 8 are the lengths of "<quit2>" and "</quit2>". Only the first match is replaced, and
    // Document writes each element once.
    doc.replace(open, 7, "<Quit2>");
    const size_t close = doc.find("</quit2>");
    doc.replace(close, 8, "</Quit2>");
    return doc;
}

// Lists names only, one level deep, in directory_iterator order. Callers use it for emptiness
// checks and for a one-name comparison.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Each test gets its own empty TempDir. The table starts unloaded, and its texts then read as
// empty, which the unwritable-folder test relies on.
class LanguageTextsTest : public ::testing::Test {
  protected:
    std::string folder() const { return dir.path() + "/"; }
    TempDir dir;
    LanguageTextTable texts;
};

TEST_F(LanguageTextsTest, BuiltInFileLoadsEveryTextAndLeavesNothingBehind) {
    // The two-argument load gives the texts listed in kBuiltInTexts.
    ASSERT_TRUE(LoadLanguageTexts(folder(), texts));
    // Map keys are unique, so equal sizes mean kBuiltInTexts covers every key exactly once.
    ASSERT_EQ(kBuiltInTexts.size(), kLanguageKeyCount);
    for (const auto& [key, text] : kBuiltInTexts)
        EXPECT_EQ(texts.Text(key), text) << LanguageKeys()[static_cast<size_t>(key)].name;
    // The temporary copy of the resource must be removed after a successful load.
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

TEST_F(LanguageTextsTest, BuiltInFilesKeepTheirExactLayout) {
    for (const Language language : {Language::Spanish, Language::English}) {
        // value() throws if the resource is missing, which fails the test instead of reading an
        // empty file.
        const std::string file(LoadResource("DAT", LanguageResourceId(language)).value());
        // The file must start with the UTF-8 byte order mark and then the XML declaration.
        ASSERT_EQ(file.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
        // Every line feed must follow a carriage return. The file starts with the byte order mark,
        // so the first '\n' is never at byte 0 and i - 1 is in range.
        for (size_t i = file.find('\n'); i != std::string::npos; i = file.find('\n', i + 1))
            ASSERT_EQ(file[i - 1], '\r') << "bare line feed at byte " << i;
        EXPECT_NE(file.find("\r\n\r\n\t<"), std::string::npos);  // blank lines between groups
        EXPECT_NE(file.find(".\r\n\t</SpaceNotEnough>"), std::string::npos);
    }
    const std::string file(LoadResource("DAT", 173).value());
    // The raw file keeps a line break and a tab before the closing tag, while kBuiltInTexts ends
    // SpaceNotEnough at "para instalar.", so the loader trims that white space.
    EXPECT_NE(file.find("para instalar.\r\n\t</SpaceNotEnough>"), std::string::npos);
    EXPECT_NE(file.find("quieres salir?</quit2>"), std::string::npos);
    EXPECT_NE(file.find("<downPath>Vantora Online\\</downPath>"), std::string::npos);
    // In the file this is a literal backslash followed by r and n, which the loader keeps as plain
    // characters, as kBuiltInTexts shows.
    EXPECT_NE(file.find("espacio.\\r\\nNo hay"), std::string::npos);
}

TEST_F(LanguageTextsTest, TextsAreCondensedDecodedAndCutToTheirSlots) {
    // "  a \t\r\n  b  &amp; c\n" loads as "a b & c": the outer white space is dropped, each inner
    // run becomes one space, and the entity is decoded.
    const std::string doc = Document({
        {"agree", "  a \t\r\n  b  &amp; c\n"},
        {"quit", ""},
        {"quit1", std::string(300, 'q')},
        {"networkBad", std::string(1100, 'n')},
    });
    ASSERT_TRUE(LoadLanguageTextsFromData(folder(), doc, texts));
    EXPECT_EQ(texts.Text(LanguageKey::agree), u"a b & c");
    EXPECT_EQ(texts.Text(LanguageKey::quit), u"");
    // Over-long texts are cut, not refused: 300 'q' give 259 units and 1100 'n' give 1023.
    EXPECT_EQ(texts.Text(LanguageKey::quit1), std::u16string(259, u'q'));
    EXPECT_EQ(texts.Text(LanguageKey::networkBad), std::u16string(1023, u'n'));
}

TEST_F(LanguageTextsTest, UnusableFilesFailAndLeaveTheTableAndFolderAsTheyWere) {
    // A good table is loaded first, so each failing case can be checked for leaving it unchanged.
    ASSERT_TRUE(LoadLanguageTexts(folder(), texts));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty data", ""},
        {"not XML", "this is not xml"},
        {"unclosed element", "<root><agree>x</root>"},
        {"no root element", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n"},
        {"missing key", Document({}, "downPath")},
        {"key with other case", WithQuit2Renamed()},
        {"nested element as first child", Document({{"quit", "<b>x</b>"}})},
        {"data cut by a zero byte", std::string("<root>\0", 7) + Document()},
        {"larger than the load buffer", Document({{"quit", std::string(10240, 'x')}})},
        // The XML reader steps over whole UTF-8 sequences: bytes that are not UTF-8 never reach it.
        {"ends inside a character", Document() + "\xE2\x82"},
        {"cut character inside a text", Document({{"quit", "a\xF0\x9F"}})},
        {"byte that starts no character", Document({{"quit", "\xFF"}})},
        {"cut inside a character in an element", "<root><option>M\xC3\xA1s Opsi\xC3"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(LoadLanguageTextsFromData(folder(), c.bytes, texts)) << c.what;
        // quit2 serves as a sample key that still holds its built-in text after each failure.
        EXPECT_EQ(texts.Text(LanguageKey::quit2), kBuiltInTexts.at(LanguageKey::quit2)) << c.what;
        // No temporary file may be left behind after a failure either.
        EXPECT_TRUE(FolderEntries(dir.path()).empty()) << c.what;
    }
}

TEST_F(LanguageTextsTest, FolderWhereNothingCanBeCreatedFailsWithoutChangingTheTable) {
    WriteFile(dir / "plain", "a file, not a folder");
    // A regular file stands where the "plain" folder must be, so nothing can be created under it.
    // The table was never loaded, so agree stays empty after both failures.
    EXPECT_FALSE(LoadLanguageTexts(dir / "plain/sub/", texts));
    EXPECT_FALSE(LoadLanguageTexts("", texts));
    EXPECT_EQ(texts.Text(LanguageKey::agree), u"");
}

TEST_F(LanguageTextsTest, TemporaryFileIsNamedByTheProcessId) {
    // A folder in the way of this process's temporary name makes the load fail; a file named
    // for another process is not touched.
    const std::string own = "langFile" + std::to_string(CurrentProcessId()) + ".ini";
    // The id plus one stands for another running instance, whose temporary file must survive the
    // load.
    const std::string other = "langFile" + std::to_string(CurrentProcessId() + 1) + ".ini";
    WriteFile(dir / other, "another instance");
    // A folder holding this process's temporary name stops the file from being written.
    std::filesystem::create_directory(dir / own);
    EXPECT_FALSE(LoadLanguageTexts(folder(), texts));
    std::filesystem::remove(dir / own);
    EXPECT_TRUE(LoadLanguageTexts(folder(), texts));
    EXPECT_EQ(test::ReadFile(dir / other), "another instance");
    // Only the other instance's file remains, so this process's temporary file was removed after
    // the successful load.
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{other});
}

// The element names of a language file, in file order (the root excluded).
std::vector<std::string> ElementNames(const std::string& file) {
    std::vector<std::string> names;
    // Only opening tags of bare alphanumeric names match, so closing tags, the XML declaration and
    // attributes are left out.
    static const std::regex open("<([A-Za-z0-9]+)>");
    for (auto it = std::sregex_iterator(file.begin(), file.end(), open);
         it != std::sregex_iterator(); ++it) {
        if ((*it)[1] != "root")
            names.push_back((*it)[1]);
    }
    return names;
}

// The printf conversions of a text in order, as the formatter matches them to its arguments.
std::vector<std::string> Conversions(const std::u16string& text) {
    const std::string narrow(text.begin(), text.end());  // conversions are ASCII
    // Matches flags, width, precision, an l or ll length and a conversion letter, with "%%" as its
    // own match. "Has descargado el %d%%." gives {"%d", "%%"}, and "00:%.2d:%.2d" gives {"%.2d",
    // "%.2d"}.
    static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?(ll|l)?[diuxXfFeEgGs%]");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(narrow.begin(), narrow.end(), conversion);
         it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

// Both languages have every key once and nothing else, each text fits its slot uncut and takes
// the arguments its callers give (the same conversions as the Spanish one), and the default
// install folder is the same whatever the language, so that a run in another language finds an
// earlier one's download.
TEST_F(LanguageTextsTest, BothLanguagesHaveTheSameKeysAndEveryTextFitsItsSlot) {
    std::vector<std::string> keys;
    for (const LanguageKeyInfo& info : LanguageKeys())
        keys.push_back(info.name);
    LanguageTextTable spanish;
    LanguageTextTable english;
    ASSERT_TRUE(LoadLanguageTexts(folder(), spanish, Language::Spanish));
    ASSERT_TRUE(LoadLanguageTexts(folder(), english, Language::English));
    for (const Language language : {Language::Spanish, Language::English}) {
        const std::string file(LoadResource("DAT", LanguageResourceId(language)).value());
        // Equal to the LanguageKeys() list, so each file has every key once, in the same order,
        // and no extra element.
        EXPECT_EQ(ElementNames(file), keys);
        EXPECT_LT(file.size(), 10240u);  // the loader's buffer
    }
    for (const LanguageKeyInfo& info : LanguageKeys()) {
        SCOPED_TRACE(info.name);
        const std::u16string es = spanish.Text(info.key);
        const std::u16string en = english.Text(info.key);
        EXPECT_FALSE(es.empty());
        EXPECT_FALSE(en.empty());
        // The strict bound fails for a text cut to capacity minus one, such as the 259-unit quit1
        // above, so a text that only fits by being cut is caught.
        EXPECT_LT(es.size() + 1, info.capacity);
        EXPECT_LT(en.size() + 1, info.capacity);
        // The conversions must match in order as well as in count, since the formatter pairs them
        // with its arguments by position.
        EXPECT_EQ(Conversions(en), Conversions(es));
    }
    // The two loads must really give different texts, not the same file twice.
    EXPECT_NE(english.Text(LanguageKey::nameInstall), spanish.Text(LanguageKey::nameInstall));
    EXPECT_EQ(english.Text(LanguageKey::downPath), spanish.Text(LanguageKey::downPath));
}

// Each locale is given as LC_ALL, LC_MESSAGES, LANG. Spanish is the fallback. English needs the
// language part to be "en" in any case, followed by the end, '_', '.' or '@'; "eng" does not
// qualify. The first variable that is not empty decides, even when its value ("C") names no
// language of ours.
TEST(LanguageChoice, TheLocaleChoosesTheLanguage) {
    const struct {
        LocaleVariables locale;
        Language expected;
    } cases[] = {
        {{"", "", ""}, Language::Spanish},
        {{"", "", "es_ES.UTF-8"}, Language::Spanish},
        {{"", "", "en_US.UTF-8"}, Language::English},
        {{"", "", "en"}, Language::English},
        {{"", "", "en@shaw"}, Language::English},
        {{"", "", "EN_gb"}, Language::English},
        {{"", "", "C.UTF-8"}, Language::Spanish},
        {{"", "", "POSIX"}, Language::Spanish},
        {{"", "", "de_DE.UTF-8"}, Language::Spanish},
        {{"", "", "eng"}, Language::Spanish},  // no language of ours starts so
        // LC_ALL decides over LC_MESSAGES, which decides over LANG; an empty one decides nothing.
        {{"es_MX.UTF-8", "en_US.UTF-8", "en_US.UTF-8"}, Language::Spanish},
        {{"en_GB.UTF-8", "", "es_ES.UTF-8"}, Language::English},
        {{"", "en_US.UTF-8", "es_ES.UTF-8"}, Language::English},
        {{"", "C", "en_US.UTF-8"}, Language::Spanish},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageOfLocale(c.locale), c.expected)
            << c.locale.lcAll << " / " << c.locale.lcMessages << " / " << c.locale.lang;
    }
}

}  // namespace
}  // namespace enqx
