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

void SkinImages::Adopt(int id, QImage image) {
    images_[id] = std::move(image);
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
