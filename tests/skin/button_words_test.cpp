// The buttons' words drawn at run time over the word-free pictures look as the lettered
// pictures the generator used to draw (lettered/: Install, Pause pressed, OK under the cursor and
// the licence link, in English as they were baked in; the plates compared between their diamonds,
// which the dialog plate now has nearer its ends), and a word too long for its plate is drawn
// smaller instead of running over the plate's diamonds.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include "fonts.h"
#include "ui/paint/button_words.h"

namespace enqx::skin {
namespace {

class ButtonWords : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_skin";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
        QString error;
        ASSERT_TRUE(LoadFonts(fonts_, error)) << error.toStdString();
    }
    static void TearDownTestSuite() { app_.reset(); }

    static QImage Picture(const QString& path) {
        return QImage(QString(ENQX_SOURCE_DIR "/") + path)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    // The committed word-free picture with the word drawn over it, as the window paints it.
    static QImage Lettered(int id, const QString& word, ui::WordStyle style, ui::WordLook look) {
        QImage picture = Picture(QString("resources/skin/%1.png").arg(id));
        QPainter p(&picture);
        p.drawImage(0, 0, ui::DrawButtonWord(word, style, look, picture.size(), fonts_.display));
        return picture;
    }

    static inline std::unique_ptr<QGuiApplication> app_;
    static inline Fonts fonts_;
};

// Mean difference per channel and the share of pixels that differ by more than 24 in a channel.
struct Difference {
    double mean = 0;
    double visible = 0;
};

Difference Compare(const QImage& a, const QImage& b, QRect area = {}) {
    if (area.isNull())
        area = a.rect();
    Difference d;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int channels[] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))};
            int worst = 0;
            for (int c : channels) {
                d.mean += c;
                worst = std::max(worst, c);
            }
            d.visible += worst > 24 ? 1 : 0;
        }
    }
    const double pixels = double(area.width()) * area.height();
    d.mean /= 4 * pixels;
    d.visible /= pixels;
    return d;
}

TEST_F(ButtonWords, LookAsTheLetteredPicturesDid) {
    const struct {
        int id;
        const char* word;
        ui::WordStyle style;
        ui::WordLook look;
        const char* lettered;
    } cases[] = {
        {6051, "Install", ui::WordStyle::BigButton, ui::WordLook::Normal, "install-normal"},
        {6060, "Pause", ui::WordStyle::QuietButton, ui::WordLook::Pressed, "pause-pressed"},
        {6058, "OK", ui::WordStyle::DialogButton, ui::WordLook::Hover, "ok-hover"},
        {6084, "the Licence Agreement", ui::WordStyle::Link, ui::WordLook::Normal, "licence-link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lettered);
        const QImage before = Picture(QString("tests/skin/lettered/%1.png").arg(c.lettered));
        const QImage now = Lettered(c.id, c.word, c.style, c.look);
        ASSERT_EQ(now.size(), before.size());
        const QRect words = c.style == ui::WordStyle::Link
                                ? now.rect()
                                : now.rect().adjusted(33, 0, -33, 0);  // between the diamonds
        const Difference d = Compare(now, before, words);
        EXPECT_LT(d.mean, 0.5);
        EXPECT_LT(d.visible, 0.002);
        // Without its word the picture is visibly different: the comparison sees the letters.
        EXPECT_GT(
            Compare(Picture(QString("resources/skin/%1.png").arg(c.id)), before, words).visible,
            0.02);
    }
}

TEST_F(ButtonWords, AWordTooLongForItsPlateIsDrawnSmallerWithinTheDiamonds) {
    const QSize plate(253, 80);
    const QString word = "Reanudar la descarga";
    const double scale = ui::WordScale(word, ui::WordStyle::BigButton, plate, fonts_.display);
    EXPECT_LT(scale, 0.8);
    const QImage layer = ui::DrawButtonWord(word, ui::WordStyle::BigButton, ui::WordLook::Normal,
                                            plate, fonts_.display);
    // Letters reach near the diamonds and never over them: they span 24..32 and 221..229.
    int left = plate.width();
    int right = -1;
    for (int y = 0; y < layer.height(); ++y) {
        for (int x = 0; x < layer.width(); ++x) {
            if (qAlpha(layer.pixel(x, y)) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    EXPECT_GT(left, 32);
    EXPECT_LT(right, 221);
    EXPECT_GT(right - left, 150);
}

}  // namespace
}  // namespace enqx::skin
