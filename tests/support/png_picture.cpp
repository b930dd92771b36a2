/*
 * Converts between PNG files and packed 0x00RRGGBB pixels through libpng's simplified API. Each
 * direction goes through a temporary byte buffer with tightly packed rows, four bytes a pixel when
 * reading and three when writing. Failures are reported by copying libpng's message into the
 * caller's string.
 */
#include "png_picture.h"

#include <png.h>

namespace {

constexpr int kRgbaBytes = 4;  // bytes of one decoded pixel
constexpr int kRgbBytes = 3;   // bytes of one written pixel
constexpr uint8_t kOpaque = 0xFF;

} // namespace

bool readPngPicture(const std::string& path, PngPicture& picture, std::string& error)
{
    png_image image{};
    // libpng requires a zeroed structure with the version set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    // The caller's picture is first touched here, so a failed read leaves it as it was.
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    picture.opaque = true;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t* rgba = &bytes[kRgbaBytes * i];
        // Bytes 12 34 56 become 0x123456. Alpha is not blended in; it only decides the opaque
        // flag.
        picture.pixels[i] = (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) | rgba[2];
        if (rgba[3] != kOpaque) picture.opaque = false;
    }
    return true;
}

bool writePngPicture(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * kRgbBytes);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        bytes[kRgbBytes * i] = static_cast<uint8_t>(pixels[i] >> 16);
        bytes[kRgbBytes * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        bytes[kRgbBytes * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 means rows without padding, top row first, matching the buffer filled
    // above.
    if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    return true;
}
