#include "ui/window_services.h"

#include <QFileDialog>
#include <QMessageBox>

#include "installer/web_page.h"
#include "platform/message_box.h"

namespace enqx::ui {
namespace {

// Night-blue panel, light text and orange buttons, like the window it belongs to.
constexpr char kBoxStyle[] =
    "QMessageBox { background: rgb(10, 22, 44); }"
    "QMessageBox QLabel { color: rgb(226, 238, 246); font-size: 14px; }"
    "QPushButton { color: rgb(32, 14, 2); font-weight: bold; min-width: 84px; min-height: 26px;"
    " border: 1px solid rgb(255, 226, 168); border-radius: 4px; padding: 2px 12px;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(255, 200, 110),"
    " stop:1 rgb(214, 104, 28)); }"
    "QPushButton:hover { background: rgb(255, 181, 81); }"
    "QPushButton:pressed { background: rgb(214, 104, 28); }";

int AskWithMessageBox(QWidget* parent, const Question& question) {
    const std::unique_ptr<QMessageBox> box = QuestionBox(parent, question);
    return AnswerOf(box->exec());
}

}  // namespace

std::unique_ptr<QMessageBox> QuestionBox(QWidget* parent, const Question& question) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setStyleSheet(kBoxStyle);
    box->setWindowTitle(QString::fromStdU16String(question.caption));
    // The language file writes its line breaks as the two characters \r\n.
    box->setText(QString::fromStdU16String(question.text).replace("\\r\\n", "\n"));
    box->setIcon(QMessageBox::Information);
    switch (question.buttons & 0xF) {
        case MB_OKCANCEL:
            box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box->setIcon(QMessageBox::Question);
            break;
        default:
            box->setStandardButtons(QMessageBox::Ok);
            break;
    }
    return box;
}

int AnswerOf(int standardButton) {
    switch (standardButton) {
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
