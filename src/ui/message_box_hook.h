// The application's own message boxes (not the installer's prompts, which are standard boxes):
// each is a CDlgMessageBox placed from the main window's rectangle. Only the outermost open box
// is tracked: when a box opened while another was showing ends, the outer box is closed too.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>

#include "ui/dlg_message_box.h"
#include "ui/skin_images.h"

namespace enqx::ui {

class MessageBoxHook {
  public:
    explicit MessageBoxHook(SkinImages& skin) : skin_(skin) {}

    // The main window's rectangle on the screen, or an empty one when there is none.
    void SetOwnerRect(std::function<QRect()> ownerRect) { ownerRect_ = std::move(ownerRect); }

    // Shows `prompt` modally and returns the box's result (QDialog::Accepted or Rejected).
    int DoMessageBox(const QString& prompt, unsigned style);

    // The outermost box while one is open.
    CDlgMessageBox* tracked() const { return tracked_; }

  private:
    SkinImages& skin_;
    std::function<QRect()> ownerRect_;
    QPointer<CDlgMessageBox> tracked_;
};

}  // namespace enqx::ui
