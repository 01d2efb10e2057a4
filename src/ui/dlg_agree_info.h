// The licence agreement panel: the agreement picture with the page in a web view and one OK
// button that hides the panel. The web view is made, and the page loaded, the first time the
// panel is shown, so the window never waits for the web engine at start-up. Without the page
// files the panel shows its picture, its button and whatever the view can show.
#pragma once

#include <QWidget>
#include <string>

#include "ui/skin_images.h"

class QWebEngineView;

namespace enqx::ui {

class CTButton;

class DlgAgreeInfo : public QWidget {
    Q_OBJECT
  public:
    // `pageFolder`: where the page's files were unpacked, with its trailing "/"; empty: none.
    DlgAgreeInfo(SkinImages& skin, std::string pageFolder, QWidget* parent);

    // The view, once the panel has been shown; null before.
    QWebEngineView* view() const { return view_; }
    bool pageLoaded() const { return loaded_; }
    CTButton* okButton() const { return ok_; }

  signals:
    void pageFinished(bool ok);

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetUpPage();

    SkinImages& skin_;
    const std::string pageFolder_;
    CTButton* ok_ = nullptr;
    QWebEngineView* view_ = nullptr;
    bool loaded_ = false;
};

}  // namespace enqx::ui
