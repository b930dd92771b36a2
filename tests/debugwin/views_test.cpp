// The debugger window's views decoded from hand-made video RAM and
// registers: register decoding, pattern and name-table pictures, colour
// groups, sprite lists with the fifth-sprite rule, pitches and note names,
// and timeline placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "debug/views.h"

namespace {

// A palette whose pixels name their colour number, so a picture reads back
// as colours.
struct NumberedPalette {
    uint32_t pixels[16];
    NumberedPalette()
    {
        // The low four bits are the colour number. The added 0x100 keeps colour 0 apart from the
        // zeros a fresh picture buffer holds.
        for (int i = 0; i < 16; ++i) pixels[i] = 0x100u + uint32_t(i);
    }
};
const NumberedPalette kPalette;
// Differs from all sixteen palette pixels, but its low four bits are F, so it has to be recognised
// before a pixel is reduced to a colour number.
constexpr uint32_t kGrid = 0xABCDEF;

// Starts as all-zero video RAM and registers, so a test sets just the bytes it is about.
struct Machine {
    std::vector<uint8_t> vram = std::vector<uint8_t>(kVramSize, 0);
    uint8_t registers[8] = {};
    // The state points into this object and copies nothing, so the machine must outlive it and
    // later writes to vram show through.
    VdpState state() const { return {vram.data(), registers}; }
    // Values fill the registers from R0 upward, and there is room for eight. A shorter list leaves
    // the rest as they were.
    void regs(std::initializer_list<uint8_t> values)
    {
        int i = 0;
        for (uint8_t v : values) registers[i++] = v;
    }
};

// Table addresses are register values times a step. In the first row R2 = 6 gives 6 * 0x400 =
// 0x1800, R3 = 0x80 gives 0x80 * 0x40 = 0x2000, R5 = 0x36 gives 0x36 * 0x80 = 0x1B00 and R6 = 7
// gives 7 * 0x800 = 0x3800. R7 = 0xF4 splits into foreground 15 and backdrop 4.
TEST(DebugViews, RegistersDecodeModeTablesColoursAndSizes)
{
    struct Case {
        const char* what;
        uint8_t r[8];
        ScreenModeIndex mode;
        uint32_t name, colour, pattern, attributes, spritePatterns;
        uint32_t colourMask, patternMask;
        int spriteSize, columns, foreground, backdrop;
        bool display, interrupt, sprites;
    };
    // The mask of a table that is not folded: every address bit passes.
    const uint32_t all = 0xFFFFFFFFu;
    // In graphics 2 the top bit of R3 picks the base and its other bits form the mask: 0xFF gives
    // 0x1FFF, while 0x9F leaves 0x1F, so 0x07FF, and all thirds share one table. With R1 bit 7
    // clear the bases are cut to 12 bits: R2 = 0x0F would be 0x3C00 and becomes 0x0C00. Sprite
    // size is 8, doubled by R1 bit 1 and again by bit 0, so 0xCB gives 32.
    const Case cases[] = {
        {"graphics 1", {0x00, 0xE0, 0x06, 0x80, 0x00, 0x36, 0x07, 0xF4}, ScreenGraphics1,
         0x1800, 0x2000, 0x0000, 0x1B00, 0x3800, all, all, 8, 32, 15, 4, true, true, true},
        {"graphics 2, whole tables", {0x02, 0xC2, 0x0E, 0xFF, 0x03, 0x76, 0x03, 0x01}, ScreenGraphics2,
         0x3800, 0x2000, 0x0000, 0x3B00, 0x1800, 0x1FFF, 0x1FFF, 16, 32, 0, 1, true, false, true},
        {"graphics 2, folded thirds", {0x02, 0x80, 0x06, 0x9F, 0x04, 0x36, 0x00, 0x00}, ScreenGraphics2,
         0x1800, 0x2000, 0x2000, 0x1B00, 0x0000, 0x07FF, 0x07FF, 8, 32, 0, 0, false, false, true},
        {"4 KiB: bases kept in the first 4 KiB", {0x00, 0x40, 0x0F, 0xFF, 0x07, 0x7F, 0x07, 0x00}, ScreenGraphics1,
         0x0C00, 0x0FC0, 0x0800, 0x0F80, 0x0800, all, all, 8, 32, 0, 0, true, false, true},
        {"text", {0x00, 0xD0, 0x02, 0x00, 0x01, 0x00, 0x00, 0x1F}, ScreenText,
         0x0800, 0x0000, 0x0800, 0x0000, 0x0000, all, all, 8, 40, 1, 15, true, false, false},
        {"multicolour, magnified 16 x 16 sprites", {0x00, 0xCB, 0x05, 0x00, 0x01, 0x20, 0x00, 0x00},
         ScreenMulticolour, 0x1400, 0x0000, 0x0800, 0x1000, 0x0000, all, all, 32, 32, 0, 0, true, false, true},
        {"magnified 8 x 8 sprites", {0x00, 0xC1, 0x05, 0x00, 0x01, 0x20, 0x00, 0x00}, ScreenGraphics1,
         0x1400, 0x0000, 0x0800, 0x1000, 0x0000, all, all, 16, 32, 0, 0, true, false, true},
        {"M1 + M2: columns", {0x00, 0xD8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, ScreenColumns,
         0, 0, 0, 0, 0, all, all, 8, 40, 0, 0, true, false, false},
        {"M1 + M3: text by thirds", {0x02, 0xD0, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00}, ScreenTextThirds,
         0, 0, 0x2000, 0, 0, all, 0x1FFF, 8, 40, 0, 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes the registers alone; nothing here depends on video RAM.
        const VdpRegistersView v = viewVdpRegisters(c.r);
        EXPECT_EQ(v.mode, c.mode);
        EXPECT_EQ(v.nameTable, c.name);
        EXPECT_EQ(v.colourTable, c.colour);
        EXPECT_EQ(v.patternTable, c.pattern);
        EXPECT_EQ(v.spriteAttributes, c.attributes);
        EXPECT_EQ(v.spritePatterns, c.spritePatterns);
        EXPECT_EQ(v.colourMask, c.colourMask);
        EXPECT_EQ(v.patternMask, c.patternMask);
        EXPECT_EQ(v.spriteScreenSize, c.spriteSize);
        EXPECT_EQ(v.columns, c.columns);
        EXPECT_EQ(v.foreground, c.foreground);
        EXPECT_EQ(v.backdrop, c.backdrop);
        EXPECT_EQ(v.displayOn, c.display);
        EXPECT_EQ(v.interruptOn, c.interrupt);
        EXPECT_EQ(v.modeShowsSprites, c.sprites);
    }
}

// The colour numbers of one 8-pixel row of a picture.
std::string rowColours(const uint32_t* row, int count)
{
    std::string s;
    // The grid test comes first, since masking a grid pixel would print it as colour F.
    for (int i = 0; i < count; ++i) s += (row[i] == kGrid) ? '#' : "0123456789ABCDEF"[row[i] & 0xF];
    return s;
}

TEST(DebugViews, PatternSheetShowsEachTileInItsModeColours)
{
    struct Case {
        const char* what;
        uint8_t r[8];
        int third, tile, row;
        std::vector<std::pair<uint32_t, uint8_t>> bytes;   // video RAM address, value
        const char* expected;                               // colours of the tile row
    };
    // Tile 0x41 is 65, and a colour group holds eight tiles, so its colours are at 0x2000 + 8.
    // Pattern 0xF0 with colours 0x6A sets four pixels to 6 and leaves four at A. In the middle
    // third tile 0x10, row 5 is read at 0x885; the 0xFF at 0x85 would show if the top third were
    // used. Folded, the bottom third's 0x1085 is cut by 0x07FF to 0x85, and the 0xFF planted at
    // 0x1085 must not show.
    const Case cases[] = {
        {"graphics 1: pattern byte in its group's colours",
         {0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00}, 0, 0x41, 3,
         {{0x41 * 8 + 3, 0xF0}, {0x2000 + 8, 0x6A}}, "6666AAAA"},
        {"graphics 1: a neighbour group does not colour it",
         {0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00}, 0, 0x41, 3,
         {{0x41 * 8 + 3, 0x81}, {0x2000 + 9, 0x6A}, {0x2000 + 8, 0x3C}}, "3CCCCCC3"},
        {"graphics 2: the middle third's own pattern and row colour",
         {0x02, 0xC0, 0x0E, 0xFF, 0x03, 0x76, 0x03, 0x00}, 1, 0x10, 5,
         {{0x800 + 0x10 * 8 + 5, 0xAA}, {0x2000 + 0x800 + 0x10 * 8 + 5, 0x2E}, {0x10 * 8 + 5, 0xFF}}, "2E2E2E2E"},
        {"graphics 2: folded tables read the top third for every third",
         {0x02, 0xC0, 0x0E, 0x9F, 0x00, 0x76, 0x03, 0x00}, 2, 0x10, 5,
         {{0x10 * 8 + 5, 0x0F}, {0x2000 + 0x10 * 8 + 5, 0x97}, {0x1000 + 0x10 * 8 + 5, 0xFF}}, "77779999"},
        {"text: the text colour on the backdrop",
         {0x00, 0xD0, 0x02, 0x00, 0x01, 0x00, 0x00, 0x5F}, 0, 0x20, 0,
         {{0x800 + 0x20 * 8, 0xC3}}, "55000055"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        std::memcpy(m.registers, c.r, 8);
        for (const auto& [address, value] : c.bytes) m.vram[address] = value;
        std::vector<uint32_t> sheet(kViewSheetSide * kViewSheetSide);
        viewPatternSheet(m.state(), c.third, kPalette.pixels, sheet.data());
        // The sheet is 16 tiles wide: tile 0x41 is in column 1 of tile row 4, so its row 3 starts
        // at x = 8, y = 35.
        const int x = (c.tile % 16) * 8;
        const int y = (c.tile / 16) * 8 + c.row;
        EXPECT_EQ(rowColours(&sheet[size_t(y) * kViewSheetSide + x], 8), c.expected);
    }
}

TEST(DebugViews, NameSheetDrawsEachCellInsideTheGrid)
{
    Machine m;
    // Graphics 1: name table 0x1800, patterns 0, colours 0x2000.
    m.regs({0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});
    // Tile 0x41 belongs to colour group 8, whose byte is written at 0x2000 + 8 below.
    m.vram[0x1800 + 2 * 32 + 3] = 0x41;      // row 2, column 3
    m.vram[0x41 * 8 + 0] = 0xC0;
    m.vram[0x41 * 8 + 7] = 0x01;
    m.vram[0x2000 + 8] = 0x5D;
    int width = 0, height = 0;
    viewNameSheetSize(m.state(), width, height);
    // Each cell takes its 8 pixels and the grid line before it, and one more line closes the
    // sheet: 289 by 217.
    ASSERT_EQ(width, 32 * 9 + 1);
    ASSERT_EQ(height, 24 * 9 + 1);
    std::vector<uint32_t> sheet(size_t(width) * height);
    viewNameSheet(m.state(), kPalette.pixels, kGrid, sheet.data());
    // Captures by reference, so it keeps working on the machines below after sheet is refilled and
    // width is set again.
    const auto row = [&](int y, int x, int n) { return rowColours(&sheet[size_t(y) * width + x], n); };
    // The cell's first and last rows, with the grid on both sides.
    EXPECT_EQ(row(1 + 2 * 9, 3 * 9, 10), "#55DDDDDD#");
    // The cell's grid line is at y = 18 and its pixels start at 19, so pattern byte 7 is at y =
    // 26. 0x01 sets the rightmost pixel alone.
    EXPECT_EQ(row(1 + 2 * 9 + 7, 3 * 9, 10), "#DDDDDDD5#");
    // The grid rows above and below the cell.
    EXPECT_EQ(row(2 * 9, 3 * 9, 10), "##########");
    // y = 27 is the line that closes name row 2 and opens row 3; neighbours share it.
    EXPECT_EQ(row(3 * 9, 3 * 9, 10), "##########");
    // Name 0 elsewhere: an empty pattern in group 0's background (colour 0).
    EXPECT_EQ(row(1, 1, 8), "00000000");

    // Multicolour: name row 1 reads pattern bytes 2 and 3 of its name.
    Machine multi;
    multi.regs({0x00, 0xC8, 0x06, 0x00, 0x00, 0x36, 0x07, 0x00});
    multi.vram[0x1800 + 32] = 5;              // row 1, column 0
    multi.vram[5 * 8 + 2] = 0x3C;
    multi.vram[5 * 8 + 3] = 0x91;
    viewNameSheetSize(multi.state(), width, height);
    sheet.assign(size_t(width) * height, 0);
    viewNameSheet(multi.state(), kPalette.pixels, kGrid, sheet.data());
    EXPECT_EQ(row(1 + 9 + 0, 1, 8), "3333CCCC");
    EXPECT_EQ(row(1 + 9 + 3, 1, 8), "3333CCCC");
    EXPECT_EQ(row(1 + 9 + 4, 1, 8), "99991111");

    // Text: 40 cells of 6 pixels.
    Machine text;
    // The name table and the patterns both start at 0x0800 here. The pattern byte at 0x808 is
    // therefore also the name in column 8, which does not disturb the last column, the one
    // checked.
    text.regs({0x00, 0xD0, 0x02, 0x00, 0x01, 0x00, 0x00, 0xE4});
    text.vram[0x800 + 39] = 1;                // row 0, last column
    text.vram[0x800 + 1 * 8] = 0xFC;
    viewNameSheetSize(text.state(), width, height);
    // Cells are six pixels plus a line, so the last column's grid line is at 39 * 7 = 273, its
    // pixels are 274 to 279 and the closing line is 280.
    ASSERT_EQ(width, 40 * 7 + 1);
    sheet.assign(size_t(width) * height, 0);
    viewNameSheet(text.state(), kPalette.pixels, kGrid, sheet.data());
    // 0xFC has its upper six bits set and fills the whole cell; the low two bits have no pixel.
    EXPECT_EQ(row(1, 39 * 7, 8), "#EEEEEE#");
}

TEST(DebugViews, CellUnderAPointerIsFoundAndGridLinesAreNone)
{
    Machine graphics;
    graphics.regs({0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});
    Machine text;
    text.regs({0x00, 0xD0, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00});
    struct Case {
        const Machine* machine;
        int x, y, cell;
    };
    // A cell repeats every 9 pixels, or every 7 across in text, with the line at the multiples: x
    // = 9 is a line and x = 10 begins column 1. The last graphics cell is 23 * 32 + 31 = 767. In
    // text, x = 8, y = 10 is column 1 of row 1, so 40 + 1 = 41. Beyond the closing line the answer
    // is -1, as on a line.
    const Case cases[] = {
        {&graphics, 0, 0, -1},         {&graphics, 1, 1, 0},           {&graphics, 8, 8, 0},
        {&graphics, 9, 5, -1},         {&graphics, 10, 1, 1},          {&graphics, 1 + 31 * 9, 1 + 23 * 9, 767},
        {&graphics, 32 * 9 + 1, 5, -1}, {&graphics, 5, 24 * 9 + 1, -1}, {&text, 6, 1, 0},
        {&text, 7, 1, -1},             {&text, 8, 10, 41},             {&text, 1 + 39 * 7, 1, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(viewNameCellAt(c.machine->state(), c.x, c.y), c.cell);
    }
}

TEST(DebugViews, ColourGroupsReadTheColourTable)
{
    Machine m;
    m.regs({0x00, 0xC0, 0x06, 0x8F, 0x00, 0x36, 0x07, 0x00});   // colour table 0x23C0
    m.vram[0x23C0 + 0] = 0x1E;
    m.vram[0x23C0 + 31] = 0xF0;
    // 0x1E holds the foreground in its high half, 1, and the background in its low half, 14.
    EXPECT_EQ(viewColourGroup(m.state(), 0).foreground, 1);
    EXPECT_EQ(viewColourGroup(m.state(), 0).background, 14);
    // Group 31 is the last one: 32 groups of eight cover the 256 names.
    EXPECT_EQ(viewColourGroup(m.state(), 31).foreground, 15);
    EXPECT_EQ(viewColourGroup(m.state(), 31).background, 0);
}

TEST(DebugViews, SpriteListEndsAtTheEndMarkerWithAttributesDecoded)
{
    Machine m;
    m.regs({0x00, 0xC2, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});   // 16 x 16, attributes at 0x1B00
    // Each entry is Y, X, name, and a byte with the early clock in bit 7 and the colour in the low
    // four bits. The fourth entry is valid in itself but follows the end marker, so it must not be
    // listed.
    const uint8_t table[] = {0x0F, 0x20, 7, 0x8A,   // early clock, colour 10
                             0xFF, 0x00, 9, 0x03,   // above the top: covers lines 0-15
                             0xD0, 0x50, 0, 0x01,   // ends the list
                             0x10, 0x10, 0, 0x01};
    std::memcpy(&m.vram[0x1B00], table, sizeof table);
    // viewSprites is given no length, so the array has room for a full table.
    SpriteView sprites[kViewSprites];
    ASSERT_EQ(viewSprites(m.state(), sprites), 2);
    EXPECT_EQ(sprites[0].y, 0x0F);
    EXPECT_EQ(sprites[0].firstLine, 0x10);
    EXPECT_EQ(sprites[0].x, 0x20);
    // The early clock shifts the sprite 32 pixels left: 0x20 - 32 = 0.
    EXPECT_EQ(sprites[0].screenX, 0);
    EXPECT_TRUE(sprites[0].earlyClock);
    EXPECT_EQ(sprites[0].colour, 10);
    EXPECT_EQ(sprites[0].name, 7);
    // A 16 x 16 sprite uses four patterns in a row starting at a multiple of 4, so name 7 starts
    // at 4 and name 9 at 8.
    EXPECT_EQ(sprites[0].patternName, 4);
    EXPECT_EQ(sprites[1].firstLine, 0);
    EXPECT_FALSE(sprites[1].earlyClock);
    EXPECT_EQ(sprites[1].patternName, 8);

    // A full table without an end marker lists all 32.
    Machine full;
    full.regs({0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});
    // Y runs from 0 to 31 and so never equals the end marker 208; the table's size is what ends
    // this list.
    for (int i = 0; i < 32; ++i) full.vram[0x1B00 + 4 * i] = uint8_t(i);
    EXPECT_EQ(viewSprites(full.state(), sprites), 32);
}

TEST(DebugViews, SpritePictureTakesTheQuartersOfA16By16Pattern)
{
    Machine m;
    m.regs({0x00, 0xC2, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});   // 16 x 16, patterns at 0x3800
    // Name 6 with pattern name 4 and colour 9. The bytes below are placed at pattern 4, so drawing
    // from the undecoded name would miss them.
    const SpriteView sprite{0, 0, 0, 0, 1, 6, 4, 9, false};
    // The 32 bytes go down the left half first and then down the right: 0 to 15 are the left
    // column, 16 to 31 the right. Row 0 thus joins bytes 0 and 16, and row 15 joins bytes 15 and
    // 31.
    const uint32_t base = 0x3800 + 4 * 8;
    m.vram[base + 0] = 0x80;     // top left, row 0
    m.vram[base + 8] = 0x01;     // bottom left, row 8
    m.vram[base + 16] = 0x81;    // top right, row 0
    m.vram[base + 31] = 0xFF;    // bottom right, row 15
    std::vector<uint32_t> picture(16 * 16);
    // Clear pixels take the colour passed as the fourth argument. Passing kGrid makes them read as
    // '#', apart from any colour number.
    viewSpritePicture(m.state(), sprite, kPalette.pixels, kGrid, picture.data());
    EXPECT_EQ(rowColours(&picture[0], 16), "9#######9######9");
    EXPECT_EQ(rowColours(&picture[8 * 16], 16), "#######9########");
    EXPECT_EQ(rowColours(&picture[15 * 16], 16), "########99999999");

    Machine small;
    small.regs({0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});
    small.vram[0x3800 + 6 * 8 + 2] = 0x18;
    // With 8 x 8 sprites the name is used as it is, so pattern name and name are both 6.
    const SpriteView eight{0, 0, 0, 0, 1, 6, 6, 2, false};
    viewSpritePicture(small.state(), eight, kPalette.pixels, kGrid, picture.data());
    // The picture is now 8 pixels wide, so row 2 starts at index 16. The buffer is left from the
    // larger sprite, with rows packed at the new width.
    EXPECT_EQ(rowColours(&picture[2 * 8], 8), "###22###");
}

TEST(DebugViews, SpritesOnALineAndTheOnesTheFifthSpriteRuleHides)
{
    struct Case {
        const char* what;
        uint8_t r1;                  // sprite size bits with display on
        std::vector<uint8_t> ys;     // Y bytes in table order (208 ends the list)
        int line, limit;
        // One bit for each sprite, bit 0 being entry 0. Covering is shown and hidden together.
        uint32_t covering, shown, hidden;
        // Index of the first sprite beyond the limit, or -1 when none is. With a limit of 5 it is
        // therefore the sixth covering sprite.
        int fifth;
    };
    const Case cases[] = {
        {"four fit", 0xC0, {9, 9, 9, 9}, 10, 4, 0x0F, 0x0F, 0, -1},
        {"the fifth is hidden", 0xC0, {9, 9, 9, 9, 9}, 10, 4, 0x1F, 0x0F, 0x10, 4},
        {"sixth and seventh hidden, fifth named", 0xC0, {9, 9, 9, 9, 9, 12, 12}, 13, 4, 0x7F, 0x0F, 0x70, 4},
        {"a sprite below the line does not count", 0xC0, {9, 9, 9, 9, 30, 9}, 10, 4, 0x2F, 0x0F, 0x20, 5},
        {"last line of an 8-line sprite", 0xC0, {9}, 17, 4, 0x01, 0x01, 0, -1},
        {"the line after it", 0xC0, {9}, 18, 4, 0, 0, 0, -1},
        {"magnified: 16 lines", 0xC1, {9}, 25, 4, 0x01, 0x01, 0, -1},
        {"16 x 16 magnified: 32 lines", 0xC3, {9}, 41, 4, 0x01, 0x01, 0, -1},
        {"wraps past line 255", 0xC0, {0xFC}, 2, 4, 0x01, 0x01, 0, -1},
        {"the end marker stops the list", 0xC0, {9, 9, 9, 9, 208, 9}, 10, 4, 0x0F, 0x0F, 0, -1},
        {"a higher limit shows more", 0xC0, {9, 9, 9, 9, 9, 9}, 10, 5, 0x3F, 0x1F, 0x20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.regs({0x00, c.r1, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});
        for (int i = 0; i < 32; ++i) m.vram[0x1B00 + 4 * i] = 208;
        for (size_t i = 0; i < c.ys.size(); ++i) m.vram[0x1B00 + 4 * i] = c.ys[i];
        const SpriteLineView v = viewSpriteLine(m.state(), c.line, c.limit);
        EXPECT_EQ(v.covering, c.covering);
        EXPECT_EQ(v.shown, c.shown);
        EXPECT_EQ(v.hidden, c.hidden);
        EXPECT_EQ(v.fifth, c.fifth);
    }
}

TEST(DebugViews, TonePeriodsBecomePitchesAndNoteNames)
{
    struct Case {
        int period;
        double hz;
        const char* note;
        int cents;
    };
    // The pitch is the clock divided by 32 times the period: 2000000 / (32 * 142) = 440.141 Hz,
    // which lies 0.55 cents above A4 and rounds to 1. Period 254 gives 246.063 Hz, 6 cents under
    // B3. Periods 0 and 1 have no pitch and give 0 Hz, which viewNote turns into "-".
    const Case cases[] = {
        {254, 246.063, "B3", -6}, {142, 440.141, "A4", 1},  {71, 880.282, "A5", 1},
        {1023, 61.095, "B1", -18}, {2, 31250.0, "B10", -20}, {1, 0.0, "-", 0}, {0, 0.0, "-", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        const double hz = viewTonePitchHz(2000000, c.period);
        EXPECT_NEAR(hz, c.hz, 0.001);
        const NoteView n = viewNote(hz);
        EXPECT_STREQ(n.name, c.note);
        EXPECT_EQ(n.cents, c.cents);
    }
    struct Pitch {
        double hz;
        const char* note;
        int cents;
    };
    // The octave number changes at C, so the note just below C-1 is B-2. A pitch that is not
    // positive has no note.
    const Pitch pitches[] = {{440.0, "A4", 0}, {261.6256, "C4", 0}, {8.1758, "C-1", 0}, {7.7, "B-2", -4},
                             {4186.01, "C8", 0}, {-3.0, "-", 0}};
    for (const Pitch& p : pitches) {
        SCOPED_TRACE(p.hz);
        const NoteView n = viewNote(p.hz);
        EXPECT_STREQ(n.name, p.note);
        EXPECT_EQ(n.cents, p.cents);
    }
}

TEST(DebugViews, NoiseModeRateAndAttenuation)
{
    struct Case {
        uint8_t control;
        int tone2;
        bool white, followsTone2;
        double shiftHz;
    };
    // Bit 2 of the control byte selects white noise and the low two bits the rate. Rate 0 is
    // 2000000 / 512 = 3906.25 shifts a second, and rates 1 and 2 halve it in turn. Rate 3 follows
    // tone 2: period 100 gives 2000000 / 3200 = 625, and period 0 gives no shifts.
    const Case cases[] = {
        {0x04, 0, true, false, 3906.25}, {0x01, 0, false, false, 1953.125}, {0x06, 0, true, false, 976.5625},
        {0x07, 100, true, true, 625.0},  {0x03, 0, false, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.control));
        const NoiseView n = viewNoise(2000000, c.control, c.tone2);
        EXPECT_EQ(n.white, c.white);
        EXPECT_EQ(n.followsTone2, c.followsTone2);
        EXPECT_EQ(n.rate, c.control & 3);
        EXPECT_DOUBLE_EQ(n.shiftHz, c.shiftHz);
    }
    // Two decibels a step up to 14. Step 15 is silence, which has no decibel value, so -1 marks
    // it.
    EXPECT_EQ(viewAttenuationDb(0), 0);
    EXPECT_EQ(viewAttenuationDb(7), 14);
    EXPECT_EQ(viewAttenuationDb(14), 28);
    EXPECT_EQ(viewAttenuationDb(15), -1);
}

TEST(DebugViews, TimelinePlacesAccessesAtTheirLineAndCycle)
{
    struct Case {
        uint64_t stamp;
        int line, cycle;
    };
    // Well above zero, so a stamp before the frame can be formed without going below 0.
    const uint64_t zero = 100000;
    // A line has 127 cycles and the frame 313 lines. The stamps are unsigned: zero - 1 less zero
    // wraps to a huge number, so a stamp before the frame has to be told apart before subtracting,
    // or it would land in the last cell.
    const Case cases[] = {
        {zero, 0, 0},
        {zero + 126, 0, 126},
        {zero + 127, 1, 0},
        {zero + 127 * 235 + 60, 235, 60},
        {zero + 127 * 312 + 126, 312, 126},
        {zero + 127 * 313 + 5, 312, 126},   // past the frame: its last cell
        {zero - 1, 0, 0},                   // before it: its first cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp - zero);
        const LineCycle at = viewLineCycle(c.stamp, zero);
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.cycle, c.cycle);
    }
    // A picture of 2 pixels a cycle and 1 a line: cell middles.
    const TimelineSpot s = viewTimelineSpot({10, 5}, 254.0f, 313.0f);
    // Half a cell is added to reach its middle: (5 + 0.5) * 254 / 127 = 11 across and (10 + 0.5) *
    // 313 / 313 = 10.5 down.
    EXPECT_FLOAT_EQ(s.x, 11.0f);
    EXPECT_FLOAT_EQ(s.y, 10.5f);
    const TimelineSpot last = viewTimelineSpot({312, 126}, 254.0f, 313.0f);
    EXPECT_FLOAT_EQ(last.x, 253.0f);
    EXPECT_FLOAT_EQ(last.y, 312.5f);

    // On this picture the accesses are drawn at (11, 10.5), (15, 10.5) and (201, 200.5).
    const LineCycle accesses[] = {{10, 5}, {10, 7}, {200, 100}};
    EXPECT_EQ(viewTimelineHit(accesses, 3, 11.2f, 10.5f, 254.0f, 313.0f, 3.0f), 0);
    // x = 14.6 is 0.4 from the second access and 3.6 from the first, which is beyond the reach of
    // 3.
    EXPECT_EQ(viewTimelineHit(accesses, 3, 14.6f, 10.5f, 254.0f, 313.0f, 3.0f), 1);
    EXPECT_EQ(viewTimelineHit(accesses, 3, 201.0f, 200.5f, 254.0f, 313.0f, 3.0f), 2);
    EXPECT_EQ(viewTimelineHit(accesses, 3, 100.0f, 100.0f, 254.0f, 313.0f, 3.0f), -1);
    // With a count of 0 the same spot that hit before gives none, so the count decides and not the
    // array.
    EXPECT_EQ(viewTimelineHit(accesses, 0, 11.0f, 10.5f, 254.0f, 313.0f, 3.0f), -1);
}

} // namespace

namespace {

TEST(DebugViews, PixelSourceNamesTheBytesBehindAPixel)
{
    Machine g1;
    g1.regs({0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});
    g1.vram[0x1800 + 2 * 32 + 3] = 0x41;
    // Ends the sprite list at once; the table copied over its start brings its own end marker as
    // its last byte.
    for (int i = 0; i < 32; ++i) g1.vram[0x1B00 + 4 * i] = 208;
    const uint8_t sprites[] = {9, 100, 6, 3,    // sprite 0: one pixel at its top left
                               9, 100, 7, 5,    // sprite 1 behind it: a full top row
                               9, 90, 7, 0,     // colour 0: draws nothing
                               208};
    std::memcpy(&g1.vram[0x1B00], sprites, sizeof sprites);
    // Name 6 has its leftmost pixel set alone and name 7 a full row. At x = 100 sprite 0 wins, and
    // at x = 101 it is clear, so sprite 1 shows through.
    g1.vram[0x3800 + 6 * 8] = 0x80;
    g1.vram[0x3800 + 7 * 8] = 0xFF;
    Machine g2;
    g2.regs({0x02, 0xC0, 0x0E, 0xFF, 0x03, 0x76, 0x03, 0x00});
    g2.vram[0x3800 + 12 * 32] = 0x10;
    for (int i = 0; i < 32; ++i) g2.vram[0x3B00 + 4 * i] = 208;
    Machine text;
    text.regs({0x00, 0xD0, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00});
    text.vram[0x800 + 39] = 3;

    struct Case {
        const char* what;
        const Machine* machine;
        int x, y;
        // In order: in the picture, name, pattern and colour addresses, sprite number, sprite
        // pattern and sprite attribute addresses. -1 stands for none.
        PixelSource expected;
    };
    const Case cases[] = {
        {"graphics 1 cell", &g1, 3 * 8 + 2, 2 * 8 + 5, {true, 0x1843, 0x41 * 8 + 5, 0x2008, -1, -1, -1}},
        {"graphics 1: the front sprite's set pixel", &g1, 100, 10, {true, 0x1800 + 32 + 12, 2, 0x2000, 0, 0x3830, 0x1B00}},
        {"graphics 1: the sprite behind shows where the front one is clear", &g1, 101, 10,
         {true, 0x1800 + 32 + 12, 2, 0x2000, 1, 0x3838, 0x1B04}},
        {"graphics 1: colour 0 sprites are not seen", &g1, 90, 10, {true, 0x1800 + 32 + 11, 2, 0x2000, -1, -1, -1}},
        {"graphics 1: below the sprites", &g1, 100, 18, {true, 0x1800 + 64 + 12, 2, 0x2000, -1, -1, -1}},
        {"graphics 2: middle third", &g2, 0, 100, {true, 0x3980, 0x884, 0x2884, -1, -1, -1}},
        {"text: last column", &text, 239, 0, {true, 0x827, 0x800 + 3 * 8, -1, -1, -1, -1}},
        {"text: past the last column", &text, 240, 0, {false, -1, -1, -1, -1, -1, -1}},
        {"below the picture", &g1, 0, 192, {false, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the limit of sprites on a line; these cases stay below it.
        const PixelSource p = viewPixelSource(c.machine->state(), c.x, c.y, 4);
        EXPECT_EQ(p.inPicture, c.expected.inPicture);
        EXPECT_EQ(p.nameAddress, c.expected.nameAddress);
        EXPECT_EQ(p.patternAddress, c.expected.patternAddress);
        EXPECT_EQ(p.colourAddress, c.expected.colourAddress);
        EXPECT_EQ(p.sprite, c.expected.sprite);
        EXPECT_EQ(p.spritePatternAddress, c.expected.spritePatternAddress);
        EXPECT_EQ(p.spriteAttributeAddress, c.expected.spriteAttributeAddress);
    }
}

TEST(DebugViews, FramePixelsMapToThePictureInTheMiddleOfTheFrame)
{
    Machine graphics;
    graphics.regs({0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});
    Machine text;
    text.regs({0x00, 0xD0, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00});
    struct Case {
        const Machine* machine;
        int fx, fy;
        bool inside;
        int x, y;
    };
    // The margins are half of what is left over: (278 - 256) / 2 = 11 and (208 - 192) / 2 = 8, or
    // (278 - 240) / 2 = 19 for text. The position is written outside the picture too: frame x = 10
    // gives -1 and 267 gives 256.
    const Case cases[] = {
        {&graphics, 11, 8, true, 0, 0},     {&graphics, 10, 8, false, -1, 0},  {&graphics, 266, 199, true, 255, 191},
        {&graphics, 267, 8, false, 256, 0}, {&graphics, 11, 200, false, 0, 192}, {&text, 19, 8, true, 0, 0},
        {&text, 258, 8, true, 239, 0},      {&text, 259, 8, false, 240, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fx << "," << c.fy);
        int x = 0, y = 0;
        EXPECT_EQ(viewFramePixel(c.machine->state(), 278, 208, c.fx, c.fy, x, y), c.inside);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(DebugViews, ToneScopeIsTheChannelsSquareWave)
{
    struct Case {
        int period, attenuation;
        float level;
        int signChanges;   // over two periods of 440 Hz
    };
    // Two periods are four half waves and so three sign changes; half the period number doubles
    // the pitch, giving eight halves and seven changes. Attenuation 3 is 6 dB, and 10 to the power
    // -6/20 is 0.501. A silent channel stays at 0, which counts as not positive, so it has no
    // changes.
    const Case cases[] = {
        {142, 0, 1.0f, 3},       // 440 Hz: high, low, high, low
        {71, 0, 1.0f, 7},        // twice the pitch
        {142, 3, 0.501f, 3},     // 6 dB down
        {142, 15, 0.0f, 0},      // off
        {1, 0, 1.0f, 0},         // held level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        float trace[400];
        // The time covered is two periods of 440.14 Hz whatever the channel's own pitch, so the
        // counts can be compared between cases.
        viewToneScope(2000000, c.period, c.attenuation, 2.0 / 440.14, trace, 400);
        int changes = 0;
        for (int i = 1; i < 400; ++i) changes += (trace[i] > 0) != (trace[i - 1] > 0) ? 1 : 0;
        EXPECT_EQ(changes, c.signChanges);
        // The wave begins with its high half, so the first point carries the level with a positive
        // sign.
        EXPECT_NEAR(trace[0], c.level, 0.001f);
        // Every point is at plus or minus the level; slopes or smoothing between the halves would
        // fail here.
        for (float v : trace) EXPECT_NEAR(std::fabs(v), c.level, 0.001f);
    }
}

} // namespace

namespace {

TEST(DebugViews, NoiseScopeIsAPulseOneShiftInFifteenOrWhiteNoise)
{
    // Rate 0 shifts 3906.25 times a second; 30 shifts over 300 points.
    const double seconds = 30.0 / 3906.25;
    float trace[300];
    // Control 0 is the periodic noise at rate 0. With 300 points for 30 shifts, shift n covers
    // points 10n to 10n + 9.
    viewNoiseScope(2000000, 0x00, 0, 0, seconds, trace, 300);
    int high = 0;
    for (float v : trace) high += v > 0 ? 1 : 0;
    EXPECT_EQ(high, 20);   // the loaded bit comes out at shifts 14 and 29, ten points each
    // Shift 14 covers points 140 to 149, so the edges are checked on both sides.
    EXPECT_LT(trace[139], 0.0f);
    EXPECT_GT(trace[140], 0.0f);
    EXPECT_LT(trace[150], 0.0f);

    // White noise over many shifts is high about half the time.
    float white[3000];
    // One point for each shift, at attenuation 2: 10 to the power -4/20 is 0.631.
    viewNoiseScope(2000000, 0x04, 0, 2, 3000.0 / 3906.25, white, 3000);
    high = 0;
    for (float v : white) {
        EXPECT_NEAR(std::fabs(v), 0.631f, 0.001f);   // 4 dB down
        high += v > 0 ? 1 : 0;
    }
    // Wide bounds around the expected 1500: they reject a level stuck on one side and the periodic
    // pulse, which would be high about 200 times, without fixing the exact sequence.
    EXPECT_GT(high, 1000);
    EXPECT_LT(high, 2000);

    viewNoiseScope(2000000, 0x04, 0, 15, seconds, trace, 300);
    // Exact comparison, since silence is a level of 0 and not merely a small one.
    for (float v : trace) EXPECT_EQ(v, 0.0f);
}

} // namespace
