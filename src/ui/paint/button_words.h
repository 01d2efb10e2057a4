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

// The width in pixels that `word` takes in its style at the style's own letter size, and the
// width a button of `size` has room for (the plates' words stay between their diamonds). A
// wider word is drawn smaller so that it still fits.
double WordWidth(const QString& word, WordStyle style, const QString& family);
double WordRoom(WordStyle style, QSize size);

// A transparent layer of `size` logical pixels, drawn at `scale` device pixels per logical pixel
// (its device pixel ratio), holding only the word's lettering; it goes over the button's
// picture. `family` is the display face's family (Noto Sans Display Bold).
QImage DrawButtonWord(const QString& word, WordStyle style, WordLook look, QSize size,
                      const QString& family, double scale = 1);

}  // namespace enqx::ui
