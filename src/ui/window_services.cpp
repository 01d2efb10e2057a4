#include "ui/window_services.h"

#include <QFileDialog>
#include <QMessageBox>

#include "installer/web_page.h"
#include "platform/message_box.h"

namespace enqx::ui {
namespace {

int AskWithMessageBox(QWidget* parent, const Question& question) {
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdU16String(question.caption));
    box.setText(QString::fromStdU16String(question.text).replace("\\r\\n", "\n"));
    box.setIcon(QMessageBox::Information);
    switch (question.buttons & 0xF) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setIcon(QMessageBox::Question);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Cancel:
            return IDCANCEL;
        default:
            return IDOK;
    }
}

}  // namespace

WindowServices DesktopServices() {
    WindowServices services;
    services.ask = AskWithMessageBox;
    services.pickFolder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    services.openPage = [](const std::string& address) { OpenWebPage(address); };
    return services;
}

}  // namespace enqx::ui
