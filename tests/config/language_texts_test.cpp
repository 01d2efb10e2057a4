#include "config/language_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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
    {LanguageKey::downloadTip, u"Ha descargado"},
    {LanguageKey::downloadTip1, u"Descargando..."},
    {LanguageKey::fileSize, u"Descargar: 0.00 KB/S"},
    {LanguageKey::fileSize1, u"Descargar: %.1fMB/%.1fMB"},
    {LanguageKey::installTo, u"Instalar en:"},
    {LanguageKey::option, u"Más Opción"},
    {LanguageKey::saveTo, u"Conservar en:"},
    {LanguageKey::totalSpace,
     u"Se requieren al menos 8GB de espacio libre en Disco. Espacio de disco disponible: %u GB."},
    {LanguageKey::SpaceNotEnough,
     u"La instalación de Vantora Online requiere 8GB de espacio.\\r\\nNo hay suficiente espacio "
     u"en el disco actual.\\r\\nPor favor, seleccione otro disco para instalar."},
    {LanguageKey::SpaceNotEnough1,
     u"La instalación de Vantora Online requiere 8GB de espacio.\\r\\nNo hay suficiente espacio "
     u"en el disco actual.\\r\\nporque otros programas están ocupando algo de espacio.\\r\\nPor "
     u"favor seleccione otro disco para instalar."},
    {LanguageKey::readSpaceError, u"Frascaso en leer espacio!"},
    {LanguageKey::configError, u"error de archivo de configuración!"},
    {LanguageKey::checklistError, u"error de lista de verificación"},
    {LanguageKey::networkBad,
     u"Mala conexión a la red. Quieres ir a nuestro sitio oficial para descargar el cliente? "
     u"Esperará aquí si hace clic en No."},
    {LanguageKey::quit, u"Seguro que quiere salir?"},
    {LanguageKey::quit1, u"La instalación está casi completa. Seguro que quieres salir?"},
    {LanguageKey::quit2, u"Ha descargado %d%%. Ya casi has llegado! Seguro que quiere salir?"},
    {LanguageKey::downPath, u"Vantora Online\\"},
    {LanguageKey::askYes, u"Sí"},
    {LanguageKey::askNo, u"No"},
    {LanguageKey::pausedTip, u"En pausa: pulse Continuar para seguir descargando"},
    {LanguageKey::extractTip, u"Descomprimiendo archivos del juego... %d%%"},
    {LanguageKey::readyTip, u"Instalación completa: ¡listo para jugar!"},
    {LanguageKey::installHint, u"Marque «He leído y aceptado» para poder instalar"},
    {LanguageKey::nameInstall, u"Instalar"},
    {LanguageKey::namePause, u"Pausa"},
    {LanguageKey::nameContinue, u"Continuar"},
    {LanguageKey::namePlay, u"Jugar"},
    {LanguageKey::nameLicence, u"Contrato de licencia"},
    {LanguageKey::nameLicenceOk, u"Cerrar el contrato de licencia"},
    {LanguageKey::nameTray, u"Enviar a la bandeja del sistema"},
    {LanguageKey::nameMinimise, u"Minimizar"},
    {LanguageKey::nameOptions, u"Mostrar más opciones"},
    {LanguageKey::nameCloseOptions, u"Ocultar más opciones"},
    {LanguageKey::nameBrowse, u"Elegir la carpeta de instalación"},
    {LanguageKey::nameDownloadBar, u"Progreso de la descarga"},
    {LanguageKey::nameExtractionBar, u"Progreso de la descompresión"},
};

// A language document with every key; `texts` replaces the text of some keys, `omit` drops one.
std::string Document(const std::map<std::string, std::string>& texts = {},
                     const std::string& omit = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n";
    for (const LanguageKeyInfo& info : LanguageKeys()) {
        if (info.name == omit)
            continue;
        const auto it = texts.find(info.name);
        xml += "<" + std::string(info.name) + ">" + (it != texts.end() ? it->second : "x") + "</" +
               info.name + ">\n";
    }
    return xml + "</root>\n";
}

// Element names are case-sensitive: "Quit2" is not "quit2".
std::string WithQuit2Renamed() {
    std::string doc = Document();
    const size_t open = doc.find("<quit2>");
    doc.replace(open, 7, "<Quit2>");
    const size_t close = doc.find("</quit2>");
    doc.replace(close, 8, "</Quit2>");
    return doc;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class LanguageTextsTest : public ::testing::Test {
  protected:
    std::string folder() const { return dir.path() + "/"; }
    TempDir dir;
    LanguageTextTable texts;
};

TEST_F(LanguageTextsTest, BuiltInFileLoadsEveryTextAndLeavesNothingBehind) {
    ASSERT_TRUE(LoadLanguageTexts(folder(), texts));
    ASSERT_EQ(kBuiltInTexts.size(), kLanguageKeyCount);
    for (const auto& [key, text] : kBuiltInTexts)
        EXPECT_EQ(texts.Text(key), text) << LanguageKeys()[static_cast<size_t>(key)].name;
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

TEST_F(LanguageTextsTest, BuiltInFileKeepsItsExactLayout) {
    const std::string file(LoadResource("DAT", 173).value());
    ASSERT_EQ(file.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
    for (size_t i = file.find('\n'); i != std::string::npos; i = file.find('\n', i + 1))
        ASSERT_EQ(file[i - 1], '\r') << "bare line feed at byte " << i;
    EXPECT_NE(file.find("\r\n\r\n\t<"), std::string::npos);  // blank lines between groups
    EXPECT_NE(file.find("para instalar.\r\n\t</SpaceNotEnough>"), std::string::npos);
    EXPECT_NE(file.find("quiere salir? </quit2>"), std::string::npos);
    EXPECT_NE(file.find("<downPath>Vantora Online\\</downPath>"), std::string::npos);
    EXPECT_NE(file.find("espacio.\\r\\nNo hay"), std::string::npos);
}

TEST_F(LanguageTextsTest, TextsAreCondensedDecodedAndCutToTheirSlots) {
    const std::string doc = Document({
        {"agree", "  a \t\r\n  b  &amp; c\n"},
        {"quit", ""},
        {"quit1", std::string(300, 'q')},
        {"networkBad", std::string(1100, 'n')},
    });
    ASSERT_TRUE(LoadLanguageTextsFromData(folder(), doc, texts));
    EXPECT_EQ(texts.Text(LanguageKey::agree), u"a b & c");
    EXPECT_EQ(texts.Text(LanguageKey::quit), u"");
    EXPECT_EQ(texts.Text(LanguageKey::quit1), std::u16string(259, u'q'));
    EXPECT_EQ(texts.Text(LanguageKey::networkBad), std::u16string(1023, u'n'));
}

TEST_F(LanguageTextsTest, UnusableFilesFailAndLeaveTheTableAndFolderAsTheyWere) {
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
        EXPECT_EQ(texts.Text(LanguageKey::quit2), kBuiltInTexts.at(LanguageKey::quit2)) << c.what;
        EXPECT_TRUE(FolderEntries(dir.path()).empty()) << c.what;
    }
}

TEST_F(LanguageTextsTest, FolderWhereNothingCanBeCreatedFailsWithoutChangingTheTable) {
    WriteFile(dir / "plain", "a file, not a folder");
    EXPECT_FALSE(LoadLanguageTexts(dir / "plain/sub/", texts));
    EXPECT_FALSE(LoadLanguageTexts("", texts));
    EXPECT_EQ(texts.Text(LanguageKey::agree), u"");
}

TEST_F(LanguageTextsTest, TemporaryFileIsNamedByTheProcessId) {
    // A folder in the way of this process's temporary name makes the load fail; a file named
    // for another process is not touched.
    const std::string own = "langFile" + std::to_string(CurrentProcessId()) + ".ini";
    const std::string other = "langFile" + std::to_string(CurrentProcessId() + 1) + ".ini";
    WriteFile(dir / other, "another instance");
    std::filesystem::create_directory(dir / own);
    EXPECT_FALSE(LoadLanguageTexts(folder(), texts));
    std::filesystem::remove(dir / own);
    EXPECT_TRUE(LoadLanguageTexts(folder(), texts));
    EXPECT_EQ(test::ReadFile(dir / other), "another instance");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{other});
}

}  // namespace
}  // namespace enqx
