#include "config/language_choice.h"

#include <cstdlib>

namespace enqx {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A locale value names a language by its first letters, up to the territory ("_"), the code set
// ("."), the modifier ("@") or, in the tag form some desktops write, a "-".
bool NamesEnglish(const std::string& value) {
    if (value.size() < 2 || Lower(value[0]) != 'e' || Lower(value[1]) != 'n')
        return false;
    if (value.size() == 2)
        return true;
    const char next = value[2];
    return next == '_' || next == '.' || next == '@' || next == '-';
}

}  // namespace

Language LanguageOfLocale(const LocaleVariables& locale) {
    for (const std::string* value : {&locale.lcAll, &locale.lcMessages, &locale.lang}) {
        if (!value->empty())
            return NamesEnglish(*value) ? Language::English : Language::Spanish;
    }
    return Language::Spanish;
}

LocaleVariables ProcessLocaleVariables() {
    return {Variable("LC_ALL"), Variable("LC_MESSAGES"), Variable("LANG")};
}

int LanguageResourceId(Language language) {
    return language == Language::English ? 174 : 173;
}

}  // namespace enqx
