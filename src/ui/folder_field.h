// The install-folder field: a line edit that, while it is not being edited, shows the end of a
// path too long for it, elided at the start ("…/Quennel/Vantora Online/"), with the whole path
// in its tooltip.
#pragma once

#include <QLineEdit>

namespace enqx::ui {

class FolderField : public QLineEdit {
    Q_OBJECT
  public:
    explicit FolderField(QWidget* parent);

    // What the field shows while not edited: the text, or its end elided at the start.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace enqx::ui
