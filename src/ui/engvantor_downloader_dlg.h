// The installer's window: one frameless window whose surface is the skin picture (per-pixel
// alpha: soft edges and shadow), dragged by any bare part of it, centred at start, with every
// control of the layout drawn on it. It shows what the installer controller gives it (it is the
// controller's view) and turns the user's clicks into the installer's commands, the only part of
// the installer it sees. Start-up owns the installer (ui/window_session.h).
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "installer/installer_commands.h"
#include "installer/installer_view.h"
#include "ui/dlg_agree_info.h"
#include "ui/skin_images.h"
#include "ui/window_services.h"

class QLineEdit;
class QTimer;
class QSystemTrayIcon;

namespace enqx::ui {

class CBmpProgCtrl;
class CCheckButton;
class CTButton;
class CXStatic;

class EngVantorDownloaderDlg : public QWidget, public InstallerView {
    Q_OBJECT
  public:
    // `commands` must outlive the window.
    EngVantorDownloaderDlg(SkinImages& skin, InstallerCommands& commands,
                           AgreementPage agreementPage, WindowServices services);

    // After the installer's start-up (the texts are loaded): the labels and accessible names
    // from the language texts, then the window is fitted to the work area and centred on it.
    // Show it afterwards.
    void Start();
    // Scales the window down, as a whole, to fit `work` when it is smaller than the window's
    // design (1 x otherwise), and centres it there. Empty: design size, place unchanged.
    void FitToWorkArea(const QRect& work);
    // Fits the window to `work` again (the screen it is on changed, or that screen's work area
    // did): scaled as FitToWorkArea does, then moved only as far as it takes to lie wholly
    // inside `work`, so every control stays reachable.
    void RefitToWorkArea(const QRect& work);
    // The drawing scale: window pixels per pixel of the skin's design.
    double scale() const { return scale_; }
    // Where the control `id` sits now (its design place at the drawing scale).
    QRect Placed(int id) const;

    InstallerCommands& commands() { return commands_; }
    // A control by its id, or null.
    QWidget* Control(int id) const;
    DlgAgreeInfo* agreement() const { return agreement_; }
    bool optionsPanelOpen() const { return optionsOpen_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // Puts the progress values received so far on screen now (they otherwise follow within
    // kRefreshMs).
    void ApplyProgressNow() { ApplyProgress(); }

    // InstallerView, on this window's thread.
    void ShowButtons(const ButtonLayout& layout) override;
    void SetBar(BarId bar, const BarValues& values) override;
    void SetStatusLine(StatusLine line, const std::u16string& text, bool visible) override;
    void EnableMilestone(int index) override;
    void SetInstallFolder(const std::u16string& folder) override;
    void SetFreeSpaceLine(const std::u16string& text) override;
    int Ask(const Question& question) override;
    void OpenPage(const std::string& address) override;
    void Notify(InstallerNotice notice) override;
    void EndProcess(int code) override;

    // Commands of the window's own controls.
    void InstallClicked();
    void SendToTray();
    void ShowFromTray();
    void AskToQuit();
    void SetOptionsPanelOpen(bool open);
    void BrowseInstallFolder();
    void ShowAgreement();

  signals:
    void noticed(enqx::InstallerNotice notice);
    // The installer is done (quit confirmed or game started): the program ends with `code`.
    void processEnded(int code);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    // Puts every control at its design place at the drawing scale.
    void LayOut();
    // Takes the drawing scale that fits `work`, laying the window out again when it changes.
    void Rescale(const QRect& work);
    // Accessible names from the language texts, and the Tab order of the layout.
    void NameControls(const LanguageTextTable& texts);
    void ConnectCommands();
    CTButton* Button(int id) const;
    CXStatic* Static(int id) const;
    CTButton* ShownBigButton() const;

    SkinImages& skin_;
    InstallerCommands& commands_;
    const AgreementPage agreementPage_;
    const WindowServices services_;
    std::map<int, QWidget*> controls_;
    std::array<CTButton*, 4> milestones_{};
    CCheckButton* agreementBox_ = nullptr;
    QLineEdit* installFolder_ = nullptr;
    QLineEdit* saveFolder_ = nullptr;
    CBmpProgCtrl* downloadBar_ = nullptr;
    CBmpProgCtrl* extractionBar_ = nullptr;
    DlgAgreeInfo* agreement_ = nullptr;
    QWidget* dim_ = nullptr;  // over the window while the agreement panel is open
    QSystemTrayIcon* tray_ = nullptr;
    bool optionsOpen_ = false;
    double scale_ = 1;
    QPoint dragOffset_;
    bool dragging_ = false;
    bool ended_ = false;

    // Progress arrives many times a second; the bars and lines are redrawn at most every
    // kRefreshMs with the latest values, so the downloads never wait for the screen.
    struct PendingLine {
        QString text;
        bool visible = true;
    };
    void ScheduleRefresh();
    void ApplyProgress();
    // Paused, extracting and finished each have a line of their own in place of the download's.
    // The tray icon's tooltip: the title, the download's percentage and what happens (`state`).
    void ShowTrayTip(const QString& state);
    void ShowStateLine();
    // Places the download's four lines along their row, each moved right where the one before
    // it is longer than its own place.
    void FlowStatusRow();
    static QRect PlaceOf(int id);
    BigButton shownButton_ = BigButton::Install;
    bool stateLineShown_ = false;
    // The installer's last status text, which the row shows while the game starts.
    QString statusText_;
    std::map<BarId, BarValues> pendingBars_;
    std::map<StatusLine, PendingLine> pendingLines_;
    QTimer* refresh_ = nullptr;
};

}  // namespace enqx::ui
