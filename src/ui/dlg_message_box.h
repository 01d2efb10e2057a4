// The skinned message box: the agreement panel's picture with the message in white and one OK
// button, placed from the rectangle of the window it belongs to (right of and above its centre).
// Enter and Escape do not close it.
#pragma once

#include <QDialog>
#include <QRect>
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
    void SetPlacement(const QRect& owner);
    void SetText(const QString& text);
    QString Text() const { return text_; }

    // Where the box goes for an owner rectangle, with the picture's size.
    static QPoint PlacementFor(const QRect& owner, const QSize& box);

    CTButton* okButton() const { return ok_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    SkinImages& skin_;
    unsigned style_ = 0;
    QString text_;
    CTButton* ok_ = nullptr;
};

}  // namespace enqx::ui
