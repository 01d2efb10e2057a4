#include "ui/skin_images.h"

#include <string>

#include "platform/debug_output.h"
#include "platform/resources.h"

namespace enqx::ui {

const QImage& SkinImages::Picture(int id, int scale) {
    const auto found = images_.find({id, scale});
    if (found != images_.end())
        return found->second;
    return images_.emplace(std::pair(id, scale), Decode(id, scale)).first->second;
}

const QImage& SkinImages::Get(int id) {
    return Picture(id, 1);
}

const QImage& SkinImages::ForRatio(int id, qreal pixelRatio) {
    const int scale = ScaleFor(pixelRatio);
    if (scale != 1) {
        const QImage& detailed = Picture(id, scale);
        if (!detailed.isNull())
            return detailed;
    }
    return Get(id);
}

const QImage& SkinImages::Sized(int id, QSize size, qreal pixelRatio) {
    const QImage& picture = ForRatio(id, pixelRatio);
    const QSize pixels(qRound(size.width() * pixelRatio), qRound(size.height() * pixelRatio));
    if (picture.isNull() || picture.size() == pixels || pixels.isEmpty())
        return picture;
    const SizedKey key{id, size.width(), size.height(), pixelRatio};
    const auto found = sized_.find(key);
    if (found != sized_.end())
        return found->second;
    QImage resampled = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    resampled.setDevicePixelRatio(pixelRatio);
    return sized_.emplace(key, std::move(resampled)).first->second;
}

void SkinImages::Adopt(int id, QImage image, int scale) {
    images_[{id, scale}] = std::move(image);
    // Copies resampled from the picture it replaces are stale.
    std::erase_if(sized_, [id](const auto& entry) { return entry.first.id == id; });
}

QImage SkinImages::Decode(int id, int scale) {
    QImage image;
    const std::string name = "skin picture " + std::to_string(id) + (scale == 1 ? "" : " at 2x");
    const std::optional<std::string_view> bytes = LoadResource(scale == 1 ? "PNG" : "PNG2X", id);
    if (!bytes) {
        OutputDebugText(name + " missing");
    } else if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                                   static_cast<int>(bytes->size()), "PNG")) {
        OutputDebugText(name + " damaged");
    } else {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
    }
    return image;
}

}  // namespace enqx::ui
