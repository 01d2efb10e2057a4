// What the main window asks of the desktop: the folder picker and web pages, and, when a front end
// answers them itself, the questions. The program takes the defaults (QFileDialog, the desktop's
// browser; questions in the window's own skinned message box); tests answer them themselves.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <string>

#include "installer/installer_view.h"

class QWidget;

namespace enqx::ui {

struct WindowServices {
    // Answers a question instead of the window's skinned message box; returns the
    // MessageBoxAnswer of the button. Empty: the window asks the player.
    std::function<int(QWidget* parent, const Question& question)> ask;
    // The folder the user picked, starting at `start`; empty when the picker was cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& start)> pickFolder;
    // Opens an http or https address in the user's browser.
    std::function<void(const std::string& address)> openPage;
    // The part of the screen a window may cover (without panels), where the window is centred
    // and which it is scaled down to fit. Empty: the window keeps its size and place.
    std::function<QRect()> workArea;
};

// The desktop's own: QFileDialog and xdg-open, the primary screen's available geometry;
// questions go to the window's skinned box.
WindowServices DesktopServices();

}  // namespace enqx::ui
