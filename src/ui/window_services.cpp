#include "ui/window_services.h"

#include <QFileDialog>

#include "installer/web_page.h"

namespace enqx::ui {

WindowServices DesktopServices() {
    WindowServices services;
    services.pickFolder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    services.openPage = [](const std::string& address) { OpenWebPage(address); };
    return services;
}

}  // namespace enqx::ui
