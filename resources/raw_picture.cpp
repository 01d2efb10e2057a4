// enqx-raw-picture PNG OUT: writes a PNG picture as the window reads it without decoding: the
// width and the height (32-bit, little-endian), then every pixel as a premultiplied ARGB 32-bit
// word (little-endian: B, G, R, A bytes), rows top to bottom without padding. Run by the build for
// the window's skin, whose PNG decoding would otherwise hold up the window's first frame.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// c * a / 255 rounded: the same as Qt's premultiplication.
std::uint32_t Scaled(std::uint32_t channel, std::uint32_t alpha) {
    return (channel * alpha + 127) / 255;
}

void PutWord(std::string& out, std::uint32_t word) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: enqx-raw-picture PNG OUT\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!in || !png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "enqx-raw-picture: %s is no PNG\n", argv[1]);
        return 1;
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "enqx-raw-picture: %s: %s\n", argv[1], png.message);
        return 1;
    }
    std::string out;
    out.reserve(8 + rgba.size());
    PutWord(out, png.width);
    PutWord(out, png.height);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const std::uint32_t a = rgba[i + 3];
        PutWord(out, (a << 24) | (Scaled(rgba[i], a) << 16) | (Scaled(rgba[i + 1], a) << 8) |
                         Scaled(rgba[i + 2], a));
    }
    // Written beside and renamed, so the build never embeds half a picture.
    const std::string temporary = std::string(argv[2]) + ".part";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "enqx-raw-picture: cannot write %s\n", argv[2]);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
