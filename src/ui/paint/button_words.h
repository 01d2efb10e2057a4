// The words on the skin's buttons. The pictures carry no words, so that every language can
// label them: the window draws each button's word from the language texts at run time over its
// picture, in the lettering the skin generator used to bake in - Noto Sans Display Bold capitals,
// dark ink with a light emboss on the orange plates, light letters with a dark emboss on the teal
// one, and a gold underlined word with a soft shadow for the agreement link. The generator's
// previews draw their words with the same code. Qt Gui only.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace enqx::ui {

enum class WordStyle {
    None,          // a button without a word
    BigButton,     // Install, Continue, Play: the orange 253 x 80 plate
    QuietButton,   // Pause: the teal 253 x 80 plate
    DialogButton,  // the orange 173 x 75 plate of the dialogs (OK, Yes, No, Cancel)
    Link,          // the agreement link beside the check box label, 240 x 29
};

enum class WordLook { Normal, Hover, Pressed };

// The lettering's colour on the plate in a look (the plates' small diamonds share it).
QColor WordInk(WordStyle style, WordLook look);

// How far in from each end of a plate's face its small diamonds sit: the words stay between them.
double PlateDiamondOffset(WordStyle style);

// The size `word` is drawn at on a button of `size`, as a share of its style's letter size: 1
// when it fits, less when it is too wide for the button and drawn smaller to fit.
double WordScale(const QString& word, WordStyle style, QSize size, const QString& family);

// A transparent layer of `size` logical pixels, drawn at `scale` device pixels per logical pixel
// (its device pixel ratio), holding only the word's lettering; it goes over the button's
// picture. `family` is the display face's family (Noto Sans Display Bold).
QImage DrawButtonWord(const QString& word, WordStyle style, WordLook look, QSize size,
                      const QString& family, double scale = 1);

}  // namespace enqx::ui
