#include "ui/message_box_hook.h"

#include <QGuiApplication>
#include <QScreen>

namespace enqx::ui {

int MessageBoxHook::DoMessageBox(const QString& prompt, unsigned style) {
    CDlgMessageBox box(skin_);
    if (!tracked_)
        tracked_ = &box;
    box.SetStyle(style);
    const QScreen* screen = QGuiApplication::primaryScreen();
    box.SetPlacement(ownerRect_ ? ownerRect_() : QRect(),
                     screen ? screen->availableGeometry() : QRect());
    box.SetText(prompt);
    const int result = box.exec();
    // The outermost box (which may be this one) goes when any box it contains has ended.
    if (tracked_ && tracked_ != &box)
        tracked_->close();
    tracked_ = nullptr;
    return result;
}

}  // namespace enqx::ui
