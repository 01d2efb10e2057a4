// What the main window asks of the desktop: questions, the folder picker and web pages. The
// program takes the defaults (standard message boxes, QFileDialog, the desktop's browser); tests
// answer them themselves.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "installer/installer_view.h"

class QMessageBox;
class QWidget;

namespace enqx::ui {

struct WindowServices {
    // Shows the question modally over `parent`; returns the MessageBoxAnswer of the button.
    std::function<int(QWidget* parent, const Question& question)> ask;
    // The folder the user picked, starting at `start`; empty when the picker was cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& start)> pickFolder;
    // Opens an http or https address in the user's browser.
    std::function<void(const std::string& address)> openPage;
};

// The standard message box for a question, in the skin's colours, not yet shown.
std::unique_ptr<QMessageBox> QuestionBox(QWidget* parent, const Question& question);
// The MessageBoxAnswer of the box's result.
int AnswerOf(int standardButton);

// The desktop's own: QMessageBox with the question's caption and buttons, QFileDialog, xdg-open.
WindowServices DesktopServices();

}  // namespace enqx::ui
