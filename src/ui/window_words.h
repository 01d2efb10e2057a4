// The words a player sees on the main window's own controls, from the language texts: the big
// buttons' and the agreement link's lettering (the pictures carry none), the agreement panel's OK
// button and the window's title.
#pragma once

#include "config/language_texts.h"

namespace enqx::ui {

class EngVantorDownloaderDlg;

void ShowWindowWords(EngVantorDownloaderDlg& window, const LanguageTextTable& texts);

}  // namespace enqx::ui
