// Follows the work area of the screen a window is on, so that the window fits itself again when
// it moves to another screen or when its screen's available geometry changes (a panel added or
// removed, another resolution): the fit chosen at start would otherwise leave part of the window
// out of reach.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

class QScreen;
class QWidget;
class QWindow;

namespace enqx::ui {

class WorkAreaWatch : public QObject {
    Q_OBJECT
  public:
    using Refit = std::function<void(const QRect& work)>;
    // Calls `refit` with the new work area on every change, from when `window` (a top-level
    // widget, also this object's parent) is first shown: only then does it have the native
    // window that knows its screen.
    WorkAreaWatch(QWidget& window, Refit refit);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Watch(QWindow* handle);
    void Follow(QScreen* screen);

    QWidget& window_;
    Refit refit_;
    QPointer<QWindow> handle_;
    QMetaObject::Connection screenMoved_;
    QMetaObject::Connection workAreaChanged_;
};

}  // namespace enqx::ui
