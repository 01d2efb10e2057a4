/*
 * Checks FormatText, which fills printf-style conversions in a UTF-16 text from a list of typed
 * TextArg values. When the conversions and the arguments do not match one to one in kind and
 * count, it returns the text untouched. The first test fixes the output of the accepted flags,
 * widths, precisions and length prefixes. The second lists forms that must fall back to the
 * unchanged text. The third loads the language table into an empty temporary folder and formats
 * some of its entries as the window shows them.
 */
#include "config/text_format.h"

#include <gtest/gtest.h>

#include "config/language_texts.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

TEST(FormatText, FillsMatchingConversions) {
    const struct {
        std::u16string text;
        std::initializer_list<TextArg> args;
        // In the mixed case, "%-4d" left-justifies 7 in four places as "7   ", "+" forces the sign
        // on 3, and "%05.1f" turns 2.25 into "2.2" padded with zeros to "002.2". "%x" gives ff for
        // 255, and the l and ll prefixes are taken on integers.
        std::u16string expected;
    } cases[] = {
        {u"Velocidad: %.1f MB/S", {TextArg::Double(1.5)}, u"Velocidad: 1.5 MB/S"},
        {u"Velocidad: %.2f KB/S", {TextArg::Double(812.456)}, u"Velocidad: 812.46 KB/S"},
        {u"Hora prevista: 00:%.2d:%.2d",
         {TextArg::Int(5), TextArg::Int(7)},
         u"Hora prevista: 00:05:07"},
        {u"Ha descargado %d%%. Ya casi", {TextArg::Int(42)}, u"Ha descargado 42%. Ya casi"},
        {u"disponible: %u GB.", {TextArg::Unsigned(4000000000u)}, u"disponible: 4000000000 GB."},
        {u"Descargar: %.1fMB/%.1fMB",
         {TextArg::Double(12.34), TextArg::Double(2048)},
         u"Descargar: 12.3MB/2048.0MB"},
        {u"%s-%d",
         {TextArg::Text(u"Frascaso en leer espacio!"), TextArg::Int(-5)},
         u"Frascaso en leer espacio!--5"},
        {u"[%-4d|%+ld|%05.1f|%x|%lli]",
         {TextArg::Int(7), TextArg::Int(3), TextArg::Double(2.25), TextArg::Unsigned(255),
          TextArg::Int(-1)},
         u"[7   |+3|002.2|ff|-1]"},
        {u"Más Opción 100%%", {}, u"Más Opción 100%"},
        {u"", {}, u""},
    };
    // EXPECT rather than ASSERT keeps one wrong case from hiding the rest; the empty text with no
    // arguments must give an empty result.
    for (const auto& c : cases)
        EXPECT_EQ(FormatText(c.text, c.args), c.expected);
}

// Every case here must come back exactly as written, never partly filled. In "100%% done" the
// escaped percent is no conversion, so its one argument is a count mismatch.
TEST(FormatText, ShowsTheTextUnchangedWhenConversionsDoNotMatchTheArguments) {
    const struct {
        std::u16string text;
        std::initializer_list<TextArg> args;
    } cases[] = {
        {u"%s", {TextArg::Double(1.5)}},                       // text conversion, number given
        {u"%n", {TextArg::Int(1)}},                            // writes memory in printf
        {u"%.1f %.1f", {TextArg::Double(1.5)}},                // too few arguments
        {u"%.1f", {TextArg::Double(1.5), TextArg::Int(1)}},    // too many arguments
        {u"100%% done", {TextArg::Int(1)}},                    // no conversion at all
        {u"%.1f", {TextArg::Int(1)}},                          // integer for a double
        {u"%d", {TextArg::Double(1)}},                         // double for an integer
        {u"%u GB", {TextArg::Int(8)}},                         // signed for unsigned
        {u"%d%%", {TextArg::Unsigned(42)}},                    // unsigned for signed
        {u"%*d", {TextArg::Int(5), TextArg::Int(1)}},          // width from an argument
        {u"%100d", {TextArg::Int(1)}},                         // width too large
        {u"%.100f", {TextArg::Double(1)}},                     // precision too large
        {u"%hd", {TextArg::Int(1)}},                           // unsupported length
        {u"%llf", {TextArg::Double(1)}},                       // "ll" on a double
        {u"%5s", {TextArg::Text(u"x")}},                       // width on text
        {u"%c %p", {TextArg::Int(65), TextArg::Unsigned(0)}},  // other conversions
        {u"50%", {}},                                          // lone percent sign
        {u"50%", {TextArg::Int(1)}},
    };
    // The comparison is against the input itself, so a kept "%%" pair stays doubled; any partial
    // substitution or collapsed "%%" shows as a failure.
    for (const auto& c : cases)
        EXPECT_EQ(FormatText(c.text, c.args), c.text);
}

TEST(FormatText, BuiltInTextsFormatAsTheWindowShowsThem) {
    test::TempDir dir;
    LanguageTextTable texts;
    // The folder is passed with a trailing separator and starts empty.
    ASSERT_TRUE(LoadLanguageTexts(dir.path() + "/", texts));
    // The result shows 42 followed by a single percent sign, so the escaped percent in the stored
    // text is collapsed once the integer conversion is filled.
    EXPECT_EQ(FormatText(texts.Text(LanguageKey::quit2), {TextArg::Int(42)}),
              u"Has descargado el 42%. ¿Seguro que quieres salir?");
    EXPECT_EQ(FormatText(texts.Text(LanguageKey::speedM), {TextArg::Double(1.5)}),
              u"Velocidad: 1.5 MB/S");
    EXPECT_EQ(
        FormatText(texts.Text(LanguageKey::estimatedTime), {TextArg::Int(5), TextArg::Int(7)}),
        u"Hora prevista: 00:05:07");
    // totalSpace takes an unsigned argument; a signed TextArg there would leave the text
    // unchanged, as the "%u GB" case of the second test requires.
    EXPECT_EQ(
        FormatText(texts.Text(LanguageKey::totalSpace), {TextArg::Unsigned(37)}),
        u"Se requieren al menos 8GB de espacio libre en el disco. Espacio disponible: 37 GB.");
    // Texts without conversions come out as they are, backslash-r/backslash-n included.
    const std::u16string space = texts.Text(LanguageKey::SpaceNotEnough);
    // With no conversions and no arguments the counts match at zero, so the text must equal
    // itself.
    EXPECT_EQ(FormatText(space, {}), space);
    EXPECT_NE(space.find(u"espacio.\\r\\nNo hay"), std::u16string::npos);
}

}  // namespace
}  // namespace enqx
