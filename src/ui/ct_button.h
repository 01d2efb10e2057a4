// An image button: its normal, hover and pressed pictures drawn on whatever lies behind it (the
// window paints the skin). A disabled button shows its pressed picture. A press keeps the pressed
// picture until the cursor leaves the button, even after the release.
#pragma once

#include <QAbstractButton>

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

    // The picture painted now.
    Look CurrentLook() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    SkinImages& skin_;
    int normal_ = 0, hover_ = 0, pressed_ = 0;
    bool hovered_ = false;
    bool pressedLook_ = false;
};

}  // namespace enqx::ui
