#include "ui/skin_images.h"

#include <string>

#include "platform/debug_output.h"
#include "platform/resources.h"

namespace enqx::ui {

const QImage& SkinImages::Get(int id) {
    const auto found = images_.find(id);
    if (found != images_.end())
        return found->second;
    return images_.emplace(id, Decode(id)).first->second;
}

const QImage& SkinImages::Sized(int id, QSize size, qreal pixelRatio) {
    const QImage& picture = Get(id);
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

void SkinImages::Adopt(int id, QImage image) {
    images_[id] = std::move(image);
    // Copies resampled from the picture it replaces are stale.
    std::erase_if(sized_, [id](const auto& entry) { return entry.first.id == id; });
}

QImage SkinImages::Decode(int id) {
    QImage image;
    const std::optional<std::string_view> bytes = LoadResource("PNG", id);
    if (!bytes) {
        OutputDebugText("skin picture " + std::to_string(id) + " missing");
    } else if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                                   static_cast<int>(bytes->size()), "PNG")) {
        OutputDebugText("skin picture " + std::to_string(id) + " damaged");
    } else {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return image;
}

}  // namespace enqx::ui
