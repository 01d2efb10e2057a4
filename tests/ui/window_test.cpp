// The main window on the offscreen platform: every control where the layout puts it, the view's
// answer to the controller's values, the commands of its own controls, the agreement page in the
// web engine and the unpacked page files.
#include <sys/stat.h>

#include <QAccessible>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <filesystem>

#include "platform/resources.h"
#include "support/debug_capture.h"
#include "ui/agreement_files.h"
#include "ui/bmp_prog_ctrl.h"
#include "ui/check_button.h"
#include "ui/ct_button.h"
#include "ui/dlg_agree_info.h"
#include "ui/dlg_message_box.h"
#include "ui/window_scale.h"
#include "ui/x_static.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using enqx::BigButton;
using enqx::ButtonLayout;
using enqx::ui::EngVantorDownloaderDlg;

namespace {

QVariant RunScript(enqx::ui::AgreementPageView* page, const QString& script) {
    QVariant result;
    bool done = false;
    page->RunScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QVariant("timed out");
    return result;
}

// Pixels of a control's own drawing in the focus mark's gold (the skin's light gold).
int GoldPixels(QWidget* control) {
    const QImage drawn = control->grab().toImage();
    int count = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            count += c.alpha() > 200 && std::abs(c.red() - 255) <= 10 &&
                     std::abs(c.green() - 226) <= 14 && std::abs(c.blue() - 168) <= 18;
        }
    }
    return count;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<enqx::test::TempDir> dir_;
    std::shared_ptr<enqx::test::FakeVolumes> volumes_;
    enqx::ui::SkinImages skin_;
    enqx::test::WindowRecord record_;
    std::string pageFolder_;
    std::unique_ptr<enqx::ui::WindowSession> session_;

    EngVantorDownloaderDlg& W() { return session_->window(); }
    QWidget* C(int id) { return W().Control(id); }
    bool Shown(int id) { return C(id)->isVisibleTo(&W()); }

  private slots:
    void initTestCase() {
        dir_ = std::make_unique<enqx::test::TempDir>();
        fs::create_directories(*dir_ / "volume/Games/Quennel");
        fs::create_directories(*dir_ / "runtime");
        ::chmod((*dir_ / "runtime").c_str(), 0700);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(*dir_ / "runtime"));
        pageFolder_ = enqx::ui::GetUnpackFolder().value_or("");
        enqx::ui::UnpackAgreementPage(pageFolder_);
        volumes_ = std::make_shared<enqx::test::FakeVolumes>(*dir_ / "volume");
    }

    void init() {
        record_ = {};
        session_ = std::make_unique<enqx::ui::WindowSession>(
            skin_, enqx::test::QuietDeps(*dir_, volumes_),
            enqx::ui::AgreementPage{pageFolder_, ENQX_AGREEMENT_VIEW_MODULE},
            enqx::test::RecordingServices(record_));
        session_->Start();
        W().show();
        QVERIFY(QTest::qWaitForWindowExposed(&W()));
    }

    void cleanup() { session_.reset(); }

    // Every control of the layout at its place and size, shown or hidden as the window starts.
    void ControlsSitWhereTheLayoutPutsThem_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("shown");
        const struct {
            int id, x, y, w, h;
            bool shown;
        } rows[] = {
            {1007, 1316, 14, 30, 24, true},   {1006, 1290, 14, 16, 24, true},
            {1025, 655, 402, 253, 80, true},  {1028, 655, 402, 253, 80, false},
            {1029, 655, 402, 253, 80, false}, {1027, 655, 402, 253, 80, false},
            {1040, 576, 482, 39, 31, true},   {1034, 617, 488, 148, 31, true},
            {1008, 765, 490, 240, 29, true},  {1035, 739, 536, 101, 20, true},
            {1041, 842, 540, 74, 16, true},   {1009, 842, 540, 74, 16, false},
            {1044, 523, 586, 57, 30, false},  {1047, 586, 586, 399, 26, false},
            {1042, 986, 567, 64, 64, false},  {1045, 507, 588, 83, 30, false},
            {1048, 586, 590, 399, 26, false}, {1043, 986, 571, 64, 64, false},
            {1046, 497, 641, 603, 20, false}, {1049, 303, 361, 996, 12, true},
            {1052, 303, 374, 996, 5, true},   {1038, 305, 378, 110, 21, true},
            {1039, 500, 378, 205, 21, true},  {1050, 760, 378, 195, 21, true},
            {1051, 990, 378, 209, 21, true},
        };
        for (const auto& row : rows)
            QTest::newRow(qPrintable(QString::number(row.id)))
                << row.id << QRect(row.x, row.y, row.w, row.h) << row.shown;
    }
    void ControlsSitWhereTheLayoutPutsThem() {
        QFETCH(int, id);
        QFETCH(QRect, rect);
        QFETCH(bool, shown);
        QVERIFY(C(id));
        QCOMPARE(C(id)->geometry(), rect);
        QCOMPARE(Shown(id), shown);
    }

    void WindowIsTheSkinWithItsTexts() {
        QCOMPARE(W().size(), QSize(1357, 719));
        QVERIFY(W().testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(W().windowFlags() & Qt::FramelessWindowHint);
        // The soft shadow's corner is clear, the body is opaque.
        const QImage surface = W().grab().toImage();
        QCOMPARE(qAlpha(surface.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(surface.pixel(600, 300)), 255);
        auto text = [&](int id) { return static_cast<enqx::ui::CXStatic*>(C(id))->Text(); };
        QCOMPARE(text(1034), QString::fromUtf8("He leído y aceptado"));
        QCOMPARE(text(1035), QString::fromUtf8("Más opciones"));
        QVERIFY(text(1046).contains("100 GB"));
        QCOMPARE(static_cast<QLineEdit*>(C(1048))->text(),
                 QString::fromStdString(*dir_ / "volume/Games/Quennel/Vantora Online/"));
        for (int id : {1021, 1022, 1023, 1024})
            QVERIFY(!Shown(id) && !C(id)->isEnabled());
    }

    // Exactly one big button, enabled as the layout says; the folder locked while a run goes.
    void ViewShowsTheControllersButtons_data() {
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<int>("id");
        QTest::newRow("idle") << int(BigButton::Install) << true << true << 1025;
        QTest::newRow("unticked") << int(BigButton::Install) << false << true << 1025;
        QTest::newRow("starting") << int(BigButton::Pause) << false << false << 1027;
        QTest::newRow("downloading") << int(BigButton::Pause) << true << false << 1027;
        QTest::newRow("paused") << int(BigButton::Continue) << true << false << 1028;
        QTest::newRow("finished") << int(BigButton::Play) << true << false << 1029;
    }
    void ViewShowsTheControllersButtons() {
        QFETCH(int, shown);
        QFETCH(bool, enabled);
        QFETCH(bool, editable);
        QFETCH(int, id);
        ButtonLayout layout;
        layout.shown = BigButton(shown);
        layout.enabled = enabled;
        layout.folderEditable = editable;
        layout.agreementTicked = enabled;
        W().ShowButtons(layout);
        for (int big : {1025, 1027, 1028, 1029})
            QCOMPARE(Shown(big), big == id);
        QCOMPARE(C(id)->isEnabled(), enabled);
        QCOMPARE(static_cast<QLineEdit*>(C(1048))->isReadOnly(), !editable);
        QCOMPARE(C(1043)->isEnabled(), editable);
        QCOMPARE(static_cast<enqx::ui::CCheckButton*>(C(1040))->GetCheck(), enabled);
    }

    void ViewShowsBarsLinesAndMilestones() {
        auto* download = static_cast<enqx::ui::CBmpProgCtrl*>(C(1049));
        auto* extraction = static_cast<enqx::ui::CBmpProgCtrl*>(C(1052));
        W().SetBar(enqx::BarId::Download, {64, 1});
        W().SetBar(enqx::BarId::Extraction, {18, 2});
        QTRY_COMPARE(download->GetPos(), 64);  // progress is redrawn a moment later
        QCOMPARE(download->Style(), 1);
        QCOMPARE(extraction->GetPos(), 18);
        QCOMPARE(extraction->Style(), 2);
        W().SetBar(enqx::BarId::Download, {140, 1});  // out of range: kept
        W().ApplyProgressNow();
        QCOMPARE(download->GetPos(), 64);

        W().SetStatusLine(enqx::StatusLine::Speed, u"Velocidad: 6.4 MB/S", true);
        W().ApplyProgressNow();
        QCOMPARE(static_cast<enqx::ui::CXStatic*>(C(1050))->Text(), QString("Velocidad: 6.4 MB/S"));
        W().SetStatusLine(enqx::StatusLine::RemainingTime, u"", false);
        QTRY_VERIFY(!Shown(1051));
        W().EnableMilestone(2);
        QVERIFY(C(1023)->isEnabled() && !C(1022)->isEnabled());
        W().EnableMilestone(7);  // no such indicator: nothing happens
    }

    // Unticking the box (a real click, through the controller) disables Install; ticking it
    // again enables it.
    void AgreementBoxGatesInstall() {
        QTest::mouseClick(C(1040), Qt::LeftButton);
        QTRY_VERIFY(!C(1025)->isEnabled());
        QVERIFY(!static_cast<enqx::ui::CCheckButton*>(C(1040))->GetCheck());
        QTest::keyClick(&W(), Qt::Key_Return);  // Enter presses only an enabled button
        QVERIFY(record_.questions.empty());
        QTest::mouseClick(C(1040), Qt::LeftButton);
        QTRY_VERIFY(C(1025)->isEnabled());
    }

    void OptionsPanelOpensAndCloses() {
        QTest::mouseClick(C(1041), Qt::LeftButton);
        QVERIFY(W().optionsPanelOpen());
        for (int id : {1009, 1045, 1048, 1043, 1046})
            QVERIFY(Shown(id));
        QVERIFY(!Shown(1041) && !Shown(1044) && !Shown(1047) && !Shown(1042));
        QTest::mouseClick(C(1009), Qt::LeftButton);
        QVERIFY(!W().optionsPanelOpen());
        for (int id : {1009, 1045, 1048, 1043, 1046})
            QVERIFY(!Shown(id));
    }

    // The picker opens at the field's folder, or at its nearest existing parent; a cancelled
    // picker keeps the field and reads the free space again; a picked folder goes into the field
    // with its "/".
    void FolderPickerSetsTheField() {
        W().SetOptionsPanelOpen(true);
        auto* field = static_cast<QLineEdit*>(C(1048));
        auto* freeSpace = static_cast<enqx::ui::CXStatic*>(C(1046));
        const QString volume = QString::fromStdString(*dir_ / "volume");
        W().commands().SetInstallFolderField((volume + "/Not/There/Yet/").toStdU16String());
        W().SetFreeSpaceLine(u"stale");
        QTest::mouseClick(C(1043), Qt::LeftButton);
        QCOMPARE(record_.pickerCalls, 1);
        QCOMPARE(record_.pickerStart, volume);
        QCOMPARE(field->text(), volume + "/Not/There/Yet/");
        QVERIFY(freeSpace->Text().contains("100 GB"));

        record_.pickedFolder = volume + "/Elsewhere";
        QTest::mouseClick(C(1043), Qt::LeftButton);
        QCOMPARE(field->text(), record_.pickedFolder + "/");
        QCOMPARE(W().commands().installFolderField(),
                 (record_.pickedFolder + "/").toStdU16String());
        fs::create_directories(*dir_ / "volume/Elsewhere");
        QTest::mouseClick(C(1043), Qt::LeftButton);
        QCOMPARE(record_.pickerStart, volume + "/Elsewhere");
    }

    // Paused, extracting and finished each say so across the status row, with no frozen speed
    // or time left; while extracting, the extraction bar takes the download bar's track.
    void StateLinesSayWhatIsHappening() {
        auto line = [&] { return static_cast<enqx::ui::CXStatic*>(C(1038))->Text(); };
        W().SetStatusLine(enqx::StatusLine::Speed, u"Velocidad: 6.4 MB/S", true);
        W().SetStatusLine(enqx::StatusLine::RemainingTime, u"Hora prevista: 00:01:10", true);
        W().ShowButtons({BigButton::Continue, true, false, true});
        QVERIFY(line().startsWith(QString::fromUtf8("En pausa")));
        QVERIFY(!Shown(1050) && !Shown(1051));
        QVERIFY(C(1038)->width() > 800);

        W().ShowButtons({BigButton::Pause, true, false, true});
        W().SetBar(enqx::BarId::Extraction, {40, 2});
        W().SetStatusLine(enqx::StatusLine::Status, u"Descargando...", true);
        W().ApplyProgressNow();
        QCOMPARE(line(), QString::fromUtf8("Descomprimiendo archivos del juego... 40%"));
        QCOMPARE(C(1052)->geometry(), QRect(303, 361, 996, 12));
        QVERIFY(!Shown(1050));

        W().SetBar(enqx::BarId::Extraction, {100, 2});
        W().ShowButtons({BigButton::Play, true, false, true});
        QVERIFY(line().contains(QString::fromUtf8("listo para jugar")));
        QCOMPARE(C(1052)->geometry(), QRect(303, 374, 996, 5));

        W().ShowButtons({BigButton::Install, true, true, true});  // back to the download's lines
        QCOMPARE(C(1038)->geometry(), QRect(305, 378, 110, 21));
    }

    // A folder that cannot be made (a file stands in its path) is refused with a message that
    // names it, and nothing starts.
    void UnusableFolderStartsNothing() {
        enqx::test::WriteFile(*dir_ / "volume/blocker", "x");
        auto* field = static_cast<QLineEdit*>(C(1048));
        field->setText(QString::fromStdString(*dir_ / "volume/blocker/Game/"));
        QTest::mouseClick(C(1025), Qt::LeftButton);
        QCOMPARE(record_.questions.size(), size_t(1));
        QCOMPARE(record_.questions[0].caption, W().windowTitle().toStdU16String());
        QVERIFY(W().windowTitle().contains("Vantora Online"));
        QVERIFY(record_.questions[0].text.find(u"No se puede crear la carpeta de instalación ") !=
                std::u16string::npos);
        QVERIFY(record_.questions[0].text.find(u"volume/blocker/Game/") != std::u16string::npos);
        QCOMPARE(W().commands().state(), enqx::InstallerState::Idle);
        QVERIFY(Shown(1025));
    }

    // Escape and a close request ask the quit question; answered No, the window stays.
    void EscapeAsksToQuit() {
        QSignalSpy ended(&W(), &EngVantorDownloaderDlg::processEnded);
        QTest::keyClick(&W(), Qt::Key_Escape);
        W().close();
        QCOMPARE(record_.questions.size(), size_t(2));
        QCOMPARE(record_.questions[0].text, std::u16string(u"¿Seguro que quieres salir?"));
        QCOMPARE(record_.questions[0].buttons, unsigned(enqx::MB_YESNO));
        QVERIFY(W().isVisible());
        QCOMPARE(ended.count(), 0);
    }

    // A screen reader finds every control by its name and role from the language texts, the big
    // button's state with the hint why it cannot be pressed, and Tab goes through the controls
    // as they are laid out.
    void ControlsAreNamedForScreenReaders() {
        auto node = [&](int id) { return QAccessible::queryAccessibleInterface(C(id)); };
        const struct {
            int id;
            QAccessible::Role role;
            const char* name;
        } rows[] = {
            {1025, QAccessible::Button, "Instalar"},
            {1006, QAccessible::Button, "Minimizar"},
            {1007, QAccessible::Button, "Enviar a la bandeja del sistema"},
            {1008, QAccessible::Button, "Acuerdo de licencia"},
            {1040, QAccessible::CheckBox, "He leído y aceptado"},
            {1034, QAccessible::StaticText, "He leído y aceptado"},
            {1048, QAccessible::EditableText, "Instalar en:"},
            {1049, QAccessible::ProgressBar, "Progreso de la descarga"},
        };
        for (const auto& row : rows) {
            QAccessibleInterface* control = node(row.id);
            QVERIFY(control);
            QCOMPARE(control->role(), row.role);
            QCOMPARE(control->text(QAccessible::Name), QString::fromUtf8(row.name));
        }
        QVERIFY(node(1040)->state().checked);
        W().SetBar(enqx::BarId::Download, {37, 1});
        W().ApplyProgressNow();
        QCOMPARE(node(1049)->valueInterface()->currentValue().toInt(), 37);

        W().ShowButtons({BigButton::Install, false, true, false});
        QVERIFY(node(1025)->state().disabled);
        QVERIFY(node(1025)->text(QAccessible::Description).startsWith(QString::fromUtf8("Marca")));
        QVERIFY(!node(1040)->state().checked);
        QCOMPARE(static_cast<enqx::ui::CXStatic*>(C(1038))->Text(), C(1025)->toolTip());
        W().ShowButtons({BigButton::Install, true, true, true});
        QVERIFY(!node(1025)->state().disabled);

        W().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&W()));
        C(1006)->setFocus();
        QList<int> visited;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName().toInt();
        }
        // The cycle comes back to the first control: the window itself is no stop of it.
        QCOMPARE(visited, (QList<int>{1007, 1025, 1040, 1008, 1041, 1006}));
    }

    // A control replaced at its place by another (Install by Pause, one chevron by the other)
    // hands the focus and its mark on; the licence opens from the keyboard with its button
    // marked, Tab reaches the button, Escape and Enter close it and the focus goes back.
    void KeyboardKeepsItsPlaceAndDrivesTheLicence() {
        W().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&W()));
        auto focused = [] { return QApplication::focusWidget(); };
        const int unmarked = GoldPixels(C(1009));

        C(1041)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(C(1041), Qt::Key_Space);
        QCOMPARE(focused(), C(1009));
        QVERIFY(GoldPixels(C(1009)) > unmarked + 30);
        QTest::keyClick(C(1009), Qt::Key_Space);
        QCOMPARE(focused(), C(1041));

        W().ShowButtons({BigButton::Install, true, true, true});
        C(1025)->setFocus(Qt::TabFocusReason);
        W().ShowButtons({BigButton::Pause, true, false, true});
        QCOMPARE(focused(), C(1027));
        QVERIFY(GoldPixels(C(1027)) > unmarked + 30);

        enqx::ui::DlgAgreeInfo* licence = W().agreement();
        C(1008)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(C(1008), Qt::Key_Space);
        QVERIFY(licence->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(licence));
        QTRY_COMPARE(focused(), licence->okButton());
        QTRY_VERIFY(GoldPixels(licence->okButton()) > unmarked + 30);
        QTest::keyClick(licence->okButton(), Qt::Key_Escape);
        QVERIFY(!licence->isVisible());
        QTRY_COMPARE(focused(), C(1008));

        // Opened by a click (the link not holding the keyboard's focus), the panel holds the
        // focus until Tab brings it to the button.
        C(1008)->clearFocus();
        QTest::mouseClick(C(1008), Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(licence));
        QTRY_COMPARE(focused(), static_cast<QWidget*>(licence));
        QTest::keyClick(licence, Qt::Key_Tab);
        QCOMPARE(focused(), licence->okButton());
        QTest::keyClick(licence->okButton(), Qt::Key_Return);
        QVERIFY(!licence->isVisible());
    }

    // Every control that takes focus shows the focus mark when the keyboard brings focus to it,
    // and not when a click does; the question box opens holding the focus itself, and Tab goes
    // to its first button, then to the second.
    void FocusMarkShowsOnlyForTheKeyboard() {
        W().SetOptionsPanelOpen(true);
        W().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&W()));
        auto marked = [](QWidget* control, Qt::FocusReason reason) {
            control->clearFocus();
            control->setFocus(reason);
            return GoldPixels(control);
        };
        // The big button, the check box, the licence link, the options' chevron, the folder
        // field and its picker button.
        for (int id : {1025, 1040, 1008, 1009, 1048, 1043}) {
            QWidget* control = C(id);
            const int clicked = marked(control, Qt::MouseFocusReason);
            const int tabbed = marked(control, Qt::TabFocusReason);
            QVERIFY2(tabbed > clicked + 30, qPrintable(QString("control %1: %2 gold pixels by Tab, "
                                                               "%3 by a click")
                                                           .arg(id)
                                                           .arg(tabbed)
                                                           .arg(clicked)));
        }

        enqx::ui::CDlgMessageBox box(skin_, &W());
        box.SetButtons(enqx::MB_YESNO, "Sí", "No");
        box.show();
        QApplication::setActiveWindow(&box);
        QVERIFY(QTest::qWaitForWindowActive(&box));
        // The box holds the focus until Tab picks a button: Space answers nothing.
        QCOMPARE(QApplication::focusWidget(), &box);
        QTest::keyClick(&box, Qt::Key_Space);
        QVERIFY(box.isVisible());
        const int clicked = marked(box.okButton(), Qt::MouseFocusReason);
        box.setFocus();
        QTest::keyClick(&box, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box.okButton());
        QVERIFY(GoldPixels(box.okButton()) > clicked + 30);
        QTest::keyClick(box.okButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box.secondButton());
        QVERIFY(GoldPixels(box.secondButton()) > clicked + 30);
        QVERIFY(GoldPixels(box.okButton()) <= clicked);
    }

    // On a work area smaller than the window, the whole window is drawn smaller by one factor:
    // it fits and is centred there, every control keeps its design place at that scale (and so
    // its hit area), and the surface is the whole skin, opaque to its corners.
    void SmallWorkAreaScalesTheWindowDown() {
        const QRect work(0, 0, 1280, 688);
        W().FitToWorkArea(work);
        const double scale = 1280.0 / 1357;
        QCOMPARE(W().scale(), scale);
        QCOMPARE(W().size(), QSize(1280, 678));
        QCOMPARE(W().pos(), QPoint(0, 5));
        QCOMPARE(C(1025)->geometry(), enqx::ui::ScaledRect({655, 402, 253, 80}, scale));
        QCOMPARE(C(1049)->geometry(), enqx::ui::ScaledRect({303, 361, 996, 12}, scale));
        const QImage surface = W().grab().toImage();
        QCOMPARE(surface.size(), QSize(1280, 678));
        for (const QPoint design : {QPoint(24, 24), QPoint(1333, 695), QPoint(24, 695)})
            QCOMPARE(qAlpha(surface.pixel(enqx::ui::ScaledPoint(design, scale))), 255);
        // The scaled places are the hit areas: a point of the big button and one of the licence
        // link, at the scale, find them.
        QCOMPARE(W().childAt(enqx::ui::ScaledPoint({780, 442}, scale)), C(1025));
        QCOMPARE(W().childAt(enqx::ui::ScaledPoint({1000, 504}, scale)), C(1008));
        // A larger work area gives the design size back.
        W().FitToWorkArea(QRect(0, 0, 1600, 868));
        QCOMPARE(W().size(), QSize(1357, 719));
        QCOMPARE(C(1025)->geometry(), QRect(655, 402, 253, 80));
    }

    // When the work area of the window's screen changes (a panel added, another resolution) or
    // the window moves to another screen, the window fits itself again: scaled down to fit, moved
    // only as far as it takes to lie wholly inside, and back to its design size on more room.
    // The screen's signals are sent here by hand: the offscreen platform's one screen never
    // changes by itself.
    void WindowFitsAgainWhenItsWorkAreaChanges() {
        QScreen* screen = W().windowHandle()->screen();
        W().FitToWorkArea(QRect(0, 0, 1600, 868));
        QCOMPARE(W().pos(), QPoint(121, 74));
        emit screen->availableGeometryChanged(QRect(0, 0, 1280, 688));
        QCOMPARE(W().scale(), 1280.0 / 1357);
        QCOMPARE(W().geometry(), QRect(0, 10, 1280, 678));
        QCOMPARE(C(1025)->geometry(), enqx::ui::ScaledRect({655, 402, 253, 80}, W().scale()));
        emit screen->availableGeometryChanged(QRect(0, 0, 1600, 868));
        QCOMPARE(W().geometry(), QRect(0, 10, 1357, 719));
        W().move(500, 400);
        emit screen->availableGeometryChanged(QRect(40, 30, 1560, 838));
        QCOMPARE(W().geometry(), QRect(243, 149, 1357, 719));
        // Moved to another screen: the work area is that screen's.
        emit W().windowHandle()->screenChanged(screen);
        QCOMPARE(W().scale(), enqx::ui::FitFactor({1357, 719}, screen->availableGeometry()));
        QVERIFY(screen->availableGeometry().contains(W().geometry()));
    }

    // The page loads in the web engine when the panel is first shown, with jQuery and NiceScroll
    // working; OK hides the panel and showing it again does not load the page again.
    // Without its module the panel still opens and closes, showing its picture and button.
    void AgreementPanelWorksWithoutTheWebView() {
        enqx::test::DebugCapture log;
        enqx::ui::DlgAgreeInfo panel(skin_, {pageFolder_, *dir_ / "missing.so"}, &W());
        panel.show();
        QVERIFY(panel.view() == nullptr);
        QVERIFY(log.Contains("agreement view module"));
        QTest::mouseClick(panel.okButton(), Qt::LeftButton);
        QVERIFY(!panel.isVisible());
    }

    void AgreementPageRunsItsScripts() {
        QVERIFY(W().agreement()->view() == nullptr);  // not made at start-up
        QSignalSpy finished(W().agreement(), &enqx::ui::DlgAgreeInfo::pageFinished);
        QTest::mouseClick(C(1008), Qt::LeftButton);
        QVERIFY(W().agreement()->isVisible());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        enqx::ui::AgreementPageView* page = W().agreement()->pageView();
        QVERIFY(page);
        QCOMPARE(RunScript(page, "typeof jQuery").toString(), QString("function"));
        // The page of the default language, Spanish.
        QCOMPARE(RunScript(page, "$('.pop .title').text()").toString(),
                 QString("Acuerdo de Licencia de Usuario Final"));
        QCOMPARE(RunScript(page, "$('#popArgeement').getNiceScroll().length").toInt(), 1);
        QCOMPARE(RunScript(page, "document.body.style.overflow").toString(), QString("hidden"));
        QCOMPARE(RunScript(page, "$('#popArgeement').height()").toInt(), 236);
        // The page's own scroll bar, in the skin's colours.
        QCOMPARE(
            RunScript(page, "$('#popArgeement').getNiceScroll(0).cursor.css('background-color')")
                .toString(),
            QString("rgb(255, 181, 81)"));
        // NiceScroll scrolls the text, and so do the keys of the panel.
        RunScript(page, "$('#popArgeement').getNiceScroll(0).doScrollTop(240, 0)");
        QTRY_VERIFY_WITH_TIMEOUT(RunScript(page, "$('#popArgeement').scrollTop()").toInt() > 0,
                                 10000);
        QTest::keyClick(W().agreement(), Qt::Key_Home);
        QTRY_VERIFY_WITH_TIMEOUT(RunScript(page, "$('#popArgeement').scrollTop()").toInt() == 0,
                                 10000);
        QTest::keyClick(W().agreement(), Qt::Key_End);
        QTRY_VERIFY_WITH_TIMEOUT(RunScript(page, "$('#popArgeement').scrollTop()").toInt() > 240,
                                 10000);

        QTest::mouseClick(W().agreement()->okButton(), Qt::LeftButton);
        QVERIFY(!W().agreement()->isVisible());
        QTest::mouseClick(C(1008), Qt::LeftButton);
        QVERIFY(W().agreement()->isVisible());
        QTest::qWait(200);
        QCOMPARE(finished.count(), 1);
    }

    // The unpacked files are the resources byte for byte, in the user's own folder, and a second
    // unpacking replaces them.
    void UnpackedFilesAreTheResources() {
        QVERIFY(!pageFolder_.empty());
        QCOMPARE(pageFolder_, *dir_ / "runtime/enqx/");
        struct stat info {};
        QCOMPARE(::stat(pageFolder_.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        enqx::test::WriteFile(pageFolder_ + "style.css", "damaged");
        QCOMPARE(enqx::ui::GetUnpackFolder().value_or(""), pageFolder_);
        QCOMPARE(enqx::ui::UnpackAgreementPage(pageFolder_), 6);
        for (const auto& file : enqx::ui::kAgreementFiles) {
            const auto resource = enqx::LoadResource(file.type, file.id);
            QVERIFY(resource);
            QVERIFY(enqx::test::ReadFile(pageFolder_ + file.name) == *resource);
        }
        QCOMPARE(enqx::test::InstallHarness::FilesBelow(pageFolder_).size(), size_t(6));
    }

    // A link, or a folder others can write, in place of the runtime folder or the page folder:
    // nothing is unpacked, and only the page's own folder is ever changed.
    void UnsafeFoldersAreNeverUsedOrChanged() {
        struct Case {
            const char* name;
            mode_t runtimeMode;
            bool pageFolderIsLink;
        };
        for (const Case& c : {Case{"world-writable runtime", 0777, false},
                              Case{"group-writable runtime", 0770, false},
                              Case{"page folder is a link", 0700, true}}) {
            enqx::test::TempDir other;
            fs::create_directories(other / "runtime");
            ::chmod((other / "runtime").c_str(), c.runtimeMode);
            if (c.pageFolderIsLink) {
                fs::create_directories(other / "target");
                fs::create_directory_symlink(other / "target", other / "runtime/enqx");
            }
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(other / "runtime"));
            QVERIFY2(!enqx::ui::GetUnpackFolder(), c.name);
            struct stat info {};
            QCOMPARE(::stat((other / "runtime").c_str(), &info), 0);
            QCOMPARE(info.st_mode & 0777, unsigned(c.runtimeMode));
        }
        // Our own folder that others could write is made private again.
        ::chmod(pageFolder_.c_str(), 0777);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(*dir_ / "runtime"));
        QCOMPARE(enqx::ui::GetUnpackFolder().value_or(""), pageFolder_);
        struct stat info {};
        QCOMPARE(::stat(pageFolder_.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }
};

int main(int argc, char** argv) {
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "window_test.moc"
