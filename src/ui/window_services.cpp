#include "ui/window_services.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include "installer/web_page.h"

namespace enqx::ui {

WindowServices DesktopServices() {
    WindowServices services;
    services.pickFolder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    services.openPage = [](const std::string& address) { OpenWebPage(address); };
    services.workArea = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    };
    return services;
}

}  // namespace enqx::ui
