#include "ui/engvantor_downloader_dlg.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include "config/game_name.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "ui/accessible_controls.h"
#include "ui/bmp_prog_ctrl.h"
#include "ui/check_button.h"
#include "ui/ct_button.h"
#include "ui/dlg_agree_info.h"
#include "ui/dlg_message_box.h"
#include "ui/folder_field.h"
#include "ui/skin_font.h"
#include "ui/window_layout.h"
#include "ui/window_scale.h"
#include "ui/window_words.h"
#include "ui/work_area_watch.h"
#include "ui/x_static.h"

namespace enqx::ui {
namespace {

// The texts' cell height in pixels.
constexpr int kTextHeight = 19;
// At most 25 redraws of the progress a second.
constexpr int kRefreshMs = 40;
// The agreement panel lies over the control area, centred across the window.
constexpr QPoint kAgreementAt{326, 280};

QString ToQ(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Darkens the window's own pixels (not the clear shadow around them) while the agreement panel
// lies over it, and keeps clicks from the controls under it.
class DimLayer : public QWidget {
  public:
    explicit DimLayer(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(rect(), QColor(0, 0, 0, 120));
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// Opening a picker at a folder that does not exist yet would start it in the working folder.
QString NearestExistingFolder(const QString& path) {
    QString folder = QDir::cleanPath(path.trimmed());
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QDir::homePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return QDir::homePath();
        folder = parent;
    }
    return folder;
}

// Gives `to`, shown at the place of `from`, the focus `from` has (with the keyboard's mark when
// `from` shows it). Called before `from` is hidden: a hidden control hands its focus to the next
// one in the Tab order, which is not where the player is.
void HandFocusOn(CTButton& from, CTButton& to) {
    if (!from.hasFocus() || !to.isVisible() || !to.isEnabled())
        return;
    to.setFocus(from.FocusMarkShown() ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

}  // namespace

EngVantorDownloaderDlg::EngVantorDownloaderDlg(SkinImages& skin, InstallerCommands& commands,
                                               AgreementPage agreementPage, WindowServices services)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      skin_(skin),
      commands_(commands),
      agreementPage_(std::move(agreementPage)),
      services_(std::move(services)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(kGameName);
    // A click on the skin takes the focus off a control (and its mark); Tab passes the window
    // itself over, so every Tab stop shows where it is.
    setFocusPolicy(Qt::ClickFocus);
    const QImage& icon = skin_.Get(kAppIconPicture);
    if (!icon.isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    // The skin picture has this size; it is drawn from the first paint on.
    setFixedSize(kWindowSize);
    BuildControls();
    ConnectCommands();
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, [this] { ApplyProgress(); });
}

void EngVantorDownloaderDlg::BuildControls() {
    const QFont textFont = HeavyTextFont(kTextHeight);
    for (const ControlPlace& place : kControlPlaces) {
        QWidget* control = nullptr;
        switch (place.kind) {
            case ControlKind::Button: {
                auto* button = new CTButton(skin_, this);
                button->SetImages(place.normal, place.hover, place.pressed);
                button->SetToolTipText({});
                control = button;
                break;
            }
            case ControlKind::CheckBox:
                agreementBox_ = new CCheckButton(skin_, this);
                agreementBox_->SetCheck(true);
                control = agreementBox_;
                break;
            case ControlKind::Text: {
                auto* text = new CXStatic(this);
                const bool onWhite =
                    place.id == control::kAgreeLabel || place.id == control::kOptionsLabel;
                text->SetTextStyle(kTextOrange, onWhite ? Qt::white : Qt::black, textFont);
                control = text;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new FolderField(this);
                edit->setFrame(false);
                // The field's frame is part of the options panel's picture.
                QPalette colours = edit->palette();
                colours.setColor(QPalette::Base, Qt::transparent);
                colours.setColor(QPalette::Text, QColor(226, 238, 246));
                colours.setColor(QPalette::Highlight, QColor(214, 104, 28));
                colours.setColor(QPalette::HighlightedText, Qt::white);
                edit->setPalette(colours);
                (place.id == control::kInstallFolder ? installFolder_ : saveFolder_) = edit;
                control = edit;
                break;
            }
            case ControlKind::Bar: {
                auto* bar = new CBmpProgCtrl(skin_, this);
                bar->SetRange(0, 100);
                bar->SetPos(0);
                (place.id == control::kDownloadBar ? downloadBar_ : extractionBar_) = bar;
                control = bar;
                break;
            }
        }
        control->setObjectName(QString::number(place.id));
        control->setVisible(place.shown);
        controls_[place.id] = control;
    }
    for (size_t i = 0; i < milestones_.size(); ++i) {
        milestones_[i] = new CTButton(skin_, this);
        milestones_[i]->setObjectName(QString::number(control::kMilestones[i]));
        milestones_[i]->setEnabled(false);
        milestones_[i]->hide();
        controls_[control::kMilestones[i]] = milestones_[i];
    }
    agreement_ = new DlgAgreeInfo(skin_, agreementPage_, this);
    agreement_->setObjectName("agreement");
    agreement_->hide();
    dim_ = new DimLayer(this);
    dim_->hide();
    LayOut();
    connect(agreement_, &DlgAgreeInfo::shownChanged, this, [this](bool shown) {
        dim_->setVisible(shown);
        if (shown)
            dim_->raise();
    });
}

void EngVantorDownloaderDlg::LayOut() {
    setFixedSize(ScaledSize(kWindowSize, scale_));
    for (const ControlPlace& place : kControlPlaces) {
        QWidget* control = Control(place.id);
        control->setGeometry(ScaledRect(place.rect, scale_));
        if (auto* text = qobject_cast<CXStatic*>(control))
            text->SetScale(scale_);
    }
    // A line edit is not drawn through a scale: its font and margins are scaled instead.
    for (QLineEdit* edit : {installFolder_, saveFolder_}) {
        QFont font = PlainTextFont(13);
        font.setPixelSize(std::max(8, int(std::lround(13 * scale_))));
        edit->setFont(font);
        const int margin = int(std::lround(6 * scale_));
        edit->setTextMargins(margin, 0, margin, 0);
    }
    agreement_->SetScale(scale_);
    dim_->setGeometry(rect());
    // The state line, if one is shown, takes its row again at the new scale.
    stateLineShown_ = false;
}

void EngVantorDownloaderDlg::FitToWorkArea(const QRect& work) {
    Rescale(work);
    if (!work.isEmpty())
        move(work.left() + (work.width() - width()) / 2,
             work.top() + (work.height() - height()) / 2);
}

void EngVantorDownloaderDlg::RefitToWorkArea(const QRect& work) {
    Rescale(work);
    move(KeptInside(QRect(pos(), size()), work));
}

void EngVantorDownloaderDlg::Rescale(const QRect& work) {
    const double scale = FitFactor(kWindowSize, work);
    if (scale != scale_) {
        scale_ = scale;
        LayOut();
        ShowStateLine();
        update();
    }
}

QRect EngVantorDownloaderDlg::Placed(int id) const {
    return ScaledRect(PlaceOf(id), scale_);
}

void EngVantorDownloaderDlg::ConnectCommands() {
    auto on = [this](int id, auto command) {
        connect(Button(id), &CTButton::clicked, this, command);
    };
    on(control::kInstall, [this] { InstallClicked(); });
    on(control::kPause, [this] { commands_.Pause(); });
    on(control::kContinue, [this] { commands_.Continue(); });
    on(control::kPlay, [this] { commands_.Play(); });
    on(control::kTray, [this] { SendToTray(); });
    on(control::kMinimise, [this] { showMinimized(); });
    on(control::kShowAgreement, [this] { ShowAgreement(); });
    on(control::kOpenOptions, [this] { SetOptionsPanelOpen(true); });
    on(control::kCloseOptions, [this] { SetOptionsPanelOpen(false); });
    on(control::kBrowseInstall, [this] { BrowseInstallFolder(); });
    on(control::kBrowseSave, [this] {
        const QString picked = services_.pickFolder(
            this, ToQ(commands_.texts().Text(LanguageKey::chooseFolder)), saveFolder_->text());
        if (!picked.isEmpty())
            saveFolder_->setText(picked.endsWith('/') ? picked : picked + '/');
    });
    connect(agreementBox_, &CCheckButton::clicked, this, [this] { commands_.ToggleAgreement(); });
    connect(installFolder_, &QLineEdit::editingFinished, this, [this] {
        const std::u16string typed = installFolder_->text().toStdU16String();
        if (typed != commands_.installFolderField())
            commands_.SetInstallFolderField(typed);
    });
}

void EngVantorDownloaderDlg::Start() {
    const LanguageTextTable& texts = commands_.texts();
    Static(control::kAgreeLabel)->SetText(ToQ(texts.Text(LanguageKey::agree)));
    Static(control::kOptionsLabel)->SetText(ToQ(texts.Text(LanguageKey::option)));
    Static(control::kInstallToLabel)->SetText(ToQ(texts.Text(LanguageKey::installTo)));
    Static(control::kSaveToLabel)->SetText(ToQ(texts.Text(LanguageKey::saveTo)));
    ShowWindowWords(*this, texts);
    NameControls(texts);
    // Centred on the work area, and scaled down as a whole when it is smaller than the window;
    // fitted again whenever the work area of the window's screen changes.
    if (services_.workArea)
        FitToWorkArea(services_.workArea());
    new WorkAreaWatch(*this, [this](const QRect& work) { RefitToWorkArea(work); });
}

void EngVantorDownloaderDlg::NameControls(const LanguageTextTable& texts) {
    InstallAccessibleControls();
    const std::pair<int, LanguageKey> names[] = {
        {control::kMinimise, LanguageKey::nameMinimise},
        {control::kTray, LanguageKey::nameTray},
        {control::kInstall, LanguageKey::nameInstall},
        {control::kPause, LanguageKey::namePause},
        {control::kContinue, LanguageKey::nameContinue},
        {control::kPlay, LanguageKey::namePlay},
        {control::kAgreementBox, LanguageKey::agree},
        {control::kShowAgreement, LanguageKey::nameLicence},
        {control::kOpenOptions, LanguageKey::nameOptions},
        {control::kCloseOptions, LanguageKey::nameCloseOptions},
        {control::kInstallFolder, LanguageKey::installTo},
        {control::kBrowseInstall, LanguageKey::nameBrowse},
        {control::kSaveFolder, LanguageKey::saveTo},
        {control::kBrowseSave, LanguageKey::nameBrowse},
        {control::kDownloadBar, LanguageKey::nameDownloadBar},
        {control::kExtractionBar, LanguageKey::nameExtractionBar},
    };
    for (const auto& [id, key] : names)
        Control(id)->setAccessibleName(ToQ(texts.Text(key)));
    agreement_->okButton()->setAccessibleName(ToQ(texts.Text(LanguageKey::nameLicenceOk)));
    agreement_->setAccessibleName(ToQ(texts.Text(LanguageKey::nameLicence)));
    // Tab goes through the controls as they are laid out: top to bottom, left to right. Hidden
    // ones are passed over.
    const int order[] = {control::kMinimise,     control::kTray,          control::kInstall,
                         control::kPause,        control::kContinue,      control::kPlay,
                         control::kAgreementBox, control::kShowAgreement, control::kOpenOptions,
                         control::kCloseOptions, control::kInstallFolder, control::kBrowseInstall};
    for (int id : order)
        Control(id)->setFocusPolicy(id == control::kInstallFolder ? Qt::StrongFocus : Qt::TabFocus);
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(Control(order[i]), Control(order[i + 1]));
}

QWidget* EngVantorDownloaderDlg::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

CTButton* EngVantorDownloaderDlg::Button(int id) const {
    return static_cast<CTButton*>(Control(id));
}

CXStatic* EngVantorDownloaderDlg::Static(int id) const {
    return static_cast<CXStatic*>(Control(id));
}

// ---- The view ----

void EngVantorDownloaderDlg::ShowButtons(const ButtonLayout& layout) {
    // A change of state shows the progress that led to it at the same moment.
    ApplyProgress();
    const std::pair<BigButton, int> big[] = {{BigButton::Install, control::kInstall},
                                             {BigButton::Pause, control::kPause},
                                             {BigButton::Continue, control::kContinue},
                                             {BigButton::Play, control::kPlay}};
    shownButton_ = layout.shown;
    // The focus goes with the big button to the one that takes its place (Space on Install
    // leaves it on Pause), so the keyboard never loses it.
    for (const auto& [which, id] : big) {
        if (which != layout.shown)
            continue;
        CTButton* next = Button(id);
        next->setEnabled(layout.enabled);
        next->show();
        for (const auto& [other, otherId] : big) {
            if (other != layout.shown)
                HandFocusOn(*Button(otherId), *next);
        }
    }
    const QString hint = ToQ(commands_.texts().Text(LanguageKey::installHint));
    for (const auto& [which, id] : big) {
        CTButton* button = Button(id);
        button->setVisible(which == layout.shown);
        const bool enabled = which != layout.shown || layout.enabled;
        button->setEnabled(enabled);
        // A button that cannot be pressed is faded, and says why when it is Install.
        if (!enabled && !button->graphicsEffect()) {
            auto* fade = new QGraphicsOpacityEffect(button);
            fade->setOpacity(0.45);
            button->setGraphicsEffect(fade);
        } else if (enabled && button->graphicsEffect()) {
            button->setGraphicsEffect(nullptr);
        }
        const QString why = !enabled && which == BigButton::Install ? hint : QString();
        button->setToolTip(why);
        button->setAccessibleDescription(why);
    }
    installFolder_->setReadOnly(!layout.folderEditable);
    // A locked field shows its text quieter.
    QPalette colours = installFolder_->palette();
    colours.setColor(QPalette::Text,
                     layout.folderEditable ? QColor(226, 238, 246) : QColor(132, 154, 172));
    installFolder_->setPalette(colours);
    Button(control::kBrowseInstall)->setEnabled(layout.folderEditable);
    agreementBox_->SetCheck(layout.agreementTicked);
    ShowStateLine();
}

void EngVantorDownloaderDlg::SetBar(BarId bar, const BarValues& values) {
    pendingBars_[bar] = values;
    ScheduleRefresh();
}

void EngVantorDownloaderDlg::SetStatusLine(StatusLine line, const std::u16string& text,
                                           bool visible) {
    pendingLines_[line] = {ToQ(text), visible};
    ScheduleRefresh();
}

void EngVantorDownloaderDlg::ScheduleRefresh() {
    if (!refresh_->isActive())
        refresh_->start();
}

void EngVantorDownloaderDlg::ApplyProgress() {
    refresh_->stop();
    for (const auto& [bar, values] : pendingBars_) {
        CBmpProgCtrl* control = bar == BarId::Download ? downloadBar_ : extractionBar_;
        control->SetStyle(values.style);
        control->SetPos(values.position);
    }
    pendingBars_.clear();
    for (const auto& [line, pending] : pendingLines_) {
        int id = control::kStatus;
        switch (line) {
            case StatusLine::Status:
                id = control::kStatus;
                break;
            case StatusLine::Size:
                id = control::kSize;
                break;
            case StatusLine::Speed:
                id = control::kSpeed;
                break;
            case StatusLine::RemainingTime:
                id = control::kRemaining;
                break;
        }
        Static(id)->SetText(pending.text);
        Static(id)->setVisible(pending.visible);
        if (line == StatusLine::Status)
            statusText_ = pending.text;
    }
    pendingLines_.clear();
    ShowStateLine();
}

QRect EngVantorDownloaderDlg::PlaceOf(int id) {
    for (const ControlPlace& place : kControlPlaces) {
        if (place.id == id)
            return place.rect;
    }
    return {};
}

void EngVantorDownloaderDlg::ShowTrayTip(const QString& state) {
    if (!tray_)
        return;
    // A player who sent the window to the tray sees how far it is without opening it.
    QString tip = windowTitle() + "\n" + QString::number(downloadBar_->GetPos()) + " %";
    if (!state.isEmpty())
        tip += " · " + state;
    tray_->setToolTip(tip);
}

void EngVantorDownloaderDlg::ShowStateLine() {
    const LanguageTextTable& texts = commands_.texts();
    const int extracted = extractionBar_->GetPos();
    const bool extracting = shownButton_ == BigButton::Pause && extractionBar_->Style() == 2 &&
                            extracted > 0 && extracted < 100;
    QString line;
    if (shownButton_ == BigButton::Continue)
        line = ToQ(texts.Text(LanguageKey::pausedTip));
    else if (shownButton_ == BigButton::Play && !Button(control::kPlay)->isEnabled())
        line = statusText_;  // the game is starting: what the installer says of it
    else if (shownButton_ == BigButton::Play)
        line = ToQ(texts.Text(LanguageKey::readyTip));
    else if (shownButton_ == BigButton::Install && !Button(control::kInstall)->isEnabled())
        line = ToQ(texts.Text(LanguageKey::installHint));
    else if (extracting)
        line = ToQ(texts.Text(LanguageKey::extractTip))
                   .replace("%d", QString::number(extracted))
                   .replace("%%", "%");
    ShowTrayTip(line.isEmpty() ? statusText_ : line);
    // While extracting, the extraction bar takes the download bar's track: a player sees it move.
    extractionBar_->setGeometry(extracting ? Placed(control::kDownloadBar)
                                           : Placed(control::kExtractionBar));
    if (extracting)
        extractionBar_->raise();
    CXStatic* status = Static(control::kStatus);
    if (line.isEmpty()) {
        if (stateLineShown_) {
            // Back to the download's own lines, which the installer sends again as it goes.
            status->SetText({});
            stateLineShown_ = false;
        }
        FlowStatusRow();
        return;
    }
    // A state says what is happening across the whole row; a paused or finished download has
    // no speed or time left to show.
    stateLineShown_ = true;
    const QRect first = Placed(control::kStatus);
    const QRect last = Placed(control::kRemaining);
    status->setGeometry(first.left(), first.top(), last.right() - first.left() + 1, first.height());
    status->SetText(line);
    status->show();
    for (int id : {control::kSize, control::kSpeed, control::kRemaining})
        Static(id)->hide();
}

void EngVantorDownloaderDlg::FlowStatusRow() {
    // Each line starts at its place unless the line before it is longer than its own place (the
    // status while waiting for a mirror): then it moves right, so no line is cut off or covered.
    const int gap = int(std::lround(16 * scale_));
    int taken = 0;  // where the text of the line before ends
    for (int id : {control::kStatus, control::kSize, control::kSpeed, control::kRemaining}) {
        CXStatic* text = Static(id);
        const QRect place = Placed(id);
        const int left = std::max(place.left(), taken > 0 ? taken + gap : 0);
        const int width = std::max(place.right() + 1 - left, text->TextWidth());
        text->setGeometry(left, place.top(), width, place.height());
        if (text->isVisibleTo(this) && text->TextWidth() > 0)
            taken = left + text->TextWidth();
    }
}

void EngVantorDownloaderDlg::EnableMilestone(int index) {
    if (index >= 0 && index < static_cast<int>(milestones_.size()))
        milestones_[index]->setEnabled(true);
}

void EngVantorDownloaderDlg::SetInstallFolder(const std::u16string& folder) {
    const QString text = ToQ(folder);
    if (installFolder_->text() != text)
        installFolder_->setText(text);
}

void EngVantorDownloaderDlg::SetFreeSpaceLine(const std::u16string& text) {
    Static(control::kFreeSpace)->SetText(ToQ(text));
}

int EngVantorDownloaderDlg::Ask(const Question& question) {
    // Every box carries the product's name, whatever caption the installer gives it.
    Question shown = question;
    shown.caption = windowTitle().toStdU16String();
    if (services_.ask)
        return services_.ask(this, shown);
    const LanguageTextTable& texts = commands_.texts();
    CDlgMessageBox box(skin_, this);
    box.setWindowTitle(windowTitle());
    // The language file writes its line breaks as the two characters \r\n.
    box.SetText(ToQ(shown.text).replace("\\r\\n", "\n"));
    const unsigned buttons = shown.buttons & 0xF;
    if (buttons == MB_YESNO)
        box.SetButtons(buttons, ToQ(texts.Text(LanguageKey::askYes)),
                       ToQ(texts.Text(LanguageKey::askNo)));
    else
        box.SetButtons(
            buttons, ToQ(texts.Text(LanguageKey::buttonOk)),
            buttons == MB_OKCANCEL ? ToQ(texts.Text(LanguageKey::buttonCancel)) : QString());
    // Over this window; centred on the screen while the window is in the tray.
    QRect owner = frameGeometry();
    if (!isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            owner = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry());
    }
    box.SetPlacement(owner, services_.workArea ? services_.workArea() : QRect(), scale_);
    return box.Ask();
}

void EngVantorDownloaderDlg::OpenPage(const std::string& address) {
    if (services_.openPage)
        services_.openPage(address);
}

void EngVantorDownloaderDlg::Notify(InstallerNotice notice) {
    emit noticed(notice);
}

void EngVantorDownloaderDlg::EndProcess(int code) {
    ended_ = true;
    hide();
    if (tray_)
        tray_->hide();
    emit processEnded(code);
}

// ---- Commands ----

void EngVantorDownloaderDlg::InstallClicked() {
    const std::u16string typed = installFolder_->text().toStdU16String();
    if (typed != commands_.installFolderField())
        commands_.SetInstallFolderField(typed);
    // The installer checks the folder and refuses one it cannot use.
    commands_.Install();
}

void EngVantorDownloaderDlg::SendToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        connect(
            tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Acted on once the tray's own mouse handling has returned: the question runs
                // an event loop, and answering No removes the icon whose click this is.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    QTimer::singleShot(0, this, [this] { ShowFromTray(); });
                } else if (reason == QSystemTrayIcon::Context) {
                    QTimer::singleShot(0, this, [this] { AskToQuit(); });
                }
            });
    }
    ShowStateLine();  // the icon's tooltip
    tray_->show();
    // The licence panel is a window of its own: it goes with the window.
    agreement_->hide();
    hide();
}

void EngVantorDownloaderDlg::ShowFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void EngVantorDownloaderDlg::AskToQuit() {
    commands_.Quit();
    if (ended_)
        return;
    // Answered No: the window comes back and the tray icon goes.
    if (tray_ && tray_->isVisible()) {
        ShowFromTray();
        tray_->hide();
    }
}

void EngVantorDownloaderDlg::SetOptionsPanelOpen(bool open) {
    optionsOpen_ = open;
    CTButton* shown = Button(open ? control::kCloseOptions : control::kOpenOptions);
    CTButton* hidden = Button(open ? control::kOpenOptions : control::kCloseOptions);
    shown->show();
    HandFocusOn(*hidden, *shown);
    hidden->hide();
    for (int id : {control::kInstallToLabel, control::kInstallFolder, control::kBrowseInstall,
                   control::kFreeSpace})
        Control(id)->setVisible(open);
    update();
}

void EngVantorDownloaderDlg::BrowseInstallFolder() {
    if (!services_.pickFolder)
        return;
    const QString current = installFolder_->text();
    QString picked =
        services_.pickFolder(this, ToQ(commands_.texts().Text(LanguageKey::chooseFolder)),
                             NearestExistingFolder(current));
    // A cancelled picker keeps the field; the free-space line is read again all the same.
    if (picked.isEmpty())
        picked = current;
    else if (!picked.endsWith('/'))
        picked += '/';
    commands_.SetInstallFolderField(picked.toStdU16String());
}

void EngVantorDownloaderDlg::ShowAgreement() {
    agreement_->Open(mapToGlobal(ScaledPoint(kAgreementAt, scale_)),
                     Button(control::kShowAgreement)->FocusMarkShown());
}

CTButton* EngVantorDownloaderDlg::ShownBigButton() const {
    for (int id : {control::kInstall, control::kPause, control::kContinue, control::kPlay}) {
        if (Button(id)->isVisible())
            return Button(id);
    }
    return nullptr;
}

// ---- Events ----

void EngVantorDownloaderDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage& skin = skin_.Get(kSkinPicture);
    if (skin.isNull()) {
        // Without its picture the window is still a usable dark panel.
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath body;
        body.addRoundedRect(QRectF(rect()).adjusted(8, 8, -8, -8), 16, 16);
        painter.fillPath(body, QColor(10, 22, 44));
    } else {
        painter.drawImage(QRectF(rect()), skin_.Sized(kSkinPicture, size(), devicePixelRatioF()));
    }
    const QImage& panel = skin_.Get(kOptionsPanelPicture);
    if (optionsOpen_ && !panel.isNull()) {
        const QRect at = ScaledRect(QRect(kOptionsPanelAt, panel.size()), scale_);
        painter.drawImage(QRectF(at),
                          skin_.Sized(kOptionsPanelPicture, at.size(), devicePixelRatioF()));
    }
}

void EngVantorDownloaderDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Only a visible part of the skin starts a drag; the shadow's clear pixels do not.
    const QImage& skin = skin_.Get(kSkinPicture);
    const QPoint at = (event->position() / scale_).toPoint();
    if (!skin.isNull() && skin.valid(at) && qAlpha(skin.pixel(at)) < 128)
        return QWidget::mousePressEvent(event);
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void EngVantorDownloaderDlg::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The agreement panel is a window of its own that stays at its place over this one.
    if (agreement_ && agreement_->isVisible())
        agreement_->move(mapToGlobal(ScaledPoint(kAgreementAt, scale_)));
}

void EngVantorDownloaderDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void EngVantorDownloaderDlg::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void EngVantorDownloaderDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (CTButton* button = ShownBigButton(); button && button->isEnabled())
                button->click();
            return;
        case Qt::Key_Escape:
            AskToQuit();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void EngVantorDownloaderDlg::closeEvent(QCloseEvent* event) {
    // The window closes only through the quit confirmation or Play.
    if (ended_)
        return event->accept();
    event->ignore();
    AskToQuit();
}

}  // namespace enqx::ui
