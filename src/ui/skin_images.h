// The skin's pictures, decoded from the program's PNG resources by id; the window skin, the
// largest, is also there as raw pixels (type ARGB) that are drawn without decoding. Each picture
// also comes drawn at twice the pixels (type PNG2X, same id) for scale-2 screens, where Qt draws it
// one device pixel per pixel, sharp. A picture that is missing or cannot be decoded is an empty
// image (the control draws nothing for it, or the design picture is scaled up) and is written once
// to the diagnostic log; nothing fails because of it.
#pragma once

#include <QImage>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace enqx::ui {

// Ids of the pictures the window draws itself.
inline constexpr int kSkinPicture = 6038;
inline constexpr int kOptionsPanelPicture = 6039;
inline constexpr int kPopPicture = 6079;
inline constexpr int kAppIconPicture = 128;

// Decodes each picture once and keeps it for the holder's lifetime. User-interface thread only.
class SkinImages {
  public:
    // The picture with resource id `id` at the design's size (the layout's sizes), or an empty
    // image.
    const QImage& Get(int id);
    // The picture with the most detail for a device of `pixelRatio` device pixels per logical
    // pixel: on a device above 1, the drawing at twice the pixels (device pixel ratio 2, so it
    // covers the design's size in logical pixels); otherwise, or when that drawing is missing,
    // the design picture.
    const QImage& ForRatio(int id, qreal pixelRatio);
    // The picture to draw over a rectangle of `size` logical pixels on a device of `pixelRatio`:
    // ForRatio's picture itself when its pixels are the device's, else a smoothly resampled copy
    // of it at the device's resolution (kept for the next paint), so that a scaled window draws
    // it one to one, without blocky pixels.
    const QImage& Sized(int id, QSize size, qreal pixelRatio);
    // Takes a picture decoded elsewhere (see Decode) as the one of `id` at `scale`.
    void Adopt(int id, QImage image, int scale = 1);

    // Decodes picture `id` drawn at `scale` (1, or 2 for the drawing at twice the pixels, which
    // gets device pixel ratio 2), or gives an empty image (logged). Any thread, also before the
    // application object exists (libpng, not Qt's image plug-ins, which the application object
    // sets up): the start-up decodes the skin and the icon while Qt starts.
    static QImage Decode(int id, int scale = 1);
    // A premultiplied ARGB picture of PNG `bytes`, or an empty image when they are no PNG or
    // one with a side beyond kLargestSide pixels.
    static QImage DecodePng(std::string_view bytes);
    // A picture over raw premultiplied pixels as the build writes them (resources ARGB: width and
    // height as 32-bit little-endian words, then the rows), without copying them; empty when
    // the sizes do not match the bytes or exceed kLargestSide.
    static QImage WrapRawPixels(std::string_view bytes);
    static constexpr unsigned kLargestSide = 8192;
    // The scale of drawing that suits a device of `pixelRatio`: 2 above 1, else 1.
    static int ScaleFor(qreal pixelRatio) { return pixelRatio > 1 ? 2 : 1; }

  private:
    struct SizedKey {
        int id, width, height;
        qreal ratio;
        bool operator<(const SizedKey& other) const {
            return std::tie(id, width, height, ratio) <
                   std::tie(other.id, other.width, other.height, other.ratio);
        }
    };
    const QImage& Picture(int id, int scale);

    std::map<std::pair<int, int>, QImage> images_;  // by id and scale
    std::map<SizedKey, QImage> sized_;
};

}  // namespace enqx::ui
