// Which of the built-in languages the installer speaks. It is chosen once at start from the
// user's locale and stays for the whole run, so every word a player sees is in one language.
#pragma once

#include <string>

namespace enqx {

// Spanish is the built-in default; English is the second built-in language.
enum class Language { Spanish, English };

// The locale variables that name the language of messages, in the order the C library consults
// them: the first one that is set and not empty decides.
struct LocaleVariables {
    std::string lcAll;       // LC_ALL
    std::string lcMessages;  // LC_MESSAGES
    std::string lang;        // LANG
};

// English when the deciding value names English ("en", "en_GB.UTF-8", "en@...", any letter case);
// Spanish for everything else: Spanish locales, "C", "POSIX", unknown languages and no value.
Language LanguageOfLocale(const LocaleVariables& locale);

// The locale variables of this process's environment.
LocaleVariables ProcessLocaleVariables();

// The language file's resource (type "DAT"): 173 for Spanish, 174 for English.
int LanguageResourceId(Language language);

}  // namespace enqx
