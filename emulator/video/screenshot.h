// PNG screenshots (F5): the whole frame buffer, borders included, saved as a
// numbered PNG file next to the cartridge image.
#pragma once

#include <string>

constexpr int kScreenshotMaxNumber = 999;  // numbers run 001-999; 999 is reused

// The name the next screenshot gets for a cartridge path: the path cut at its
// last '.', then "-NNN.png" with the lowest number whose file is not there.
std::string screenshotFileName(const std::string& romPath);

// Saves the frame buffer as the PNG file `path`. Errors are printed on the
// standard error stream; false when there is no frame buffer or the file
// was not written in full.
bool screenshotSaveTo(const std::string& path);

// Saves the frame buffer under screenshotFileName(settings.romPath). Errors
// are printed on the standard error stream and cost only the picture.
void saveScreenshot();
