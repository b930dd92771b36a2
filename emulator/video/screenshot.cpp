// PNG screenshots. The frame buffer is written as it stands, 278 x 208
// pixels with the borders, as 8-bit RGBA with every alpha 255, through
// libpng. The file sits next to the cartridge image and is numbered so that
// earlier screenshots are never overwritten (except the last number, 999).
#include "video/screenshot.h"

#include <csetjmp>
#include <cstdio>
#include <sys/stat.h>

#include <png.h>

#include "core/machine.h"

namespace {

constexpr const char* kProgramTitle = "Quillon";    // text of the "Created by" chunk
constexpr const char* kProgramVersion = "16.04.24";
constexpr const char* kCreatedByKey = "Created by";
constexpr int kPngBitDepth = 8;                     // bits per channel
constexpr int kRgbaBytes = 4;                       // bytes per RGBA pixel
constexpr png_byte kOpaque = 0xFF;                  // alpha of every pixel

// Where a libpng error jumped from; chooses the message.
enum PngStage { PngStageInit, PngStageRows, PngStageEnd };
const char* const kStageMessages[] = {
    "Error PNG init_io\n",
    "Error during PNG write bytes\n",
    "Error during PNG end\n",
};

bool fileExists(const std::string& name)
{
    struct stat info;
    return stat(name.c_str(), &info) == 0;  // a failed query counts as absent
}

// Writes the open file. Only trivially destructible locals live here, since
// libpng leaves through longjmp on an error. Returns true on success.
bool writePng(FILE* file, const uint32_t* frame)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::fputs("Cannot create PNG structure\n", stderr);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        std::fputs("Cannot create PNG info structure\n", stderr);
        png_destroy_write_struct(&png, nullptr);
        return false;
    }

    volatile PngStage stage = PngStageInit;
    if (setjmp(png_jmpbuf(png)) != 0) {
        std::fputs(kStageMessages[stage], stderr);
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_init_io(png, file);

    char createdBy[64];
    std::snprintf(createdBy, sizeof createdBy, "%s : %s", kProgramTitle, kProgramVersion);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>(kCreatedByKey);
    text.text = createdBy;
    png_set_text(png, info, &text, 1);

    png_set_IHDR(png, info, kFrameWidth, kFrameHeight, kPngBitDepth, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    stage = PngStageRows;
    // Rows are handed over as blue, green, red, alpha (the little-endian
    // memory order of 0x00RRGGBB with the top byte made opaque).
    png_set_bgr(png);
    png_byte row[kFrameWidth * kRgbaBytes];
    for (int y = 0; y < kFrameHeight; ++y) {
        const uint32_t* pixels = frame + y * kFrameWidth;
        for (int x = 0; x < kFrameWidth; ++x) {
            uint32_t pixel = pixels[x];
            row[x * kRgbaBytes + 0] = static_cast<png_byte>(pixel);
            row[x * kRgbaBytes + 1] = static_cast<png_byte>(pixel >> 8);
            row[x * kRgbaBytes + 2] = static_cast<png_byte>(pixel >> 16);
            row[x * kRgbaBytes + 3] = kOpaque;
        }
        png_write_row(png, row);
    }

    stage = PngStageEnd;
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string screenshotFileName(const std::string& romPath)
{
    std::string base = romPath;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);

    std::string name;
    for (int number = 1; number <= kScreenshotMaxNumber; ++number) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%03d.png", number);
        name = base + suffix;
        if (!fileExists(name)) break;
    }
    return name;
}

bool screenshotSaveTo(const std::string& path)
{
    if (machineMemory.frameBuffer == nullptr) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fputs("Cannot create PNG file\n", stderr);
        return false;
    }
    bool written = writePng(file, machineMemory.frameBuffer);
    // The last bytes may still sit in the stream's buffer when libpng is
    // done; failing to write them leaves a file without its end, reported
    // like an error in the end chunk rather than passed over as a success.
    bool streamGood = std::fflush(file) == 0 && !std::ferror(file);
    bool closed = std::fclose(file) == 0 && streamGood;
    if (written && !closed) std::fputs(kStageMessages[PngStageEnd], stderr);
    return written && closed;
}

void saveScreenshot()
{
    if (machineMemory.frameBuffer == nullptr) return;
    screenshotSaveTo(screenshotFileName(settings.romPath));
}
