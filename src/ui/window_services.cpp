#include "ui/window_services.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "installer/web_page.h"
#include "ui/window_scale.h"

namespace enqx::ui {
namespace {

// Room the window manager's frame takes around a dialog (its title bar and borders).
constexpr QSize kFrameRoom{16, 48};

QRect PrimaryWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Sizes `dialog` to what it asks for, but no larger than the work area leaves, and places it
// centred over `owner` (or the work area) and wholly inside the work area: a small or scale-2
// screen never gets a dialog whose buttons lie off screen.
void FitIntoWorkArea(QDialog& dialog, const QWidget* owner, const QRect& work) {
    if (work.isEmpty())
        return;
    const QSize room = (work.size() - kFrameRoom).expandedTo(QSize(1, 1));
    const QSize size = dialog.sizeHint().boundedTo(room).expandedTo(dialog.minimumSizeHint());
    dialog.resize(size.boundedTo(room));
    const QRect around = owner && owner->isVisible() ? owner->frameGeometry() : work;
    const QRect placed =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dialog.size(), around);
    dialog.move(KeptInside(placed.adjusted(0, 0, kFrameRoom.width(), kFrameRoom.height()), work));
}

}  // namespace

WindowServices DesktopServices() {
    WindowServices services;
    services.pickFolder = [](QWidget* parent, const QString& title, const QString& start) {
        QFileDialog picker(parent, title, start);
        picker.setFileMode(QFileDialog::Directory);
        picker.setOption(QFileDialog::ShowDirsOnly);
        FitIntoWorkArea(picker, parent, PrimaryWorkArea());
        if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty())
            return QString();
        return picker.selectedFiles().constFirst();
    };
    services.openPage = [](const std::string& address) { OpenWebPage(address); };
    services.workArea = PrimaryWorkArea;
    return services;
}

}  // namespace enqx::ui
