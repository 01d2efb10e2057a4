// The agreement check box: the ticked or unticked picture with its text beside it. Clicking it
// asks its owner (clicked()); the owner decides the tick and sets it with SetCheck. The picture
// fills the box (a scaled-down window draws it smaller). Focus from the keyboard shows the focus
// mark.
#pragma once

#include <QAbstractButton>
#include <QImage>

#include "ui/focus_mark.h"
#include "ui/skin_images.h"

namespace enqx::ui {

inline constexpr int kCheckedPicture = 6069;
inline constexpr int kUncheckedPicture = 6068;

class CCheckButton : public QAbstractButton {
    Q_OBJECT
  public:
    CCheckButton(SkinImages& skin, QWidget* parent);

    void SetCheck(bool checked);
    bool GetCheck() const { return checked_; }
    bool FocusMarkShown() const { return focusMark_.shown() && hasFocus(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    SkinImages& skin_;
    bool checked_ = false;
    KeyboardFocusMark focusMark_;
};

}  // namespace enqx::ui
