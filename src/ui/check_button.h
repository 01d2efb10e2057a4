// The agreement check box: the ticked or unticked picture with its text beside it. Clicking it
// asks its owner (clicked()); the owner decides the tick and sets it with SetCheck.
#pragma once

#include <QAbstractButton>
#include <QImage>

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

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SkinImages& skin_;
    bool checked_ = false;
};

}  // namespace enqx::ui
