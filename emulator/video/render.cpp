#include "video/render.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "video/vdp.h"

namespace {

// --- Palette ------------------------------------------------------------------
struct Rgb {
    uint8_t red, green, blue;
};
constexpr Rgb kPaletteRgb[16] = {
    {0, 0, 0},       // 0 transparent (replaced by the backdrop on every R7 write)
    {0, 0, 0},       // 1 black
    {71, 183, 59},   // 2 medium green
    {124, 207, 111}, // 3 light green
    {93, 78, 255},   // 4 dark blue
    {128, 114, 255}, // 5 light blue
    {182, 98, 71},   // 6 dark red
    {93, 200, 237},  // 7 cyan
    {215, 107, 72},  // 8 medium red
    {251, 143, 108}, // 9 light red
    {195, 205, 65},  // 10 dark yellow
    {211, 218, 118}, // 11 light yellow
    {62, 159, 47},   // 12 dark green
    {182, 100, 199}, // 13 magenta
    {204, 204, 204}, // 14 grey
    {255, 255, 255}, // 15 white
};

// --- Picture layout -------------------------------------------------------------
constexpr int kCellRows = 8;          // pixel rows of one name-table row
constexpr int kRowShift = 3;          // picture row -> name-table row
constexpr int kCellRowMask = 7;       // pixel row inside a cell
constexpr int kGraphicsColumns = 32;  // name-table columns in graphics modes
constexpr int kTextColumns = 40;      // name-table columns in text mode
constexpr int kTextCellWidth = 6;     // pixels shown per text character (bits 7-2)
constexpr int kColourGroupShift = 3;  // graphics 1: eight names share a colour byte
constexpr uint32_t kThirdMask = 0xC0; // graphics 2: picture rows of one screen third
constexpr int kThirdShift = 5;        // third x 0x800 = (y AND 0xC0) shifted left 5
constexpr int kMulticolourRowShift = 2; // multicolour blocks are 4 rows high
constexpr int kMulticolourBlock = 4;  // and 4 pixels wide
constexpr int kHighNibble = 4;        // foreground colour of a colour byte
constexpr uint8_t kLowNibble = 0x0F;  // background colour of a colour byte

// --- Sprites ------------------------------------------------------------------
constexpr int kSpriteCount = 32;          // entries in the attribute table
constexpr int kSpriteEntryBytes = 4;      // Y, X, name, colour/early clock
constexpr uint8_t kSpriteListEnd = 208;   // Y value that ends the sprite list
constexpr uint32_t kSpriteLineMask = 0xFF; // sprite lines count modulo 256
constexpr uint8_t kEarlyClock = 0x80;     // attribute byte 3: shift 32 pixels left
constexpr int kEarlyClockShift = 32;
constexpr uint8_t kSpriteColour = 0x0F;   // attribute byte 3: colour
constexpr int kSpriteSizeTable[4] = {8, 16, 16, 32}; // indexed by R1 bits 1-0
constexpr uint8_t kSpriteSizeBits = kR1SpriteSize16 | kR1SpriteMagnify;
constexpr uint32_t kSpriteNameMask16 = 0xFC; // 16 x 16 patterns start at a multiple of 4
constexpr int kSpriteRightHalf = 16;      // bytes from the left to the right pattern half
constexpr uint32_t kPatternRowTop = 0x8000; // bit of pattern column 0 in a 16-bit row
constexpr uint32_t kClipLeftBase = 0x10000;
constexpr uint32_t kClipRightUnit8 = 0x200; // right clip unit, 8-pixel patterns
constexpr uint32_t kClipRightUnit16 = 2;    // right clip unit, 16-pixel patterns
constexpr int kClipRightEdge = 257;       // X + S - 257 >= 0: columns past 255
constexpr int kSpriteWidestRow = 32;      // a magnified 16 x 16 sprite row, in pixels
constexpr int kWideRowShift16 = 16;       // a 16-pixel row to the top of 32 bits
constexpr int kTextColumnsLit = 4;        // M1+M2: pixels of a column in the text colour

inline uint8_t vramAt(const Vdp& v, uint32_t offset)
{
    return v.vram[offset & kVramAddressMask];
}

inline int topBorderRows(const Vdp& v)
{
    return (v.frameHeight - kPictureRows) / 2;
}

// First pixel of picture row y for a picture of the given width.
inline uint32_t* pictureRow(Vdp& v, int y, int width)
{
    return v.frameBuffer + ptrdiff_t(topBorderRows(v) + y) * v.frameWidth + (v.frameWidth - width) / 2;
}

// For each pattern byte, eight pixel masks, bit 7 leftmost: all ones where
// the bit is set. Turning a byte into pixels is then a table row, an AND
// and an XOR per pixel, which the compiler does four or eight at a time.
struct PatternMasks {
    uint32_t row[256][8];
};
constexpr PatternMasks makePatternMasks()
{
    PatternMasks m{};
    for (int p = 0; p < 256; ++p)
        for (int i = 0; i < 8; ++i) m.row[p][i] = ((p >> (7 - i)) & 1) ? 0xFFFFFFFFu : 0u;
    return m;
}
constexpr PatternMasks kPatternMasks = makePatternMasks();

// One palette colour over four pixels: what one 16-byte store writes.
struct ColourQuad {
    alignas(16) uint32_t pixel[4];
};

// The palette spread over quads, made once per row so that a cell takes its
// two colours as whole quads instead of spreading them itself.
inline void spreadPalette(const Vdp& v, ColourQuad (&quads)[16])
{
    for (int c = 0; c < 16; ++c)
        for (int i = 0; i < 4; ++i) quads[c].pixel[i] = v.palette[c];
}

// Eight pixels from a pattern byte: set bits fg, clear bits bg.
inline void putPattern8(uint32_t* __restrict out, unsigned pattern, const ColourQuad& fg, const ColourQuad& bg)
{
    const uint32_t* mask = kPatternMasks.row[pattern];
    for (int half = 0; half < 8; half += 4)
        for (int i = 0; i < 4; ++i) out[half + i] = bg.pixel[i] ^ ((fg.pixel[i] ^ bg.pixel[i]) & mask[half + i]);
}

// A sprite pattern byte over the picture: set bits take the sprite colour,
// clear bits keep what is there. Magnified, each bit covers two pixels.
inline void putSpriteByte(uint32_t* __restrict out, unsigned pattern, uint32_t pixel, bool magnified)
{
    const uint32_t* mask = kPatternMasks.row[pattern];
    if (!magnified) {
        for (int i = 0; i < 8; ++i) out[i] ^= (out[i] ^ pixel) & mask[i];
    } else {
        for (int i = 0; i < 8; ++i) {
            out[2 * i] ^= (out[2 * i] ^ pixel) & mask[i];
            out[2 * i + 1] ^= (out[2 * i + 1] ^ pixel) & mask[i];
        }
    }
}

// `count` pixels of one colour, four at a time; a run of four or more ends
// with four that overlap the ones before rather than with single pixels.
// Nothing outside the run is written.
inline void fillPixels(uint32_t* __restrict at, ptrdiff_t count, uint32_t colour)
{
    if (count < 4) {
        for (ptrdiff_t i = 0; i < count; ++i) at[i] = colour;
        return;
    }
    const ColourQuad quad = {{colour, colour, colour, colour}};
    for (ptrdiff_t i = 0; i + 4 <= count; i += 4) std::memcpy(at + i, quad.pixel, sizeof quad.pixel);
    std::memcpy(at + count - 4, quad.pixel, sizeof quad.pixel);
}

void fillBorder(Vdp& v, int y, int pictureWidth)
{
    const int width = v.frameWidth;
    const int border = topBorderRows(v);
    const uint32_t colour = v.backdrop;
    uint32_t* frame = v.frameBuffer;
    if (y == 0) fillPixels(frame, ptrdiff_t(border) * width, colour);
    const int side = (width - pictureWidth) / 2;
    uint32_t* row = frame + ptrdiff_t(border + y) * width;
    fillPixels(row, side, colour);
    fillPixels(row + width - side, side, colour);
    if (y == kPictureRows - 1) fillPixels(frame + ptrdiff_t(border + kPictureRows) * width, ptrdiff_t(border) * width, colour);
}

// A blanked row: picture in the backdrop colour, no sprites.
inline bool blankRow(Vdp& v, int y, int width)
{
    if (v.registers[1] & kR1DisplayEnable) return false;
    std::fill_n(pictureRow(v, y, width), width, v.backdrop);
    return true;
}

// Pattern row r of a sprite, bit 15 the leftmost pixel of the pattern.
uint32_t spritePatternRow(const Vdp& v, uint32_t name, int patternSize, int r)
{
    if (patternSize == 8) return uint32_t(vramAt(v, v.spritePatternTable + 8 * name + r)) << 8;
    const uint32_t base = v.spritePatternTable + 8 * (name & kSpriteNameMask16);
    return (uint32_t(vramAt(v, base + r)) << 8) | vramAt(v, base + kSpriteRightHalf + r);
}

// Row of a sprite that starts above row y of the sprite plane (lines count
// modulo 256, so a Y near 255 starts above the picture), or a value of
// at least `size` when the sprite is not on that row.
inline int spriteRowAt(int spriteY, int y)
{
    return int(uint32_t(y - 1 - spriteY) & kSpriteLineMask);
}

// Each byte with every bit doubled: the pixels of a magnified pattern byte.
struct DoubledBytes {
    uint16_t byte[256];
};
constexpr DoubledBytes makeDoubledBytes()
{
    DoubledBytes d{};
    for (int p = 0; p < 256; ++p)
        for (int i = 0; i < 8; ++i)
            if ((p >> i) & 1) d.byte[p] = uint16_t(d.byte[p] | (3u << (2 * i)));
    return d;
}
constexpr DoubledBytes kDoubledBytes = makeDoubledBytes();

// A sprite row's pixels from a 16-bit pattern row: bit 31 the leftmost.
inline uint32_t spritePixels(uint32_t bits, bool magnified)
{
    if (!magnified) return bits << kWideRowShift16;
    return (uint32_t(kDoubledBytes.byte[bits >> 8]) << kWideRowShift16) | kDoubledBytes.byte[bits & 0xFF];
}

} // namespace

void vdpInitPalette(Vdp& v)
{
    for (int i = 0; i < 16; ++i) {
        const Rgb& c = kPaletteRgb[i];
        v.palette[i] = (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
    }
}

void renderBorderLine(Vdp& v, int y)
{
    fillBorder(v, y, ScreenModeTable[v.screenMode % kScreenModeCount].pictureWidth);
}

// The renderers copy what they need out of the record first: the frame
// buffer is written through a pointer that must not be taken to alias the
// record, so the pixel loops stay free of reloads and can be vectorised.

namespace {

// A text row: 40 characters of six pixels. The pattern of a name is looked
// up at patternTable + ((row + 8 x name) AND patternMask); with thirds the
// row holds the screen third's offset as in graphics 2.
template <bool thirds>
void drawTextRow(Vdp& v, int y)
{
    uint32_t* __restrict out = pictureRow(v, y, kTextPictureWidth);
    const uint8_t* vram = v.vram;
    const uint32_t names = v.nameTable + kTextColumns * uint32_t(y >> kRowShift);
    const uint32_t patterns = v.patternTable;
    const uint32_t patternMask = thirds ? v.patternMask : ~0u;
    const uint32_t row = (thirds ? (uint32_t(y) & kThirdMask) << kThirdShift : 0) + (y & kCellRowMask);
    const uint32_t bg = v.backdrop;
    const uint32_t diff = v.foreground ^ bg;
    for (int c = 0; c < kTextColumns; ++c, out += kTextCellWidth) {
        const uint32_t e = row + kCellRows * vram[(names + c) & kVramAddressMask];
        const uint32_t* mask = kPatternMasks.row[vram[(patterns + (e & patternMask)) & kVramAddressMask]];
        // Bits 7-2 are shown; bits 1-0 fall between characters.
        for (int i = 0; i < kTextCellWidth; ++i) out[i] = bg ^ (diff & mask[i]);
    }
}

// A multicolour row: each name gives two 4 x 4 blocks per pattern byte,
// the byte looked up as drawTextRow looks up a pattern byte.
template <bool thirds>
void drawMulticolourRow(Vdp& v, int y)
{
    uint32_t* __restrict out = pictureRow(v, y, kPictureWidth);
    const uint8_t* vram = v.vram;
    uint32_t palette[16];
    std::copy_n(v.palette, 16, palette);
    const uint32_t names = v.nameTable + kGraphicsColumns * uint32_t(y >> kRowShift);
    const uint32_t patterns = v.patternTable;
    const uint32_t patternMask = thirds ? v.patternMask : ~0u;
    const uint32_t row =
        (thirds ? (uint32_t(y) & kThirdMask) << kThirdShift : 0) + ((y >> kMulticolourRowShift) & kCellRowMask);
    for (int c = 0; c < kGraphicsColumns; ++c, out += 2 * kMulticolourBlock) {
        const uint32_t e = row + kCellRows * vram[(names + c) & kVramAddressMask];
        const uint8_t k = vram[(patterns + (e & patternMask)) & kVramAddressMask];
        const uint32_t left = palette[k >> kHighNibble];
        const uint32_t right = palette[k & kLowNibble];
        for (int i = 0; i < kMulticolourBlock; ++i) out[i] = left;
        for (int i = 0; i < kMulticolourBlock; ++i) out[kMulticolourBlock + i] = right;
    }
}

} // namespace

void renderTextLine(Vdp& v, int y)
{
    if (!blankRow(v, y, kTextPictureWidth)) drawTextRow<false>(v, y);
    fillBorder(v, y, kTextPictureWidth);
}

void renderTextThirdsLine(Vdp& v, int y)
{
    if (!blankRow(v, y, kTextPictureWidth)) drawTextRow<true>(v, y);
    fillBorder(v, y, kTextPictureWidth);
}

void renderColumnsLine(Vdp& v, int y)
{
    if (!blankRow(v, y, kTextPictureWidth)) {
        uint32_t* __restrict out = pictureRow(v, y, kTextPictureWidth);
        const uint32_t fg = v.foreground;
        const uint32_t bg = v.backdrop;
        for (int c = 0; c < kTextColumns; ++c, out += kTextCellWidth)
            for (int i = 0; i < kTextCellWidth; ++i) out[i] = i < kTextColumnsLit ? fg : bg;
    }
    fillBorder(v, y, kTextPictureWidth);
}

// In graphics 1 every table lookup stays inside video RAM: the name table
// starts at a multiple of 0x400 (its 768 bytes end by 0x3EFF), the colour
// table at a multiple of 0x40 (32 bytes) and the pattern table at a
// multiple of 0x800 (2 KiB), each at most kAddressMask16k. The bases are
// confined to those multiples once per row, so the cells need no masks.
constexpr uint32_t kGraphics1NameBase = 0x3C00;
constexpr uint32_t kGraphics1ColourBase = 0x3FC0;
constexpr uint32_t kGraphics1PatternBase = 0x3800;

void renderGraphics1Line(Vdp& v, int y)
{
    if (!blankRow(v, y, kPictureWidth)) {
        uint32_t* __restrict out = pictureRow(v, y, kPictureWidth);
        ColourQuad palette[16];
        spreadPalette(v, palette);
        const uint8_t* names = v.vram + (v.nameTable & kGraphics1NameBase) + kGraphicsColumns * (y >> kRowShift);
        const uint8_t* colours = v.vram + (v.colourTable & kGraphics1ColourBase);
        const uint8_t* patterns = v.vram + (v.patternTable & kGraphics1PatternBase) + (y & kCellRowMask);
        for (int c = 0; c < kGraphicsColumns; ++c, out += 8) {
            const unsigned name = names[c];
            const uint8_t k = colours[name >> kColourGroupShift];
            putPattern8(out, patterns[kCellRows * name], palette[k >> kHighNibble], palette[k & kLowNibble]);
        }
        renderSpriteLine(v, y);
    }
    fillBorder(v, y, kPictureWidth);
}

void renderGraphics2Line(Vdp& v, int y)
{
    if (!blankRow(v, y, kPictureWidth)) {
        uint32_t* __restrict out = pictureRow(v, y, kPictureWidth);
        const uint8_t* vram = v.vram;
        ColourQuad palette[16];
        spreadPalette(v, palette);
        const uint32_t names = v.nameTable + kGraphicsColumns * uint32_t(y >> kRowShift);
        const uint32_t colours = v.colourTable;
        const uint32_t colourMask = v.colourMask;
        const uint32_t patterns = v.patternTable;
        const uint32_t patternMask = v.patternMask;
        // Each third of the screen has its own 0x800 bytes of patterns and
        // colours, unless the masks fold the thirds together.
        const uint32_t third = (uint32_t(y) & kThirdMask) << kThirdShift;
        const uint32_t row = third + (y & kCellRowMask);
        for (int c = 0; c < kGraphicsColumns; ++c, out += 8) {
            const uint32_t e = row + kCellRows * vram[(names + c) & kVramAddressMask];
            const uint8_t k = vram[(colours + (e & colourMask)) & kVramAddressMask];
            const uint8_t p = vram[(patterns + (e & patternMask)) & kVramAddressMask];
            putPattern8(out, p, palette[k >> kHighNibble], palette[k & kLowNibble]);
        }
        renderSpriteLine(v, y);
    }
    fillBorder(v, y, kPictureWidth);
}

void renderMulticolourLine(Vdp& v, int y)
{
    if (!blankRow(v, y, kPictureWidth)) {
        drawMulticolourRow<false>(v, y);
        renderSpriteLine(v, y);
    }
    fillBorder(v, y, kPictureWidth);
}

void renderMulticolourThirdsLine(Vdp& v, int y)
{
    if (!blankRow(v, y, kPictureWidth)) {
        drawMulticolourRow<true>(v, y);
        renderSpriteLine(v, y);
    }
    fillBorder(v, y, kPictureWidth);
}

uint32_t scanSpriteLine(Vdp& v, int y)
{
    // While the flag is clear the number bits read 0; once set, flag and
    // number stay until the status register is read.
    const bool reported = v.status & kStatusFifthSprite;
    if (!reported) v.status &= uint8_t(~kStatusFifthNumber);

    const int size = kSpriteSizeTable[v.registers[1] & kSpriteSizeBits];
    const uint32_t attributes = v.spriteAttributeTable;
    uint32_t taken = 0;
    int takenCount = 0;
    for (int i = 0; i < kSpriteCount; ++i) {
        const int spriteY = vramAt(v, attributes + kSpriteEntryBytes * i);
        if (spriteY == kSpriteListEnd) break;
        if (spriteRowAt(spriteY, y) >= size) continue;
        if (takenCount == v.spriteLimit) {
            if (!reported) v.status = uint8_t(v.status | kStatusFifthSprite | i);
            break;
        }
        taken |= 1u << i;
        ++takenCount;
    }
    return taken;
}

void renderSpriteLine(Vdp& v, int y)
{
    const uint8_t r1 = v.registers[1];
    const int patternSize = kSpriteSizeTable[r1 & kR1SpriteSize16];
    const int size = kSpriteSizeTable[r1 & kSpriteSizeBits];
    const bool magnified = r1 & kR1SpriteMagnify;
    const uint32_t attributes = v.spriteAttributeTable;
    uint32_t taken = scanSpriteLine(v, y);

    // Highest number first, so lower-numbered sprites end up on top.
    uint32_t* row = pictureRow(v, y, kPictureWidth);
    const int scale = magnified ? 2 : 1;
    while (taken != 0) {
        const int i = 31 - std::countl_zero(taken);
        taken &= ~(1u << i);
        const uint32_t entry = attributes + kSpriteEntryBytes * i;
        const uint8_t flags = vramAt(v, entry + 3);
        const int x = vramAt(v, entry + 1) - ((flags & kEarlyClock) ? kEarlyClockShift : 0);
        const int colour = flags & kSpriteColour;
        if (x <= -size || colour == 0) continue;   // colour 0 draws nothing (it still collides)

        int r = spriteRowAt(vramAt(v, entry), y);
        if (magnified) r >>= 1;
        uint32_t bits = spritePatternRow(v, vramAt(v, entry + 2), patternSize, r);

        // Remove whole pattern columns that lie outside the picture.
        if (x < 0) bits &= (kClipLeftBase >> ((-x) / scale)) - 1;
        const int over = x + size - kClipRightEdge;
        if (over >= 0) {
            const uint32_t unit = patternSize == 8 ? kClipRightUnit8 : kClipRightUnit16;
            bits &= ~((unit << (over / scale)) - 1);
        }

        const uint32_t pixel = v.palette[colour];
        if (x >= 0 && x + size <= kPictureWidth) {
            // Wholly inside the picture: blend whole pattern bytes without branches.
            uint32_t* __restrict at = row + x;
            putSpriteByte(at, bits >> 8, pixel, magnified);
            if (patternSize == 16) putSpriteByte(at + (magnified ? 16 : 8), bits & 0xFF, pixel, magnified);
            continue;
        }
        while (bits != 0) {
            const int c = std::countl_zero(uint16_t(bits));
            bits &= ~(kPatternRowTop >> c);
            if (!magnified) {
                row[x + c] = pixel;
            } else {
                // With an odd negative X one half can fall left of the
                // picture, where the border fill would overwrite it anyway.
                const int column = x + 2 * c;
                if (column >= 0) row[column] = pixel;
                row[column + 1] = pixel;
            }
        }
    }
}

bool spritesCollide(Vdp& v)
{
    const uint32_t attributes = v.spriteAttributeTable;
    int spriteY[kSpriteCount];
    int count = 0;
    while (count < kSpriteCount) {
        spriteY[count] = vramAt(v, attributes + kSpriteEntryBytes * count);
        if (spriteY[count] == kSpriteListEnd) break;
        ++count;
    }
    if (count < 2) return false;

    const uint8_t r1 = v.registers[1];
    const int patternSize = kSpriteSizeTable[r1 & kR1SpriteSize16];
    const int size = kSpriteSizeTable[r1 & kSpriteSizeBits];
    const bool magnified = r1 & kR1SpriteMagnify;
    // Every line of the 256-line sprite plane, with the sprites the per-line
    // limit lets through: pixels in common on the same line collide.
    for (int y = 0; y <= int(kSpriteLineMask); ++y) {
        int x[kSpriteCount];
        uint32_t pixels[kSpriteCount];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            int r = spriteRowAt(spriteY[i], y);
            if (r >= size) continue;
            if (n == v.spriteLimit) break;
            const uint32_t entry = attributes + kSpriteEntryBytes * i;
            const uint8_t flags = vramAt(v, entry + 3);
            x[n] = vramAt(v, entry + 1) - ((flags & kEarlyClock) ? kEarlyClockShift : 0);
            if (magnified) r >>= 1;
            pixels[n] = spritePixels(spritePatternRow(v, vramAt(v, entry + 2), patternSize, r), magnified);
            for (int k = 0; k < n; ++k) {
                const int dx = x[n] - x[k];
                if (dx >= kSpriteWidestRow || dx <= -kSpriteWidestRow) continue;
                const uint32_t common = dx >= 0 ? pixels[k] & (pixels[n] >> dx) : pixels[n] & (pixels[k] >> -dx);
                if (common != 0) return true;
            }
            ++n;
        }
    }
    return false;
}
