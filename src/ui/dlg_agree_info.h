// The licence agreement panel: the agreement picture with the page in a web view and one OK
// button that hides the panel. It is a window of its own over the main window (a frameless tool
// window that the main window keeps at its place): the web view draws through OpenGL, and a window
// that gains such a view is made anew by Qt, so the main window never holds it. The web view is
// made (its module loaded) and the page loaded the first time the panel opens, before its window
// exists, so the main window never waits for the web engine at start-up. Without the page files
// or the module the panel shows its picture, its button and whatever the view can show.
#pragma once

#include <QWidget>
#include <future>
#include <string>

#include "ui/agreement_view.h"
#include "ui/skin_images.h"

namespace enqx::ui {

class CTButton;

// Where the agreement page's files are and the module of its web view.
struct AgreementPage {
    std::string folder;      // with its trailing "/"; empty: the page was not unpacked
    std::string viewModule;  // the path of enqx-agreement-view.so
    // When valid: the page's files are being written on another thread; the panel waits for
    // that before it loads the page.
    std::shared_future<void> unpacked = {};
};

class DlgAgreeInfo : public QWidget {
    Q_OBJECT
  public:
    // `page.folder`: where the page's files were unpacked, with its trailing "/"; empty: none.
    DlgAgreeInfo(SkinImages& skin, AgreementPage page, QWidget* parent);

    // Shows the panel with its top-left corner at `topLeft` on the screen; opened from the
    // keyboard, its button holds the focus with the mark. Enter, Space, Escape and the button
    // close it; the arrow keys, Page Up, Page Down, Home and End scroll its text.
    void Open(const QPoint& topLeft, bool fromKeyboard = false);
    // The main window's drawing scale: the panel, its button and its page are drawn that much
    // smaller (1: the picture's size).
    void SetScale(double scale);

    // The view, once the panel has been shown; null before (and when its module is missing).
    QWidget* view() const { return view_ ? view_->Widget() : nullptr; }
    AgreementPageView* pageView() const { return view_; }
    bool pageLoaded() const { return loaded_; }
    CTButton* okButton() const { return ok_; }

  signals:
    void pageFinished(bool ok);
    void shownChanged(bool shown);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void SetUpPage();
    // Scrolls the text for a scroll key (arrows, Page Up, Page Down, Home, End); false for
    // any other key.
    bool ScrollKey(int key);
    void ScrollText(const QString& by);
    void PlaceParts();

    SkinImages& skin_;
    const AgreementPage page_;
    CTButton* ok_ = nullptr;
    bool setUp_ = false;
    AgreementPageView* view_ = nullptr;  // owned through its widget, a child of the panel
    bool loaded_ = false;
    double scale_ = 1;
    bool markOnActivation_ = false;
};

}  // namespace enqx::ui
