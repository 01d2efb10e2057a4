// An image button: its normal, hover and pressed pictures drawn on whatever lies behind it (the
// window paints the skin), and over them its word, lettered at run time from the language texts
// (the pictures carry no words). The pictures fill the button: a button placed smaller than its
// pictures (a window scaled down to fit its screen) draws them smaller, its word included, and a
// scale-2 screen gets them resampled smoothly and the word lettered at the screen's resolution.
// A disabled button shows its pressed picture. A press keeps the pressed picture until the
// cursor leaves the button, even after the release. Focus from the keyboard shows the focus mark.
#pragma once

#include <QAbstractButton>
#include <array>

#include "ui/focus_mark.h"
#include "ui/paint/button_words.h"
#include "ui/skin_images.h"

namespace enqx::ui {

class CTButton : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Look { Normal, Hover, Pressed };

    CTButton(SkinImages& skin, QWidget* parent);

    // The three pictures by resource id; one id for all three gives a button with one look. A
    // picture is decoded when it is first painted, so hidden buttons cost nothing at start-up.
    void SetImages(int normalId, int hoverId, int pressedId);
    void SetToolTipText(const QString& text);
    // The word over the pictures, in the lettering of `style`. It is also the button's text,
    // which is what assistive technology announces.
    void SetWord(const QString& word, WordStyle style);

    // The picture painted now.
    Look CurrentLook() const;
    // Whether the keyboard focus mark is drawn now.
    bool FocusMarkShown() const { return focusMark_.shown() && hasFocus(); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // The word's lettering in a look, drawn on first use at the button's size and the screen's
    // pixel ratio.
    const QImage& WordLayer(Look look);
    // The size the pictures were drawn for (the word's layout follows it).
    QSize DesignSize() const;

    SkinImages& skin_;
    int normal_ = 0, hover_ = 0, pressed_ = 0;
    WordStyle wordStyle_ = WordStyle::None;
    std::array<QImage, 3> wordLayers_;
    bool hovered_ = false;
    bool pressedLook_ = false;
    KeyboardFocusMark focusMark_;
};

}  // namespace enqx::ui
