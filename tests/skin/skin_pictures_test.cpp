// The committed skin pictures: each one of the generator's table is there at the size the
// window's layout needs, the window skin blends with the desktop at its edges and stays dark
// under the orange texts, and every button's looks can be told apart.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "layout.h"
#include "picture_table.h"

namespace enqx::skin {
namespace {

QImage LoadPicture(int id) {
    return QImage(QString(ENQX_SOURCE_DIR "/resources/skin/%1.png").arg(id))
        .convertToFormat(QImage::Format_ARGB32);
}

// Relative luminance and contrast ratio as used for text legibility.
double Luminance(QColor c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(QColor a, QColor b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Mean difference per channel between two pictures of one size (two looks of a button), over the
// whole picture.
double Difference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * a.width() * a.height());
}

TEST(SkinPictures, EveryPictureOfTheTableIsCommittedAtItsSizeWithAlpha) {
    for (const SkinPicture& row : kSkinPictures) {
        SCOPED_TRACE(row.id);
        const QImage picture = LoadPicture(row.id);
        ASSERT_FALSE(picture.isNull()) << row.what;
        EXPECT_EQ(picture.width(), row.width);
        EXPECT_EQ(picture.height(), row.height);
        EXPECT_TRUE(QImage(QString(ENQX_SOURCE_DIR "/resources/skin/%1.png").arg(row.id))
                        .hasAlphaChannel());
    }
}

// Every picture also comes drawn for scale-2 screens: the same art at exactly twice the pixels in
// each direction. Scaled back down it matches the design picture (a painter that drew in device
// pixels instead of design pixels would give art of the wrong size or place), and it has more
// detail than the design picture scaled up (it is drawn, not enlarged). The bounds lie well
// apart from the committed pictures' figures: at most 4.1 back down, at least 0.49 of detail.
TEST(SkinPictures, EveryPictureComesDrawnAtTwiceThePixels) {
    for (const SkinPicture& row : kSkinPictures) {
        SCOPED_TRACE(row.id);
        const QImage detailed =
            QImage(QString(ENQX_SOURCE_DIR "/resources/skin-2x/%1.png").arg(row.id))
                .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(detailed.isNull()) << row.what;
        EXPECT_EQ(detailed.size(), QSize(row.width, row.height) * 2);
        const QImage design = LoadPicture(row.id);
        const QImage reduced =
            detailed.scaled(design.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(Difference(design, reduced), 5.0);
        const QImage enlarged =
            design.scaled(detailed.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A 3-px bar and the clear link picture have no detail to add.
        if (row.height > 3 && row.id != 6084) {
            EXPECT_GT(Difference(detailed, enlarged), 0.25);
        }
    }
}

TEST(SkinPictures, ControlPicturesFitTheirPlacesOnTheWindow) {
    const std::vector<std::pair<int, QRect>> placed = {
        {6042, layout::kTrayButton},    {6067, layout::kMinimiseButton},
        {6051, layout::kBigButton},     {6059, layout::kBigButton},
        {6043, layout::kBigButton},     {6063, layout::kBigButton},
        {6068, layout::kCheckBox},      {6084, layout::kAgreementLink},
        {6041, layout::kOptionsButton}, {6047, layout::kBrowseButton},
    };
    const QRect window(0, 0, 1357, 719);
    for (const auto& [id, place] : placed) {
        SCOPED_TRACE(id);
        EXPECT_EQ(LoadPicture(id).size(), place.size());
        EXPECT_TRUE(window.contains(place));
    }
}

TEST(SkinPictures, SkinBlendsWithTheDesktopAtItsEdges) {
    const QImage skin = LoadPicture(6038);
    for (QPoint corner : {QPoint(0, 0), QPoint(1356, 0), QPoint(0, 718), QPoint(1356, 718)}) {
        EXPECT_EQ(qAlpha(skin.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    // The shadow beside each edge is partly transparent: neither cut off nor missing.
    for (QPoint shadow : {QPoint(4, 360), QPoint(1352, 360), QPoint(678, 4), QPoint(678, 714)}) {
        const int alpha = qAlpha(skin.pixel(shadow));
        EXPECT_GT(alpha, 0) << shadow.x() << "," << shadow.y();
        EXPECT_LT(alpha, 255) << shadow.x() << "," << shadow.y();
    }
}

TEST(SkinPictures, OrangeTextsStayReadableOnTheSkin) {
    const QImage skin = LoadPicture(6038);
    const QColor orange(255, 181, 81);
    const std::vector<QRect> texts = {
        layout::kStatusLine, layout::kSizeLine,     layout::kSpeedLine,      layout::kTimeLine,
        layout::kAgreeLabel, layout::kOptionsLabel, layout::kInstallToLabel, layout::kFreeSpaceLine,
    };
    for (const QRect& text : texts) {
        double worst = 1e9;
        for (int y = text.top(); y <= text.bottom(); ++y) {
            for (int x = text.left(); x <= text.right(); ++x) {
                const QRgb pixel = skin.pixel(x, y);
                ASSERT_EQ(qAlpha(pixel), 255) << x << "," << y;
                worst = std::min(worst, Contrast(orange, QColor(pixel)));
            }
        }
        EXPECT_GE(worst, 4.5) << "text at " << text.x() << "," << text.y();
    }
}

TEST(SkinPictures, HoverAndPressedLooksDifferVisiblyFromNormal) {
    // Looks of one button share their art and button.
    std::map<std::pair<int, std::string>, std::map<Look, int>> buttons;
    for (const SkinPicture& row : kSkinPictures) {
        buttons[{int(row.art), row.button}][row.look] = row.id;
    }
    int compared = 0;
    for (const auto& [key, looks] : buttons) {
        if (!looks.count(Look::Normal) || !looks.count(Look::Hover))
            continue;
        const QImage normal = LoadPicture(looks.at(Look::Normal));
        for (Look other : {Look::Hover, Look::Pressed}) {
            SCOPED_TRACE(looks.at(other));
            ASSERT_TRUE(looks.count(other));
            EXPECT_GT(Difference(normal, LoadPicture(looks.at(other))), 3.0);
        }
        ++compared;
    }
    // Install, Continue, Play, Pause, OK, tray, minimise, browse.
    EXPECT_EQ(compared, 8);
}

TEST(SkinPictures, CheckBoxLooksDifferAndBarFillsHaveNoHoles) {
    EXPECT_GT(Difference(LoadPicture(6068), LoadPicture(6069)), 3.0);
    for (int id : {6071, 6072}) {
        const QImage bar = LoadPicture(id);
        for (int y = 0; y < bar.height(); ++y) {
            for (int x = 0; x < bar.width(); ++x) {
                ASSERT_EQ(qAlpha(bar.pixel(x, y)), 255) << id << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace enqx::skin
