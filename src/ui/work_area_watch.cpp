/*
 * Keeps refit_ connected to the current screen's availableGeometryChanged, reconnecting from the
 * window's Show event and from screenChanged, which also refits at once.
 */
#include "ui/work_area_watch.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace enqx::ui {

WorkAreaWatch::WorkAreaWatch(QWidget& window, Refit refit)
    : QObject(&window), window_(window), refit_(std::move(refit)) {
    window_.installEventFilter(this);
    // A null handle is ignored here; the Show event tries again.
    Watch(window_.windowHandle());
}

bool WorkAreaWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Show)
        Watch(window_.windowHandle());
    return QObject::eventFilter(watched, event);
}

void WorkAreaWatch::Watch(QWindow* handle) {
    // Repeated Shows of the same native window connect nothing twice.
    if (!handle || handle == handle_)
        return;
    handle_ = handle;
    disconnect(screenMoved_);
    screenMoved_ = connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
        Follow(screen);
        if (screen)
            refit_(screen->availableGeometry());
    });
    Follow(handle->screen());
}

void WorkAreaWatch::Follow(QScreen* screen) {
    // Only the current screen's changes reach refit_; a null screen leaves none.
    disconnect(workAreaChanged_);
    if (screen)
        workAreaChanged_ = connect(screen, &QScreen::availableGeometryChanged, this,
                                   [this](const QRect& work) { refit_(work); });
}

}  // namespace enqx::ui
