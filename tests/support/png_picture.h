// PNG files as pictures of frame-buffer pixels (0x00RRGGBB, top row first),
// read and written through libpng, so the pictures the emulator and the
// test runners save can be compared with frames and window captures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width * height, 0x00RRGGBB
    bool opaque = true;            // every alpha value of the file was 255
};

// Reads any PNG libpng understands, converted to 8-bit RGBA. False, with
// libpng's reason in `error`, when the file cannot be read or decoded.
bool readPngPicture(const std::string& path, PngPicture& picture, std::string& error);

// Writes `pixels` (0x00RRGGBB) as an 8-bit RGB PNG. False, with the reason
// in `error`, on failure.
bool writePngPicture(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error);
