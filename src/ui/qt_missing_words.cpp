#include "ui/qt_missing_words.h"

#include <cstring>
#include <iterator>

namespace enqx::ui {
namespace {

struct Word {
    const char* english;
    const char* spanish;
};

// The words of the file type column, as Qt's file icon provider asks for them.
constexpr Word kFileTypeWords[] = {
    {"Folder", "Carpeta"},
    {"Drive", "Unidad"},
    {"File", "Archivo"},
    {"%1 File", "Archivo %1"},
    {"Shortcut", "Acceso directo"},
    {"Alias", "Alias"},
    {"Unknown", "Desconocido"},
};

}  // namespace

QString QtMissingSpanishWords::translate(const char* context, const char* sourceText,
                                         const char* /*disambiguation*/, int /*n*/) const {
    if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0)
        return {};
    for (const Word& word : kFileTypeWords) {
        if (std::strcmp(sourceText, word.english) == 0)
            return QString::fromUtf8(word.spanish);
    }
    return {};
}

}  // namespace enqx::ui
