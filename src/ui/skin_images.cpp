#include "ui/skin_images.h"

#include <png.h>

#include <cstdint>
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
    const std::string name = "skin picture " + std::to_string(id) + (scale == 1 ? "" : " at 2x");
    if (scale == 1) {
        if (const std::optional<std::string_view> raw = LoadResource("ARGB", id)) {
            QImage image = WrapRawPixels(*raw);
            if (!image.isNull())
                return image;
            OutputDebugText(name + ": raw pixels damaged");
        }
    }
    const std::optional<std::string_view> bytes = LoadResource(scale == 1 ? "PNG" : "PNG2X", id);
    if (!bytes) {
        OutputDebugText(name + " missing");
        return {};
    }
    QImage image = DecodePng(*bytes);
    if (image.isNull()) {
        OutputDebugText(name + " damaged");
        return {};
    }
    image.setDevicePixelRatio(scale);
    return image;
}

QImage SkinImages::WrapRawPixels(std::string_view bytes) {
    auto word = [&bytes](size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    if (bytes.size() < 8)
        return {};
    const std::uint32_t width = word(0);
    const std::uint32_t height = word(4);
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
        bytes.size() - 8 != std::uint64_t(width) * height * 4 ||
        reinterpret_cast<std::uintptr_t>(bytes.data() + 8) % alignof(QRgb) != 0 ||
        Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return {};
    // The pixels stay where they are, in the program's read-only data (they live for the whole
    // process); drawing reads them, and a change would copy them first.
    return QImage(reinterpret_cast<const uchar*>(bytes.data() + 8), int(width), int(height),
                  qsizetype(width) * 4, QImage::Format_ARGB32_Premultiplied);
}

QImage SkinImages::DecodePng(std::string_view bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return {};
    // Straight-alpha BGRA bytes are QImage's ARGB32 words on a little-endian machine.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    if (png.width == 0 || png.height == 0 || png.width > kLargestSide ||
        png.height > kLargestSide) {
        png_image_free(&png);
        return {};
    }
    // libpng writes straight alpha; each pixel is premultiplied in place after. (Not with
    // QImage's own conversion: that may hand the work to Qt's thread pool, which must not be made
    // before the application object, as the thread that first makes a Qt object becomes Qt's main
    // thread.)
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || !png_image_finish_read(&png, nullptr, image.bits(),
                                                 png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return {};
    }
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qPremultiply(row[x]);
    }
    return image;
}

}  // namespace enqx::ui
