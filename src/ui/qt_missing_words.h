// Words Qt's own Spanish translation (qt6-translations-l10n) leaves in English: the folder picker's
// type column ("Folder", "File", "Drive"). Installed after Qt's translation, it is asked first and
// answers only these; everything else falls through to Qt's.
#pragma once

#include <QTranslator>

namespace enqx::ui {

class QtMissingSpanishWords : public QTranslator {
  public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;
    bool isEmpty() const override { return false; }
};

}  // namespace enqx::ui
