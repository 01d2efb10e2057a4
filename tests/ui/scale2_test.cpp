// The main window on a scale-2 screen (QT_SCALE_FACTOR=2, set by the test's environment): it
// keeps its design size in logical pixels and draws the pictures drawn at twice the pixels one to
// one, so what the window shows is those pictures, sharp, not the design pictures enlarged.
#include <QPainter>
#include <QtTest>
#include <filesystem>

#include "ui/agreement_files.h"
#include "ui/skin_images.h"
#include "ui/window_session.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using enqx::ui::EngVantorDownloaderDlg;
using enqx::ui::SkinImages;

namespace {

// The largest difference of one channel between two pictures of one size.
int LargestDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// `rect` (design pixels) of a picture at twice the pixels, with the device pixel ratio cleared.
QImage Part(const QImage& detailed, const QRect& rect) {
    QImage part = detailed.copy(QRect(rect.topLeft() * 2, rect.size() * 2));
    part.setDevicePixelRatio(1);
    return part.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

class Scale2Test : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<enqx::test::TempDir> dir_;
    enqx::ui::SkinImages skin_;
    enqx::test::WindowRecord record_;
    std::unique_ptr<enqx::ui::WindowSession> session_;
    EngVantorDownloaderDlg* window_ = nullptr;

  private slots:
    void initTestCase() {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        dir_ = std::make_unique<enqx::test::TempDir>();
        fs::create_directories(*dir_ / "volume/Games/Quennel");
        session_ = std::make_unique<enqx::ui::WindowSession>(
            skin_,
            enqx::test::QuietDeps(*dir_,
                                  std::make_shared<enqx::test::FakeVolumes>(*dir_ / "volume")),
            enqx::ui::AgreementPage{}, enqx::test::RecordingServices(record_));
        session_->Start();
        window_ = &session_->window();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    void cleanupTestCase() { session_.reset(); }

    // The picture for a device above 1 is the drawing at twice the pixels, covering the design's
    // size in logical pixels; for a device of 1 (and for a missing drawing) the design picture.
    void PicturesAtTwiceThePixelsAreChosenAboveRatioOne() {
        const QImage& detailed = skin_.ForRatio(enqx::ui::kSkinPicture, 2);
        QCOMPARE(detailed.size(), QSize(2714, 1438));
        QCOMPARE(detailed.devicePixelRatio(), 2.0);
        QCOMPARE(detailed.deviceIndependentSize(), QSizeF(1357, 719));
        QCOMPARE(skin_.ForRatio(enqx::ui::kSkinPicture, 1).size(), QSize(1357, 719));
        QCOMPARE(&skin_.Sized(enqx::ui::kSkinPicture, {1357, 719}, 2), &detailed);
        QVERIFY(skin_.ForRatio(4242, 2).isNull());
    }

    // The window and its controls keep their design sizes in logical pixels, and what it shows
    // is the pictures at twice the pixels themselves: the skin where no control lies, and the
    // check box's picture over it. The design pictures enlarged would differ far more.
    void WindowShowsThePicturesAtTwiceThePixels() {
        QCOMPARE(window_->size(), QSize(1357, 719));
        QCOMPARE(window_->scale(), 1.0);
        QCOMPARE(window_->Control(1040)->geometry(), QRect(576, 482, 39, 31));
        const QImage shown = window_->grab().toImage();
        QCOMPARE(shown.size(), QSize(2714, 1438));
        const QImage skin = SkinImages::Decode(enqx::ui::kSkinPicture, 2);

        const QRect sky(60, 70, 500, 200);
        const QImage enlarged =
            SkinImages::Decode(enqx::ui::kSkinPicture)
                .copy(sky)
                .scaled(sky.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY(LargestDifference(Part(skin, sky), enlarged) > 40);
        QVERIFY(LargestDifference(Part(shown, sky), Part(skin, sky)) <= 2);

        const QRect box = window_->Control(1040)->geometry();
        QImage expected = Part(skin, box);
        {
            QPainter painter(&expected);
            QImage picture = SkinImages::Decode(6069, 2);
            picture.setDevicePixelRatio(1);
            painter.drawImage(0, 0, picture);
        }
        QVERIFY(LargestDifference(Part(shown, box), expected) <= 2);
    }
};

QTEST_MAIN(Scale2Test)
#include "scale2_test.moc"
