/*
 * Writes the language texts onto the window's lettered buttons, the agreement panel's OK button
 * and the title, each looked up by its LanguageKey.
 */
#include "ui/window_words.h"

#include "config/game_name.h"
#include "ui/ct_button.h"
#include "ui/dlg_agree_info.h"
#include "ui/engvantor_downloader_dlg.h"
#include "ui/window_layout.h"

namespace enqx::ui {
namespace {

// The table holds UTF-16 text, converted here for Qt.
QString Text(const LanguageTextTable& texts, LanguageKey key) {
    return QString::fromStdU16String(texts.Text(key));
}

}  // namespace

void ShowWindowWords(EngVantorDownloaderDlg& window, const LanguageTextTable& texts) {
    const struct {
        int id;
        LanguageKey word;
        WordStyle style;
    } buttons[] = {
        {control::kInstall, LanguageKey::nameInstall, WordStyle::BigButton},
        {control::kContinue, LanguageKey::nameContinue, WordStyle::BigButton},
        {control::kPlay, LanguageKey::namePlay, WordStyle::BigButton},
        {control::kPause, LanguageKey::namePause, WordStyle::QuietButton},
        {control::kShowAgreement, LanguageKey::agreementLink, WordStyle::Link},
    };
    for (const auto& button : buttons) {
        // A control missing from the window, or one that is not a CTButton, is skipped rather than
        // failing.
        if (auto* control = qobject_cast<CTButton*>(window.Control(button.id)))
            control->SetWord(Text(texts, button.word), button.style);
    }
    // Without an agreement panel, its OK button is left alone.
    if (window.agreement())
        window.agreement()->okButton()->SetWord(Text(texts, LanguageKey::buttonOk),
                                                WordStyle::DialogButton);
    // Without texts the title still names the game.
    const QString title = Text(texts, LanguageKey::windowTitle);
    window.setWindowTitle(title.isEmpty() ? QString(kGameName) : title);
}

}  // namespace enqx::ui
