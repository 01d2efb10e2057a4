// The install-folder field: a line edit that, while it is not being edited, shows the end of a
// path too long for it, elided at the start ("…/Quennel/Vantora Online/"), with the whole path
// in its tooltip. Focus from the keyboard shows the focus mark around it.
#pragma once

#include <QLineEdit>

#include "ui/focus_mark.h"

namespace enqx::ui {

class FolderField : public QLineEdit {
    Q_OBJECT
  public:
    explicit FolderField(QWidget* parent);

    // What the field shows while not edited: the text, or its end elided at the start.
    QString ShownText() const;
    bool FocusMarkShown() const { return focusMark_.shown() && hasFocus(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void PaintText(QPaintEvent* event);

    KeyboardFocusMark focusMark_;
};

}  // namespace enqx::ui
