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
// In graphics 1 every table lookup stays inside video RAM: the name table
// starts at a multiple of 0x400 (its 768 bytes end by 0x3EFF), the colour
// table at a multiple of 0x40 (32 bytes) and the pattern table at a
// multiple of 0x800 (2 KiB), each at most kAddressMask16k. The bases are
// confined to those multiples once per row, so the cells need no masks.
constexpr uint32_t kGraphics1NameBase = 0x3C00;
constexpr uint32_t kGraphics1ColourBase = 0x3FC0;
constexpr uint32_t kGraphics1PatternBase = 0x3800;
constexpr int kColourGroups = 32;     // graphics 1: colour bytes, one per eight names
// In graphics 2 the colour and pattern tables start at 0 or 0x2000 and a
// lookup adds at most 0x1FFF (third, name and row, then the table mask), so
// it stays inside video RAM too; the name table is placed as in graphics 1.
constexpr uint32_t kGraphics2TableBase = 0x2000;
constexpr uint32_t kGraphics2LookupMask = 0x1FFF;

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

constexpr int kCompareBlock = 16;     // bytes compared at a time by sameBytes

// True when the first n bytes at a and b are the same, n a multiple of
// kCompareBlock; whole blocks are compared, without an early exit.
inline bool sameBytes(const void* a, const void* b, int n)
{
    using Block = uint64_t __attribute__((vector_size(kCompareBlock)));
    Block differ{};
    for (int i = 0; i < n; i += kCompareBlock) {
        Block x, y;
        std::memcpy(&x, static_cast<const uint8_t*>(a) + i, kCompareBlock);
        std::memcpy(&y, static_cast<const uint8_t*>(b) + i, kCompareBlock);
        differ |= x ^ y;
    }
    return (differ[0] | differ[1]) == 0;
}

// Four pixels in one value, as one 16-byte store writes them (a GCC and
// Clang vector type: one SSE register on x86-64, plain words where there is
// no such register). Pixels4{} + c is colour c over all four.
using Pixels4 = uint32_t __attribute__((vector_size(16)));

inline Pixels4 loadPixels4(const uint32_t* at)
{
    Pixels4 p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

inline void storePixels4(uint32_t* at, Pixels4 p)
{
    std::memcpy(at, &p, sizeof p);
}

// The palette with every colour over four pixels, made once per row so
// that a cell takes its two colours whole instead of spreading them itself.
inline void spreadPalette(const Vdp& v, Pixels4 (&quads)[16])
{
    for (int c = 0; c < 16; ++c) quads[c] = Pixels4{} + v.palette[c];
}

// Graphics 1 colours: each group of eight names shares one colour byte.
// The two colours of every group as quads, kept while the colour bytes and
// the palette are the ones they were made from (compared byte for byte, so
// any change, however made, is seen). The zero-filled table at start is
// right for its all-zero key. Not machine state.
struct GroupColours {
    uint8_t colourBytes[kColourGroups];    // the colour table it was made from
    uint32_t palette[16];                  // and the palette
    struct {
        Pixels4 background;                // clear pattern bits
        Pixels4 toForeground;              // background XOR foreground
    } group[kColourGroups];
};
GroupColours groupColours;

const GroupColours& currentGroupColours(const Vdp& v, const uint8_t* colourBytes)
{
    GroupColours& g = groupColours;
    if (sameBytes(colourBytes, g.colourBytes, kColourGroups) && sameBytes(v.palette, g.palette, sizeof g.palette))
        return g;
    std::memcpy(g.colourBytes, colourBytes, kColourGroups);
    std::memcpy(g.palette, v.palette, sizeof g.palette);
    for (int i = 0; i < kColourGroups; ++i) {
        const uint32_t bg = v.palette[colourBytes[i] & kLowNibble];
        const uint32_t fg = v.palette[colourBytes[i] >> kHighNibble];
        g.group[i].background = Pixels4{} + bg;
        g.group[i].toForeground = Pixels4{} + (bg ^ fg);
    }
    return g;
}

// Eight pixels from a pattern byte: clear bits bg, set bits bg XOR toFg
// (the foreground).
inline void putPattern8(uint32_t* out, unsigned pattern, Pixels4 bg, Pixels4 toFg)
{
    const uint32_t* mask = kPatternMasks.row[pattern];
    storePixels4(out, bg ^ (toFg & loadPixels4(mask)));
    storePixels4(out + 4, bg ^ (toFg & loadPixels4(mask + 4)));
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

// Eight pixels of a sprite over the picture: set bits of the pattern byte
// take the sprite colour, clear bits keep what is there.
inline void blendSpriteByte(uint32_t* out, unsigned pattern, Pixels4 colour)
{
    const uint32_t* mask = kPatternMasks.row[pattern];
    for (int half = 0; half < 8; half += 4) {
        const Pixels4 under = loadPixels4(out + half);
        storePixels4(out + half, under ^ ((under ^ colour) & loadPixels4(mask + half)));
    }
}

// A sprite pattern byte over the picture; magnified, each bit covers two
// pixels, which is the byte with every bit doubled.
inline void putSpriteByte(uint32_t* out, unsigned pattern, uint32_t pixel, bool magnified)
{
    const Pixels4 colour = Pixels4{} + pixel;
    if (!magnified) {
        blendSpriteByte(out, pattern, colour);
    } else {
        const unsigned doubled = kDoubledBytes.byte[pattern];
        blendSpriteByte(out, doubled >> 8, colour);
        blendSpriteByte(out + 8, doubled & 0xFF, colour);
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
    const Pixels4 quad = Pixels4{} + colour;
    uint32_t* const lastFour = at + count - 4;
    for (; at < lastFour; at += 4) storePixels4(at, quad);
    storePixels4(lastFour, quad);
}

// The top or bottom border: whole frame rows, sixteen pixels a loop turn.
void fillBorderRows(uint32_t* __restrict at, ptrdiff_t count, uint32_t colour)
{
    const Pixels4 quad = Pixels4{} + colour;
    for (; count >= 16; count -= 16, at += 16) {
        storePixels4(at, quad);
        storePixels4(at + 4, quad);
        storePixels4(at + 8, quad);
        storePixels4(at + 12, quad);
    }
    fillPixels(at, count, colour);
}

void fillBorder(Vdp& v, int y, int pictureWidth)
{
    const int width = v.frameWidth;
    const int border = topBorderRows(v);
    const uint32_t colour = v.backdrop;
    uint32_t* frame = v.frameBuffer;
    if (y == 0) fillBorderRows(frame, ptrdiff_t(border) * width, colour);
    const int side = (width - pictureWidth) / 2;
    uint32_t* row = frame + ptrdiff_t(border + y) * width;
    fillPixels(row, side, colour);
    fillPixels(row + width - side, side, colour);
    if (y == kPictureRows - 1)
        fillBorderRows(frame + ptrdiff_t(border + kPictureRows) * width, ptrdiff_t(border) * width, colour);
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


// A sprite row's pixels from a 16-bit pattern row: bit 31 the leftmost.
inline uint32_t spritePixels(uint32_t bits, bool magnified)
{
    if (!magnified) return bits << kWideRowShift16;
    return (uint32_t(kDoubledBytes.byte[bits >> 8]) << kWideRowShift16) | kDoubledBytes.byte[bits & 0xFF];
}

// --- Sprites of each line -------------------------------------------------------
// Which sprites each of the 256 lines of the sprite plane holds, worked out
// for all lines at once: the ones drawn (bit i for sprite i, at most the
// limit) and the first one past the limit. Only the sprite size, the limit
// and the Y bytes up to the one that ends the list decide it, so the table
// is made again only when one of those differs from what it was made from,
// compared byte for byte however the video RAM was changed. It is not
// machine state: after a state load, or for another Vdp record, the same
// comparison finds it stale.
constexpr int kSpriteLines = int(kSpriteLineMask) + 1;
constexpr int kSpriteAttributeBytes = kSpriteCount * kSpriteEntryBytes;
constexpr uint32_t kSpriteAttributeBase = 0x3F80; // the table starts at a multiple of 0x80
constexpr int8_t kNoFifthSprite = -1;

struct SpriteLines {
    bool made;                                  // false until first made
    uint8_t size;                               // sprite height in lines
    uint8_t limit;                              // sprites drawn per line
    uint8_t liveBytes;                          // attribute bytes through the list's end
    uint8_t attributes[kSpriteAttributeBytes];  // the attribute table last seen
    uint8_t spriteY[kSpriteCount];              // the Y bytes it was made from
    uint32_t drawn[kSpriteLines];               // bit i: sprite i is drawn on the line
    int8_t fifth[kSpriteLines];                 // first sprite past the limit, or kNoFifthSprite
};
SpriteLines spriteLines;

void makeSpriteLines(SpriteLines& t)
{
    std::fill_n(t.drawn, kSpriteLines, 0u);
    std::fill_n(t.fifth, kSpriteLines, kNoFifthSprite);
    uint8_t count[kSpriteLines] = {};
    int i = 0;
    for (; i < kSpriteCount && t.spriteY[i] != kSpriteListEnd; ++i) {
        // A sprite at Y covers lines Y + 1 to Y + size, counted modulo 256.
        for (int r = 0; r < t.size; ++r) {
            const int line = int((t.spriteY[i] + 1u + unsigned(r)) & kSpriteLineMask);
            if (count[line] < t.limit) {
                t.drawn[line] |= 1u << i;
                ++count[line];
            } else if (t.fifth[line] == kNoFifthSprite) {
                t.fifth[line] = int8_t(i);
            }
        }
    }
    // The Y bytes of the sprites and of the entry that ends the list.
    const int lastY = kSpriteEntryBytes * std::min(i, kSpriteCount - 1) + 1;
    t.liveBytes = uint8_t((lastY + kCompareBlock - 1) / kCompareBlock * kCompareBlock);
    t.made = true;
}

// Called when the live attribute bytes differ from the ones last seen:
// the table is made again unless the Y bytes are all as they were.
void refreshSpriteLines(SpriteLines& t, const uint8_t* attributes, uint8_t size, uint8_t limit)
{
    std::memcpy(t.attributes, attributes, kSpriteAttributeBytes);
    uint8_t spriteY[kSpriteCount];
    for (int i = 0; i < kSpriteCount; ++i) spriteY[i] = attributes[kSpriteEntryBytes * i];
    if (t.made && t.size == size && t.limit == limit && sameBytes(spriteY, t.spriteY, kSpriteCount)) return;
    std::memcpy(t.spriteY, spriteY, kSpriteCount);
    t.size = size;
    t.limit = limit;
    makeSpriteLines(t);
}

// The table for the present sprites, made again first when it is stale.
inline const SpriteLines& currentSpriteLines(const Vdp& v)
{
    SpriteLines& t = spriteLines;
    const uint8_t* attributes = v.vram + (v.spriteAttributeTable & kSpriteAttributeBase);
    const uint8_t size = uint8_t(kSpriteSizeTable[v.registers[1] & kSpriteSizeBits]);
    if (!t.made || t.size != size || t.limit != v.spriteLimit || !sameBytes(attributes, t.attributes, t.liveBytes))
        refreshSpriteLines(t, attributes, size, v.spriteLimit);
    return t;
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
    const Pixels4 bg = Pixels4{} + v.backdrop;
    const Pixels4 toFg = Pixels4{} + (v.foreground ^ v.backdrop);
    // Bits 7-2 are shown; bits 1-0 fall between characters. Each character
    // is written as eight pixels, its last two covered by the next
    // character, or by the right border, which the caller fills afterwards.
    for (int c = 0; c < kTextColumns; ++c, out += kTextCellWidth) {
        const uint32_t e = row + kCellRows * vram[(names + c) & kVramAddressMask];
        putPattern8(out, vram[(patterns + (e & patternMask)) & kVramAddressMask], bg, toFg);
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

void renderGraphics1Line(Vdp& v, int y)
{
    if (!blankRow(v, y, kPictureWidth)) {
        uint32_t* __restrict out = pictureRow(v, y, kPictureWidth);
        const uint8_t* names = v.vram + (v.nameTable & kGraphics1NameBase) + kGraphicsColumns * (y >> kRowShift);
        const uint8_t* patterns = v.vram + (v.patternTable & kGraphics1PatternBase) + (y & kCellRowMask);
        const GroupColours& colours = currentGroupColours(v, v.vram + (v.colourTable & kGraphics1ColourBase));
        // Eight cells a turn: the loop's own counting is a tenth of a cell's work.
#pragma GCC unroll 8
        for (int c = 0; c < kGraphicsColumns; ++c, out += 8) {
            const unsigned name = names[c];
            const auto& group = colours.group[name >> kColourGroupShift];
            putPattern8(out, patterns[kCellRows * name], group.background, group.toForeground);
        }
        renderSpriteLine(v, y);
    }
    fillBorder(v, y, kPictureWidth);
}

void renderGraphics2Line(Vdp& v, int y)
{
    if (!blankRow(v, y, kPictureWidth)) {
        uint32_t* __restrict out = pictureRow(v, y, kPictureWidth);
        Pixels4 palette[16];
        spreadPalette(v, palette);
        const uint8_t* names = v.vram + (v.nameTable & kGraphics1NameBase) + kGraphicsColumns * (y >> kRowShift);
        const uint8_t* colours = v.vram + (v.colourTable & kGraphics2TableBase);
        const uint8_t* patterns = v.vram + (v.patternTable & kGraphics2TableBase);
        const uint32_t colourMask = v.colourMask & kGraphics2LookupMask;
        const uint32_t patternMask = v.patternMask & kGraphics2LookupMask;
        // Each third of the screen has its own 0x800 bytes of patterns and
        // colours, unless the masks fold the thirds together.
        const uint32_t third = (uint32_t(y) & kThirdMask) << kThirdShift;
        const uint32_t row = third + (y & kCellRowMask);
#pragma GCC unroll 8
        for (int c = 0; c < kGraphicsColumns; ++c, out += 8) {
            const uint32_t e = row + kCellRows * names[c];
            const uint8_t k = colours[e & colourMask];
            const Pixels4 bg = palette[k & kLowNibble];
            putPattern8(out, patterns[e & patternMask], bg, bg ^ palette[k >> kHighNibble]);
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
    if (vramAt(v, v.spriteAttributeTable) == kSpriteListEnd) return 0;   // the list is empty
    const SpriteLines& lines = currentSpriteLines(v);
    const int line = int(uint32_t(y) & kSpriteLineMask);
    if (!reported && lines.fifth[line] != kNoFifthSprite)
        v.status = uint8_t(v.status | kStatusFifthSprite | lines.fifth[line]);
    return lines.drawn[line];
}

void renderSpriteLine(Vdp& v, int y)
{
    uint32_t taken = scanSpriteLine(v, y);
    if (taken == 0) return;
    const uint8_t r1 = v.registers[1];
    const int patternSize = kSpriteSizeTable[r1 & kR1SpriteSize16];
    const int size = kSpriteSizeTable[r1 & kSpriteSizeBits];
    const bool magnified = r1 & kR1SpriteMagnify;
    const uint32_t attributes = v.spriteAttributeTable;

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
    if (vramAt(v, attributes) == kSpriteListEnd) return false;   // the list is empty
    const uint8_t r1 = v.registers[1];
    const int patternSize = kSpriteSizeTable[r1 & kR1SpriteSize16];
    const bool magnified = r1 & kR1SpriteMagnify;
    const SpriteLines& lines = currentSpriteLines(v);
    // Every line of the 256-line sprite plane, with the sprites the per-line
    // limit lets through: pixels in common on the same line collide. Lines
    // with fewer than two such sprites have nothing to compare.
    for (int y = 0; y < kSpriteLines; ++y) {
        uint32_t drawn = lines.drawn[y];
        if ((drawn & (drawn - 1)) == 0) continue;
        int x[kSpriteCount];
        uint32_t pixels[kSpriteCount];
        int n = 0;
        while (drawn != 0) {
            const int i = std::countr_zero(drawn);
            drawn &= drawn - 1;
            const uint32_t entry = attributes + kSpriteEntryBytes * i;
            const uint8_t flags = vramAt(v, entry + 3);
            x[n] = vramAt(v, entry + 1) - ((flags & kEarlyClock) ? kEarlyClockShift : 0);
            int r = spriteRowAt(vramAt(v, entry), y);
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
