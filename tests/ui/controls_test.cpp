// The skinned controls on the offscreen platform: which picture an image button shows, how much
// of its track a bar fills, where a message box goes and how nested boxes close, and what a
// missing picture does.
#include <cmath>

#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "platform/message_box.h"
#include "platform/resources.h"

#include "support/debug_capture.h"
#include "ui/bmp_prog_ctrl.h"
#include "ui/ct_button.h"
#include "ui/dlg_message_box.h"
#include "ui/folder_field.h"
#include "ui/message_box_hook.h"
#include "ui/skin_images.h"

using enqx::ui::CBmpProgCtrl;
using enqx::ui::CDlgMessageBox;
using enqx::ui::CTButton;
using Look = enqx::ui::CTButton::Look;

class ControlsTest : public QObject {
    Q_OBJECT
  private:
    enqx::ui::SkinImages skin_;

    static void Enter(QWidget& widget) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&widget, &event);
    }
    // What the control itself draws, on a clear surface.
    static QImage Drawn(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    static void Leave(QWidget& widget) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&widget, &event);
    }

  private slots:
    // Hover, press, the pressed look kept after the release until the cursor leaves, and the
    // pressed look of a disabled button whatever the mouse does.
    void ButtonShowsTheLookOfItsState() {
        QWidget parent;
        CTButton button(skin_, &parent);
        button.SetImages(6051, 6054, 6052);
        button.setGeometry(0, 0, 253, 80);
        parent.show();
        QSignalSpy clicked(&button, &CTButton::clicked);

        QCOMPARE(button.CurrentLook(), Look::Normal);
        Enter(button);
        QCOMPARE(button.CurrentLook(), Look::Hover);
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(button.CurrentLook(), Look::Pressed);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(button.CurrentLook(), Look::Pressed);
        Leave(button);
        QCOMPARE(button.CurrentLook(), Look::Normal);

        button.setEnabled(false);
        QCOMPARE(button.CurrentLook(), Look::Pressed);
        Enter(button);
        QCOMPARE(button.CurrentLook(), Look::Pressed);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.count(), 1);

        // The three looks really are different pictures.
        button.setEnabled(true);
        Leave(button);
        const QImage normal = Drawn(button);
        Enter(button);
        QVERIFY(Drawn(button) != normal);
    }

    void BarFillsItsShareOfTheTrack_data() {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("fill");
        QTest::newRow("half") << 0 << 100 << 50 << true << 498;
        QTest::newRow("full") << 0 << 100 << 100 << true << 996;
        QTest::newRow("empty") << 0 << 100 << 0 << true << 0;
        QTest::newRow("past the end refused") << 0 << 100 << 101 << false << 0;
        QTest::newRow("default range refuses 0") << 1 << 100 << 0 << false << 0;
        QTest::newRow("empty range never fills") << 40 << 40 << 40 << true << 0;
    }
    void BarFillsItsShareOfTheTrack() {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, position);
        QFETCH(bool, accepted);
        QFETCH(int, fill);
        QWidget parent;
        CBmpProgCtrl bar(skin_, &parent);
        bar.setGeometry(0, 0, 996, 12);
        bar.SetStyle(1);
        bar.SetRange(maximum, minimum);  // either order
        QCOMPARE(bar.SetPos(position), accepted);
        QCOMPARE(bar.GetPos(), accepted ? position : 0);
        QCOMPARE(bar.FillWidth(), fill);
        // The picture covers the filled part and nothing after it.
        const QImage drawn = Drawn(bar);
        if (fill > 0)
            QVERIFY(qAlpha(drawn.pixel(fill - 1, 6)) > 0);
        if (fill < 996)
            QCOMPARE(qAlpha(drawn.pixel(fill, 6)), 0);
    }

    void MessageBoxSitsRightOfAndAboveTheWindowCentre() {
        const QSize box(704, 413);
        QCOMPARE(CDlgMessageBox::PlacementFor(QRect(0, 0, 1357, 719), box), QPoint(426, 93));
        QCOMPARE(CDlgMessageBox::PlacementFor(QRect(200, 100, 1357, 719), box), QPoint(626, 193));
        QCOMPARE(CDlgMessageBox::PlacementFor(QRect(), box), QPoint(-252, -266));
    }

    // The box is drawn at its window's scale, smaller still where the work area is smaller, and
    // lies wholly inside the work area; its buttons keep their places on its picture.
    void MessageBoxFitsTheWorkAreaAtEveryScale_data() {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QRect>("work");
        QTest::addColumn<double>("ownerScale");
        QTest::addColumn<QSize>("size");
        QTest::newRow("design") << QRect(0, 0, 1357, 719) << QRect(0, 0, 1600, 868) << 1.0
                                << QSize(704, 413);
        // 1280x720 at scale 2: Qt's work area is 640x344, the window drawn at 0.47.
        QTest::newRow("scale 2") << QRect(0, 2, 640, 339) << QRect(0, 0, 640, 344) << 0.4716
                                 << QSize(332, 195);
        // A work area smaller than the box at its window's scale.
        QTest::newRow("tiny") << QRect(0, 0, 1357, 719) << QRect(10, 20, 500, 300) << 1.0
                              << QSize(500, 293);
        // The window pushed to the screen's right edge: the box moves back inside.
        QTest::newRow("edge") << QRect(1000, 100, 1357, 719) << QRect(0, 0, 1600, 868) << 1.0
                              << QSize(704, 413);
    }
    void MessageBoxFitsTheWorkAreaAtEveryScale() {
        QFETCH(QRect, owner);
        QFETCH(QRect, work);
        QFETCH(double, ownerScale);
        QFETCH(QSize, size);
        CDlgMessageBox box(skin_);
        box.SetButtons(enqx::MB_YESNO, "Sí", "No");
        box.SetPlacement(owner, work, ownerScale);
        QCOMPARE(box.size(), size);
        QVERIFY(work.contains(QRect(box.pos(), box.size())));
        const double scale = size.width() / 704.0;
        QVERIFY(std::abs(box.secondButton()->x() - 371 * scale) <= 1);
        QVERIFY(std::abs(box.secondButton()->width() - 173 * scale) <= 1);
    }

    // A box opened while another shows closes the outer one too when it ends; only the
    // outermost is tracked.
    void InnerMessageBoxClosesTheOuterOne() {
        enqx::ui::MessageBoxHook hook(skin_);
        CDlgMessageBox* outer = nullptr;
        int innerResult = -1;
        QTimer::singleShot(0, [&] {
            outer = hook.tracked();
            QTimer::singleShot(0, [&] {
                auto* inner = qobject_cast<CDlgMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(inner && inner != outer);
                QCOMPARE(inner->Text(), QString("inner"));
                QTest::mouseClick(static_cast<QWidget*>(inner->okButton()), Qt::LeftButton);
            });
            innerResult = hook.DoMessageBox("inner", 0);
        });
        const int outerResult = hook.DoMessageBox("outer", 0);
        QVERIFY(outer != nullptr);
        QCOMPARE(innerResult, int(QDialog::Accepted));
        QCOMPARE(outerResult, int(QDialog::Rejected));
        QVERIFY(hook.tracked() == nullptr);
    }

    // Enter and Escape leave the box open.
    void MessageBoxIgnoresEnterAndEscape() {
        CDlgMessageBox box(skin_);
        box.show();
        QTest::keyClick(&box, Qt::Key_Escape);
        QTest::keyClick(&box, Qt::Key_Return);
        QVERIFY(box.isVisible());
    }

    // A question's two buttons give their own answers; one button gives OK.
    void MessageBoxAnswersWithTheButtonPressed_data() {
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<bool>("second");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << unsigned(enqx::MB_YESNO) << false << int(enqx::IDYES);
        QTest::newRow("no") << unsigned(enqx::MB_YESNO) << true << int(enqx::IDNO);
        QTest::newRow("cancel") << unsigned(enqx::MB_OKCANCEL) << true << int(enqx::IDCANCEL);
        QTest::newRow("ok") << unsigned(enqx::MB_OK) << false << int(enqx::IDOK);
    }
    void MessageBoxAnswersWithTheButtonPressed() {
        QFETCH(unsigned, buttons);
        QFETCH(bool, second);
        QFETCH(int, answer);
        CDlgMessageBox box(skin_);
        box.SetButtons(buttons, "first", "second");
        QCOMPARE(box.secondButton()->isVisibleTo(&box), buttons != enqx::MB_OK);
        QCOMPARE(box.okButton()->accessibleName(), QString("first"));
        QTimer::singleShot(0, &box, [&] {
            QTest::mouseClick(second ? box.secondButton() : box.okButton(), Qt::LeftButton);
        });
        QCOMPARE(box.Ask(), answer);
    }

    // A path too long for the folder field shows its end, elided at the start, until edited.
    void FolderFieldShowsTheEndOfALongPath() {
        QWidget parent;
        enqx::ui::FolderField field(&parent);
        field.resize(160, 26);
        field.setText("/home/player/Games/Quennel/Vantora Online/");
        QVERIFY(field.ShownText().startsWith(QChar(0x2026)));
        QVERIFY(field.ShownText().endsWith("Online/"));
        QCOMPARE(field.toolTip(), field.text());
        field.setText("/g/");
        QCOMPARE(field.ShownText(), QString("/g/"));
    }

    // A picture the program does not have draws nothing, is logged once, and breaks nothing.
    void MissingPictureLeavesAWorkingButton() {
        enqx::test::DebugCapture log;
        enqx::ui::SkinImages skin;
        QWidget parent;
        CTButton button(skin, &parent);
        button.SetImages(99901, 99901, 99901);
        button.setGeometry(0, 0, 40, 20);
        QSignalSpy clicked(&button, &CTButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(qAlpha(Drawn(button).pixel(10, 10)), 0);
        QVERIFY(log.Contains("skin picture 99901 missing"));
        QCOMPARE(log.lines().size(), size_t(1));
    }

    // The skin's own PNG decoding (libpng, usable before Qt is set up) gives what Qt's decoder
    // gives, pixel for pixel, at both drawing scales; bytes that are no whole PNG, or a PNG
    // whose header claims sides beyond the limit, give an empty picture and no read beyond them.
    void PicturesDecodeAsQtDecodesThem() {
        for (const auto& [id, type] : {std::pair(6038, "PNG"), std::pair(6069, "PNG"),
                                       std::pair(128, "PNG2X"), std::pair(6051, "PNG2X")}) {
            const std::string_view bytes = *enqx::LoadResource(type, id);
            const QImage ours = enqx::ui::SkinImages::DecodePng(bytes);
            const QImage qts =
                QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()))
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QVERIFY(!ours.isNull());
            QCOMPARE(ours, qts);
        }
        // The window skin's raw pixels are the PNG's, used where they lie in the program.
        const std::string_view raw = *enqx::LoadResource("ARGB", 6038);
        const QImage skinPixels = enqx::ui::SkinImages::Decode(6038);
        QCOMPARE(skinPixels.constBits(), reinterpret_cast<const uchar*>(raw.data() + 8));
        QCOMPARE(skinPixels, enqx::ui::SkinImages::DecodePng(*enqx::LoadResource("PNG", 6038)));
        QVERIFY(enqx::ui::SkinImages::WrapRawPixels(raw.substr(0, raw.size() - 4)).isNull());
        QVERIFY(enqx::ui::SkinImages::WrapRawPixels(raw.substr(0, 7)).isNull());
        const std::string_view skin = *enqx::LoadResource("PNG", 6038);
        QVERIFY(enqx::ui::SkinImages::DecodePng(skin.substr(0, skin.size() / 2)).isNull());
        QVERIFY(enqx::ui::SkinImages::DecodePng("not a picture").isNull());
        // A valid PNG one pixel wider than the limit is refused before its rows are read.
        for (const int width : {8192, 8193}) {
            QImage line(width, 1, QImage::Format_ARGB32);
            line.fill(Qt::red);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(line.save(&buffer, "PNG"));
            QCOMPARE(
                enqx::ui::SkinImages::DecodePng({png.constData(), size_t(png.size())}).isNull(),
                width > 8192);
        }
    }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
