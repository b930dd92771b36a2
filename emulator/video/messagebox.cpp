#include "video/messagebox.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/machine.h"
#include "core/host.h"

const char* const kMessageBadRead[kMessageLineCount] = {
    "", "ERROR", "", "BAD READ FROM INPUT FILE", "", "TERMINATING", ""};
const char* const kMessageCannotWrite[kMessageLineCount] = {
    "", "ERROR", "", "CANNOT WRITE TO OUTPUT", "", "TERMINATING", ""};
const char* const kMessageCannotCreate[kMessageLineCount] = {
    "", "ERROR", "", "CANNOT CREATE OUTPUT FILE", "", "TERMINATING", ""};
const char* const kMessageMissingLoadFile[kMessageLineCount] = {
    "", "ERROR", "", "LOAD FILE DOES NOT EXIST", "", "TERMINATING", ""};

namespace {

constexpr uint32_t kBoxInk = 0xFEFEFE;     // frame and text
constexpr uint32_t kBoxPaper = 0x800000;   // inside of the box
constexpr int kGlyphSize = 8;              // glyphs are 8 x 8 pixels
constexpr int kBoxPaddingWidth = 16;       // box width beyond the longest line
constexpr int kBoxPaddingHeight = 4;       // box height beyond the text rows
constexpr int kTextTopOffset = 2;          // first text row below the box top
constexpr int kEmptyBoxLeft = 131;         // left edge of a box without lines
constexpr uint16_t kFontBase = 0xF700;     // glyph of character c at kFontBase + 8c (c signed)

int lineLength(const char* line)
{
    int n = 0;
    if (line != nullptr)
        while (n < kMessageMaxLength && line[n] != '\0') ++n;
    return n;
}

} // namespace

void showMessageBox(const char* const* lines, int count)
{
    count = lines == nullptr ? 0 : std::clamp(count, 0, kMessageMaxLines);
    uint32_t* frame = machineMemory.frameBuffer;
    const uint8_t* image = machineMemory.image;

    if (frame != nullptr && image != nullptr) {
        constexpr int W = kFrameWidth;
        constexpr int H = kFrameHeight;
        int longest = 0;
        for (int k = 0; k < count; ++k) longest = std::max(longest, lineLength(lines[k]));
        const int w = count < 1 ? kBoxPaddingWidth : kGlyphSize * longest + kBoxPaddingWidth;
        const int x = count < 1 ? kEmptyBoxLeft : (W - w) / 2;
        const int h = kGlyphSize * count + kBoxPaddingHeight;
        const int y = (H - h) / 2;

        for (int row = 0; row < h; ++row) {
            uint32_t* out = frame + ptrdiff_t(y + row) * W + x;
            if (row == 0 || row == h - 1) {
                std::fill_n(out, w, kBoxInk);
            } else {
                out[0] = kBoxInk;
                std::fill_n(out + 1, w - 2, kBoxPaper);
                out[w - 1] = kBoxInk;
            }
        }

        for (int k = 0; k < count; ++k) {
            const int n = lineLength(lines[k]);
            const int start = (W - kGlyphSize * n) / 2;   // each line centred on its own
            const int top = y + kTextTopOffset + kGlyphSize * k;
            for (int j = 0; j < n; ++j) {
                // The character is taken as signed: codes 0x80-0xFF reach below the font base.
                const int c = static_cast<int8_t>(lines[k][j]);
                const uint16_t glyph = uint16_t(kFontBase + kGlyphSize * c);
                for (int r = 0; r < kGlyphSize; ++r) {
                    const uint8_t bits = image[uint16_t(glyph + r)];
                    uint32_t* out = frame + ptrdiff_t(top + r) * W + start + kGlyphSize * j;
                    for (int b = 7; b >= 0; --b)
                        if (bits & (1u << b)) out[7 - b] = kBoxInk;
                }
            }
        }
        hostPresent(frame, W, H);
    }
    quitRequested = kQuitMessageBox;
}
