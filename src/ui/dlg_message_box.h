// The skinned message box: the agreement panel's picture with the message in white and one OK
// button, or two for a question (Yes and No, OK and Cancel), placed from the rectangle of the
// window it belongs to (right of and above its centre), inside the screen's work area, drawn as
// much smaller as that window is (and smaller still where the work area is). Enter and Escape do
// not close it. Its buttons take focus from Tab only: the box opens with the focus on itself, so
// that a stray Space answers nothing; Space presses the button Tab has marked.
#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>

#include "ui/skin_images.h"

namespace enqx::ui {

class CTButton;

class CDlgMessageBox : public QDialog {
    Q_OBJECT
  public:
    explicit CDlgMessageBox(SkinImages& skin, QWidget* parent = nullptr);

    // The caller's style value (kept, not used), the rectangle of the window the box belongs to
    // in screen coordinates (empty when there is none) and the text.
    void SetStyle(unsigned style) { style_ = style; }
    // Places the box from its owner's rectangle, inside the screen's work area `work` (empty:
    // none known), drawn at the owner's drawing scale and smaller still where the work area is
    // smaller than that.
    void SetPlacement(const QRect& owner, const QRect& work = {}, double ownerScale = 1);
    void SetText(const QString& text);
    QString Text() const { return text_; }
    // The buttons (MessageBoxButtons) and their words; the answer of each is its
    // MessageBoxAnswer. Without a call the box has its one OK button.
    void SetButtons(unsigned buttons, const QString& first, const QString& second = {});
    // Runs the box modally; the MessageBoxAnswer of the button pressed (IDOK or IDCANCEL when the
    // box was closed otherwise).
    int Ask();

    // Where the box goes for an owner rectangle, with the picture's size.
    static QPoint PlacementFor(const QRect& owner, const QSize& box);

    CTButton* okButton() const { return ok_; }
    CTButton* secondButton() const { return second_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The buttons at their places for one button or two, at the box's scale.
    void PlaceButtons();

    SkinImages& skin_;
    QSize designSize_;
    double scale_ = 1;
    unsigned style_ = 0;
    QString text_;
    CTButton* ok_ = nullptr;
    CTButton* second_ = nullptr;
    int firstAnswer_ = 1;  // IDOK
    int secondAnswer_ = 2;
};

}  // namespace enqx::ui
