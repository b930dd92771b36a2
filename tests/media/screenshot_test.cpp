// PNG screenshots: the file name rule and numbering, and the file itself
// read back with libpng and walked chunk by chunk.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "media_support.h"
#include "process.h"
#include "video/screenshot.h"

namespace {

// A frame with a different colour at every pixel, the top byte left as the
// renderers leave it (0) except in one column, which must still come out opaque.
void fillTestFrame()
{
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) {
            // Red follows x, green follows y and blue their sum, so swapped axes or channels show
            // up. Pixel x=10, y=20 gets red 70, green 100 and blue 30, that is 0x46641E.
            uint32_t pixel = ((x * 7u) & 0xFF) << 16 | ((y * 5u) & 0xFF) << 8 | ((x + y) & 0xFF);
            if (x == 3) pixel |= 0x5A000000;
            machineMemory.frameBuffer[y * kFrameWidth + x] = pixel;
        }
}

// A decoded image. Width 0 stands for a file that could not be opened or decoded, because libpng
// refuses an image of zero width.
struct DecodedPng {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::pair<std::string, std::string>> texts;
};

// Reads an open PNG file; libpng's errors return an empty result. The file
// is opened and closed by the caller, outside the setjmp frame.
DecodedPng decodePngFile(FILE* file)
{
    DecodedPng out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a non-zero value. The two pointers are set
    // before setjmp and not changed until they are destroyed, so they are still valid for the
    // clean-up. The half-filled result is dropped for an empty one.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodedPng{};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colourType = png_get_color_type(png, info);
    out.interlace = png_get_interlace_type(png, info);
    png_textp texts = nullptr;
    // At this point libpng has read only the chunks ahead of the image data, so a text chunk
    // placed after it would not be listed. The strings belong to info and have to be copied before
    // it is destroyed.
    int textCount = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < textCount; ++i) out.texts.emplace_back(texts[i].key, texts[i].text);
    size_t rowBytes = png_get_rowbytes(png, info);
    out.rows.assign(out.height, std::vector<uint8_t>(rowBytes));
    for (auto& row : out.rows) png_read_row(png, row.data(), nullptr);
    // Reads on to the closing chunk, so a file cut off after its last row also ends in the error
    // branch.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

DecodedPng decodePng(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return DecodedPng{};
    DecodedPng out = decodePngFile(file);
    std::fclose(file);
    return out;
}

struct PngChunk {
    std::string type;
    std::string data;
};

// Walks the chunks without libpng, so order and raw contents can be checked. Each chunk is a
// big-endian length, a type, the data and a checksum, 12 bytes more than the data: a 13-byte IHDR
// at offset 8 puts the next chunk at 33. A wrong signature gives an empty list. Checksums are not
// compared.
std::vector<PngChunk> pngChunks(const std::string& bytes)
{
    std::vector<PngChunk> chunks;
    const std::string signature = "\x89PNG\r\n\x1a\n";
    if (bytes.compare(0, signature.size(), signature) != 0) return chunks;
    size_t at = signature.size();
    while (at + 12 <= bytes.size()) {
        uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
                          static_cast<uint8_t>(bytes[at + 1]) << 16 |
                          static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]);
        // A chunk that claims more bytes than the file holds ends the walk; the chunks before it
        // are still returned.
        if (at + 12 + length > bytes.size()) break;
        chunks.push_back({bytes.substr(at + 4, 4), bytes.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// A dot in a directory name counts too: "/v1.2/game" loses ".2/game" and becomes "/v1-001.png".
// The cases without a dot of their own hold only while the scratch path contains none.
TEST(ScreenshotName, CutsAtTheLastDotOfTheWholePath)
{
    ScratchDirectory dir("shot-name");
    const std::string d = dir.path();
    struct Case {
        std::string romPath;
        std::string expected;
    } cases[] = {
        {d + "/roms/cart.bin", d + "/roms/cart-001.png"},
        {d + "/games/pac.man.bin", d + "/games/pac.man-001.png"},
        {d + "/rom", d + "/rom-001.png"},
        {d + "/./rom", d + "/-001.png"},
        {d + "/v1.2/game", d + "/v1-001.png"},
        {"roms/cart.bin", "roms/cart-001.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(screenshotFileName(c.romPath), c.expected) << c.romPath;
}

TEST(ScreenshotName, TakesTheLowestFreeNumberAndReusesTheLastWhenAllAreTaken)
{
    ScratchDirectory dir("shot-number");
    settings.romPath = "cart.bin";
    touchFile("cart-001.png");
    touchFile("cart-003.png");
    // 001 and 003 are taken, so the gap at 002 is the lowest free number. The first save fills it
    // and the second has to skip 003 and go to 004.
    EXPECT_EQ(screenshotFileName("cart.bin"), "cart-002.png");

    fillTestFrame();
    saveScreenshot();
    EXPECT_GT(readFileBytes("cart-002.png").size(), 0u);
    saveScreenshot();
    EXPECT_GT(readFileBytes("cart-004.png").size(), 0u);
    EXPECT_EQ(readFileBytes("cart-003.png").size(), 0u) << "an existing file was overwritten";

    // The 999 files are created empty, so a non-zero size for number 999 further down proves that
    // the save wrote into it.
    for (int n = 1; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "full-%03d.png", n);
        touchFile(name);
    }
    EXPECT_EQ(screenshotFileName("full.bin"), "full-999.png");
    settings.romPath = "full.bin";
    saveScreenshot();
    EXPECT_GT(readFileBytes("full-999.png").size(), 0u);
    EXPECT_FALSE(fileExists("full-1000.png"));
}

TEST(ScreenshotName, LongPathsUpTo255CharactersWork)
{
    ScratchDirectory dir("shot-long");
    // A relative name of 255 characters once "-001.png" is added.
    std::string stem(255 - 8, 'a');
    // The suffix "-001.png" has 8 characters, so a stem of 247 gives 255, the usual limit for one
    // file name on Linux. The ROM path itself is 251 long.
    settings.romPath = stem + ".bin";
    fillTestFrame();
    saveScreenshot();
    EXPECT_TRUE(fileExists(stem + "-001.png"));
}

TEST(ScreenshotFile, HoldsTheWholeFrameAsOpaqueRgba)
{
    ScratchDirectory dir("shot-pixels");
    settings.romPath = "cart.bin";
    fillTestFrame();
    testing::internal::CaptureStderr();
    saveScreenshot();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    DecodedPng png = decodePng("cart-001.png");
    // Stated as plain numbers, so a change of the frame constants is noticed here. The size checks
    // are fatal because the loop below indexes the decoded rows by those constants.
    ASSERT_EQ(png.width, 278u);
    ASSERT_EQ(png.height, 208u);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
    int mismatches = 0;
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) {
            uint32_t pixel = machineMemory.frameBuffer[y * kFrameWidth + x];
            // The frame buffer packs a pixel as 0x00RRGGBB in one word, while the file holds the
            // bytes red, green, blue, alpha in that order.
            const uint8_t* rgba = &png.rows[y][x * 4];
            bool same = rgba[0] == ((pixel >> 16) & 0xFF) && rgba[1] == ((pixel >> 8) & 0xFF) &&
                        rgba[2] == (pixel & 0xFF) && rgba[3] == 0xFF;
            // Every mismatch is counted, but only the first four are printed, so a wholly wrong
            // picture does not flood the log.
            if (!same && ++mismatches < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(rgba[0]) << " " << int(rgba[1])
                              << " " << int(rgba[2]) << " " << int(rgba[3]);
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(ScreenshotFile, CarriesOneUncompressedTextChunkBeforeTheImageAndOneEnd)
{
    ScratchDirectory dir("shot-chunks");
    settings.romPath = "cart.bin";
    fillTestFrame();
    saveScreenshot();

    std::vector<PngChunk> chunks = pngChunks(readFileBytes("cart-001.png"));
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    int texts = 0, ends = 0;
    // The chunk count serves as "not found" for both indexes. That is why textAt is checked with a
    // fatal assertion before it is used as an index.
    size_t firstData = chunks.size(), textAt = chunks.size();
    for (size_t i = 0; i < chunks.size(); ++i) {
        const std::string& type = chunks[i].type;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            ++texts;
            textAt = i;
        }
        if (type == "IEND") ++ends;
        if (type == "IDAT" && firstData == chunks.size()) firstData = i;
    }
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(ends, 1);
    ASSERT_LT(textAt, chunks.size());
    EXPECT_EQ(chunks[textAt].type, "tEXt");
    // The length is given because the data contains a zero byte between keyword and text, where a
    // plain literal would end: 10 + 1 + 18 = 29 bytes.
    EXPECT_EQ(chunks[textAt].data, std::string("Created by\0Quillon : 16.04.24", 29));
    EXPECT_LT(textAt, firstData);

    DecodedPng png = decodePng("cart-001.png");
    ASSERT_EQ(png.texts.size(), 1u);
    EXPECT_EQ(png.texts[0].first, "Created by");
    EXPECT_EQ(png.texts[0].second, "Quillon : 16.04.24");
}

TEST(ScreenshotFile, FailuresAreReportedAndCostOnlyThePicture)
{
    ScratchDirectory dir("shot-fail");
    fillTestFrame();

    settings.romPath = "no-such-directory/cart.bin";
    testing::internal::CaptureStderr();
    saveScreenshot();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot create PNG file\n");

    // Noise does not compress, so the image data runs well past the limit.
    uint32_t seed = 12345;
    // A frame has 278 x 208 = 57,824 pixels with three noisy bytes each, far more than the 8192
    // bytes allowed below. The fixed seed gives the same picture on each run.
    for (int i = 0; i < kFrameWidth * kFrameHeight; ++i) {
        seed = seed * 1103515245u + 12345u;
        machineMemory.frameBuffer[i] = seed & 0x00FFFFFF;
    }
    settings.romPath = "cart.bin";
    {
        // The inner block lifts the limit again before the messages are read and the next
        // screenshot is taken.
        FileSizeLimit limit(8192);
        testing::internal::CaptureStderr();
        saveScreenshot();
    }
    // libpng's own report may come first (no error callback is installed).
    auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(endsWith(err, "Error during PNG write bytes\n")) << err;

    // The next screenshot works again and takes the next number.
    testing::internal::CaptureStderr();
    saveScreenshot();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The cut-off file still occupies number 001, so this save goes to 002.
    EXPECT_EQ(decodePng("cart-002.png").width, 278u);

    // The same picture with room for all but its last bytes: the end of the
    // file is lost, which is reported, not passed over as a success.
    const size_t complete = readFileBytes("cart-002.png").size();
    {
        // The closing IEND chunk is 12 bytes long, so a limit 5 bytes short falls inside it: the
        // image data still fits and the failure comes at the very end. The frame is unchanged, so
        // the size of the previous file is the right measure.
        FileSizeLimit limit(complete - 5);
        testing::internal::CaptureStderr();
        saveScreenshot();
    }
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(endsWith(err, "Error during PNG end\n")) << err;
    EXPECT_EQ(readFileBytes("cart-003.png").size(), complete - 5);
}

}  // namespace
