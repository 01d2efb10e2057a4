// The skin's pictures, decoded from the program's PNG resources by id. A picture that is missing
// or cannot be decoded is an empty image (the control draws nothing for it) and is written once
// to the diagnostic log; nothing fails because of it.
#pragma once

#include <QImage>
#include <map>
#include <tuple>

namespace enqx::ui {

// Ids of the pictures the window draws itself.
inline constexpr int kSkinPicture = 6038;
inline constexpr int kOptionsPanelPicture = 6039;
inline constexpr int kPopPicture = 6079;
inline constexpr int kAppIconPicture = 128;

// Decodes each picture once and keeps it for the holder's lifetime. User-interface thread only.
class SkinImages {
  public:
    // The picture with resource id `id`, or an empty image.
    const QImage& Get(int id);
    // The picture to draw over a rectangle of `size` logical pixels on a device of `pixelRatio`
    // device pixels per logical pixel: the picture itself when its pixels are the device's, else
    // a smoothly resampled copy at the device's resolution (kept for the next paint), so that a
    // scaled window or a scale-2 screen draws it one to one, without blocky pixels.
    const QImage& Sized(int id, QSize size, qreal pixelRatio);
    // Takes a picture decoded elsewhere (see Decode) as the one of `id`.
    void Adopt(int id, QImage image);

    // Decodes picture `id`, or gives an empty image (logged). Any thread, also before the
    // application object exists: the start-up decodes the skin while Qt starts.
    static QImage Decode(int id);

  private:
    struct SizedKey {
        int id, width, height;
        qreal ratio;
        bool operator<(const SizedKey& other) const {
            return std::tie(id, width, height, ratio) <
                   std::tie(other.id, other.width, other.height, other.ratio);
        }
    };
    std::map<int, QImage> images_;
    std::map<SizedKey, QImage> sized_;
};

}  // namespace enqx::ui
