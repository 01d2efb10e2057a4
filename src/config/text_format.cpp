/*
 * Fills printf-style conversions of a UTF-16 text with typed arguments without ever passing the
 * text itself to printf. FormatText walks the text, ParseConversion turns each directive into a
 * narrow format built here, and AppendArgument hands that format and the matching argument to
 * AppendNumber, which runs snprintf under the C locale. Arguments are consumed in order and their
 * kinds are checked one by one. An unknown directive, a kind mismatch, or a missing or surplus
 * argument makes FormatText return the input untouched.
 */
#include "config/text_format.h"

#include <locale.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace enqx {
namespace {

// Caps width and precision at two digits each, so a directive such as "%999d" is refused and the
// text comes back unchanged.
constexpr size_t kMaxFieldDigits = 2;

// One parsed conversion, as the narrow printf format that formats it.
struct Conversion {
    TextArg::Kind kind;
    std::string format;  // for numbers, with the length modifier that fits the argument's type
};

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Appends up to kMaxFieldDigits digits at text[i] to `out`; false when there are more.
bool TakeDigits(std::u16string_view text, size_t& i, std::string& out) {
    size_t n = 0;
    while (i < text.size() && IsDigit(text[i])) {
        if (++n > kMaxFieldDigits)
            return false;
        out += static_cast<char>(text[i++]);
    }
    return true;
}

// Parses the conversion that starts after the "%" at text[i]; advances i past it.
std::optional<Conversion> ParseConversion(std::u16string_view text, size_t& i) {
    // Length modifiers are counted but never copied into directive; the case below adds "ll" for
    // integers to suit the long long or unsigned long long that AppendArgument passes. Example:
    // "%-5.2lf" gives directive "%-5.2", one l, and the format "%-5.2f".
    std::string directive = "%";
    while (i < text.size() &&
           std::u16string_view(u"-+ #0").find(text[i]) != std::u16string_view::npos)
        directive += static_cast<char>(text[i++]);
    if (!TakeDigits(text, i, directive))
        return std::nullopt;
    if (i < text.size() && text[i] == u'.') {
        directive += '.';
        ++i;
        if (!TakeDigits(text, i, directive))
            return std::nullopt;
    }
    int longs = 0;
    // Stops after two l's, so in "%lllf" the third l is taken as the conversion character and
    // falls to default.
    while (i < text.size() && text[i] == u'l' && longs < 2) {
        ++longs;
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    const char16_t c = text[i++];
    // A text conversion is accepted only bare: "%5s" or "%ls" makes plain false and is refused.
    const bool plain = directive == "%" && longs == 0;
    switch (c) {
        case u'd':
        case u'i':
            return Conversion{TextArg::Kind::Int, directive + "ll" + static_cast<char>(c)};
        case u'u':
        case u'x':
        case u'X':
            return Conversion{TextArg::Kind::Unsigned, directive + "ll" + static_cast<char>(c)};
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
            if (longs > 1)
                return std::nullopt;
            return Conversion{TextArg::Kind::Double, directive + static_cast<char>(c)};
        case u's':
            if (!plain)
                return std::nullopt;
            // The format is carried but not used, since AppendArgument appends the UTF-16 text
            // directly.
            return Conversion{TextArg::Kind::Text, "%s"};
        default:
            return std::nullopt;
    }
}

// The C locale, so that numbers never take the process's decimal separator.
locale_t CLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

template <class T>
void AppendNumber(std::u16string& out, const std::string& format, T value) {
    // uselocale changes only the calling thread's locale, so other threads keep theirs, and the
    // previous one is restored before returning.
    const locale_t previous = ::uselocale(CLocale());
    // The first call only measures; a size of zero or a negative error leaves out unchanged.
    const int size = std::snprintf(nullptr, 0, format.c_str(), value);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) + 1 : 1);
    if (size > 0)
        std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
    ::uselocale(previous);
    // Each narrow byte becomes one UTF-16 unit.
    for (int k = 0; k < size; ++k)
        out += static_cast<char16_t>(static_cast<unsigned char>(buffer[static_cast<size_t>(k)]));
}

void AppendArgument(std::u16string& out, const Conversion& conversion, const TextArg& arg) {
    switch (arg.kind()) {
        case TextArg::Kind::Int:
            AppendNumber(out, conversion.format, static_cast<long long>(arg.intValue()));
            break;
        case TextArg::Kind::Unsigned:
            AppendNumber(out, conversion.format,
                         static_cast<unsigned long long>(arg.unsignedValue()));
            break;
        case TextArg::Kind::Double:
            AppendNumber(out, conversion.format, arg.doubleValue());
            break;
        case TextArg::Kind::Text:
            out += arg.textValue();
            break;
    }
}

}  // namespace

std::u16string FormatText(std::u16string_view text, std::initializer_list<TextArg> args) {
    std::u16string out;
    out.reserve(text.size());
    const TextArg* next = args.begin();
    for (size_t i = 0; i < text.size();) {
        const char16_t c = text[i++];
        if (c != u'%') {
            out += c;
            continue;
        }
        // A lone "%" at the very end reaches ParseConversion with i at the end and gets nullopt.
        if (i < text.size() && text[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        const std::optional<Conversion> conversion = ParseConversion(text, i);
        if (!conversion || next == args.end() || next->kind() != conversion->kind)
            return std::u16string(text);
        AppendArgument(out, *conversion, *next++);
    }
    // Surplus arguments count as a mismatch just like missing ones.
    if (next != args.end())
        return std::u16string(text);
    return out;
}

}  // namespace enqx
