// Line renderers, sprites and the collision test, checked against small
// hand-made video RAM fixtures. Rows are compared as strings of colour
// digits: '.' is the backdrop (colour 4 here, so colour 0 shows as '.').
#include "vdp_fixture.h"

#include <vector>

namespace {

constexpr uint32_t kNames = 0x1800;       // R2 = 0x06
constexpr uint32_t kColours = 0x2000;     // R3 = 0x80
constexpr uint32_t kAttributes = 0x1000;  // R5 = 0x20
constexpr uint32_t kSpritePatterns = 0x0800; // R6 = 0x01
constexpr uint8_t kEnd = 208;             // sprite list end

class Render : public VdpFixture {
protected:
    void SetUp() override
    {
        VdpFixture::SetUp();
        fillFrame(0x00ABCDEF);   // anything not written shows as '?'
    }
    // Graphics 1, 16 KiB, display on, sprites of the given size bits.
    void graphics1(uint8_t spriteBits = 0)
    {
        reg(0, 0x00);
        reg(1, uint8_t(0xC0 | spriteBits));
        reg(2, 0x06);
        reg(3, 0x80);
        reg(4, 0x00);
        reg(5, 0x20);
        reg(6, 0x01);
        reg(7, 0xF4);
        poke(kAttributes, {kEnd});
        // Solid sprite patterns: 8 x 8 name 1, 16 x 16 names 4-7.
        for (int i = 0; i < 8; ++i) v.vram[kSpritePatterns + 8 + i] = 0xFF;
        for (int i = 0; i < 32; ++i) v.vram[kSpritePatterns + 32 + i] = 0xFF;
    }
    void sprite(int i, uint8_t y, uint8_t x, uint8_t name, uint8_t flags)
    {
        poke(kAttributes + 4 * i, {y, x, name, flags});
    }
    void renderAll(void (*renderer)(Vdp&, int))
    {
        for (int y = 0; y < 192; ++y) renderer(v, y);
    }
    std::string border(int n) const { return rep(n, '.'); }
};

TEST_F(Render, Graphics1RowFromNamesPatternsAndColourGroups)
{
    graphics1();
    poke(kNames + 32 + 3, {0x41});        // name row 1, column 3
    poke(kNames + 32 + 31, {0x02});       // name row 1, column 31
    poke(8 * 0x41 + 2, {0xA5});           // pattern 0x41, row 2
    poke(8 * 0x02 + 2, {0x81});           // pattern 0x02, row 2
    poke(kColours + (0x41 >> 3), {0x2F}); // colours of names 0x40-0x47
    poke(kColours, {0xD0});               // colours of names 0-7: D on transparent

    renderGraphics1Line(v, 10);
    EXPECT_EQ(frameRow(10), border(11) + rep(24, '.') + "2F2FF2F2" + rep(216, '.') + "D......D" + border(11));
    renderGraphics1Line(v, 11);           // pattern row 3 is empty: background colour only
    EXPECT_EQ(pictureRow(11).substr(24, 8), "FFFFFFFF");
    EXPECT_EQ(pictureRow(11).substr(248, 8), "........");
}

// A row's colours come from the colour byte and the palette of the moment,
// however the byte was changed (directly, or through the data port) and
// whichever register changed the palette, with the names and patterns the
// same as on the row before.
TEST_F(Render, Graphics1RowFollowsEachColourChange)
{
    graphics1();
    poke(kNames + 3, {0x41});             // row 0, column 3
    poke(8 * 0x41, {0xF0});               // pattern 0x41, row 0
    poke(kColours + (0x41 >> 3), {0x2F});
    renderGraphics1Line(v, 0);
    EXPECT_EQ(pictureRow(0).substr(24, 8), "2222FFFF");

    poke(kColours + (0x41 >> 3), {0x3F});
    renderGraphics1Line(v, 0);
    EXPECT_EQ(pictureRow(0).substr(24, 8), "3333FFFF");

    control(uint8_t((kColours + 8) & 0xFF), uint8_t(0x40 | ((kColours + 8) >> 8)));
    vdpWriteData(v, 0x30);                // 3 on transparent
    renderGraphics1Line(v, 0);
    EXPECT_EQ(pictureRow(0).substr(24, 8), "3333....");

    reg(7, 0xF5);                         // transparent now shows backdrop 5, not 4
    renderGraphics1Line(v, 0);
    EXPECT_EQ(pictureRow(0).substr(24, 8), "3333....");
    EXPECT_EQ(pixel(kTestPictureTop, kTestPictureLeft + 28), v.palette[5]);
}

TEST_F(Render, TextRowIs240PixelsOfSixWithWideBorders)
{
    reg(1, 0xD0);       // text, display on
    reg(2, 0x06);
    reg(4, 0x01);       // patterns at 0x0800
    reg(7, 0xF4);
    poke(kNames + 40 + 0, {1, 2});
    poke(kNames + 40 + 39, {1});
    poke(0x0800 + 8 * 1 + 1, {0xFF});
    poke(0x0800 + 8 * 2 + 1, {0x87});    // bits 1-0 are never shown
    renderTextLine(v, 9);
    EXPECT_EQ(frameRow(9), border(19) + "FFFFFF" + "F....F" + rep(37 * 6, '.') + "FFFFFF" + border(19));
}

TEST_F(Render, MulticolourBlocksAreFourByFour)
{
    reg(1, 0xC8);
    reg(2, 0x06);
    reg(4, 0x01);
    reg(7, 0xF4);
    poke(kNames, {3});
    poke(kNames + 32, {3});
    poke(0x0800 + 8 * 3, {0xE0, 0x2D, 0x3F});
    reg(5, 0x20);
    poke(kAttributes, {kEnd});
    struct Case { int y; const char* first16; };
    const Case cases[] = {{0, "EEEE............"}, {3, "EEEE............"}, {4, "2222DDDD........"},
                          {7, "2222DDDD........"}, {8, "3333FFFF........"}};
    for (const Case& c : cases) {
        renderMulticolourLine(v, c.y);
        EXPECT_EQ(pictureRow(c.y).substr(0, 16), c.first16) << "row " << c.y;
        EXPECT_EQ(colours(8 + c.y, 0, 11), border(11));
        EXPECT_EQ(colours(8 + c.y, 267, 11), border(11));
    }
}

TEST_F(Render, Graphics2ThirdsAndTheirMasks)
{
    reg(0, 0x02);
    reg(1, 0xC0);
    reg(2, 0x06);
    reg(6, 0x01);
    reg(7, 0xF4);
    poke(kAttributes, {kEnd});
    reg(5, 0x20);
    for (uint32_t third = 0; third < 3; ++third) poke(kNames + 0x100 * third, {5});
    poke(0x0000 + 40, {0xF0});
    poke(0x0800 + 40, {0x0F});
    poke(0x1000 + 40, {0xAA});
    poke(0x2000 + 40, {0xF0});
    poke(0x2800 + 40, {0x30});
    poke(0x3000 + 40, {0x90});

    struct Case { uint8_t r3, r4; int y; const char* first8; };
    const Case cases[] = {
        {0xFF, 0x03, 0, "FFFF...."},   {0xFF, 0x03, 64, "....3333"},  {0xFF, 0x03, 128, "9.9.9.9."},
        {0x9F, 0x03, 64, "....FFFF"},  {0x9F, 0x03, 128, "F.F.F.F."}, // colours of the first third
        {0xFF, 0x00, 64, "3333...."},  {0xFF, 0x00, 128, "9999...."}, // patterns of the first third
        {0xFF, 0x01, 64, "....3333"},  {0xFF, 0x01, 128, "9999...."}, // thirds 0 and 1 apart, 2 folded
        {0xBF, 0x03, 128, "F.F.F.F."}, {0xBF, 0x03, 64, "....3333"},
    };
    for (const Case& c : cases) {
        reg(3, c.r3);
        reg(4, c.r4);
        renderGraphics2Line(v, c.y);
        EXPECT_EQ(pictureRow(c.y).substr(0, 8), c.first8)
            << "R3=" << std::hex << int(c.r3) << " R4=" << int(c.r4) << std::dec << " row " << c.y;
    }
}

// --- Mixed mode bits --------------------------------------------------------------

TEST_F(Render, TextWithM3TakesPatternsFromEachScreenThird)
{
    reg(0, 0x02);
    reg(1, 0xD0);        // M1 + M3, display on
    reg(2, 0x06);
    reg(7, 0xF4);
    for (uint32_t third = 0; third < 3; ++third) poke(kNames + 40 * 8 * third, {1});
    poke(0x0008, {0xFC});
    poke(0x0808, {0x84});
    poke(0x1008, {0xA8});
    struct Case { uint8_t r4; int y; const char* first6; };
    const Case cases[] = {
        {0x03, 0, "FFFFFF"}, {0x03, 64, "F....F"}, {0x03, 128, "F.F.F."},
        {0x00, 64, "FFFFFF"}, {0x00, 128, "FFFFFF"},   // all thirds folded onto the first
        {0x01, 64, "F....F"}, {0x01, 128, "FFFFFF"},
    };
    for (const Case& c : cases) {
        reg(4, c.r4);
        fillFrame(0x00ABCDEF);
        renderTextThirdsLine(v, c.y);
        EXPECT_EQ(frameRow(c.y), border(19) + c.first6 + rep(234, '.') + border(19))
            << "R4=" << int(c.r4) << " row " << c.y;
    }
}

TEST_F(Render, MulticolourWithM3TakesBlocksFromEachScreenThirdAndShowsSprites)
{
    reg(0, 0x02);
    reg(1, 0xC8);        // M2 + M3, display on
    reg(2, 0x06);
    reg(5, 0x3F);        // attributes at 0x1F80, clear of the blocks
    reg(6, 0x01);
    reg(7, 0xF4);
    for (uint32_t third = 0; third < 3; ++third) poke(kNames + 32 * 8 * third, {1});
    poke(0x0008, {0x2D});
    poke(0x0808, {0x3F});
    poke(0x1008, {0x9A});
    poke(kSpritePatterns + 8 * 2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    poke(0x1F80, {63, 100, 2, 0x07, kEnd});
    struct Case { uint8_t r4; int y; const char* first8; };
    const Case cases[] = {
        {0x03, 0, "2222DDDD"}, {0x03, 64, "3333FFFF"}, {0x03, 128, "9999AAAA"},
        {0x00, 64, "2222DDDD"}, {0x02, 128, "9999AAAA"}, {0x02, 64, "2222DDDD"},
    };
    for (const Case& c : cases) {
        reg(4, c.r4);
        fillFrame(0x00ABCDEF);
        renderMulticolourThirdsLine(v, c.y);
        const std::string sprite = c.y == 64 ? rep(8, '7') : rep(8, '.');
        EXPECT_EQ(frameRow(c.y), border(11) + c.first8 + rep(92, '.') + sprite + rep(148, '.') + border(11))
            << "R4=" << int(c.r4) << " row " << c.y;
    }
}

TEST_F(Render, M1WithM2ShowsFortyColumnsAndNoSprites)
{
    // 40 columns of four pixels in the text colour and two in the backdrop,
    // whatever video RAM holds; with or without M3.
    std::string columns;
    for (int c = 0; c < 40; ++c) columns += "DDDD..";
    for (uint8_t r0 : {0x00, 0x02}) {
        graphics1();
        reg(0, r0);
        reg(1, 0xD8);
        reg(7, 0xD4);
        for (int i = 0; i < 0x4000; i += 7) v.vram[i] = 0xFF;
        fillFrame(0x00ABCDEF);
        v.status = 0;
        renderAll(renderColumnsLine);
        for (int y = 0; y < 192; ++y) ASSERT_EQ(frameRow(y), border(19) + columns + border(19)) << "row " << y;
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(colours(0, 0, 278), rep(278, '.'));
        EXPECT_EQ(colours(207, 0, 278), rep(278, '.'));
    }
}

struct BlankCase {
    uint8_t r0, r1;
    void (*renderer)(Vdp&, int);
};

TEST_F(Render, BlankedRowsAreBackdropWithoutSpriteStatus)
{
    const BlankCase cases[] = {{0x00, 0x90, renderTextLine},
                               {0x00, 0x80, renderGraphics1Line},
                               {0x02, 0x80, renderGraphics2Line},
                               {0x00, 0x88, renderMulticolourLine},
                               {0x02, 0x90, renderTextThirdsLine},
                               {0x02, 0x88, renderMulticolourThirdsLine},
                               {0x00, 0x98, renderColumnsLine}};
    for (const BlankCase& c : cases) {
        graphics1();
        reg(0, c.r0);
        reg(1, c.r1);
        for (int i = 0; i < 8; ++i) sprite(i, 19, uint8_t(16 * i), 1, 0x0F);
        poke(kNames, {0x10, 0x11});
        poke(0, {0xFF, 0xFF, 0xFF});
        fillFrame(0x00ABCDEF);
        v.status = 0x45;
        renderAll(c.renderer);
        for (int row = 0; row < 208; ++row) ASSERT_EQ(colours(row, 0, 278), rep(278, '.')) << "row " << row;
        EXPECT_EQ(v.status, 0x45);
    }
}

TEST_F(Render, BordersUseBackdropOfEachRow)
{
    graphics1();
    renderGraphics1Line(v, 0);
    reg(7, 0xF6);
    for (int y = 1; y < 191; ++y) renderGraphics1Line(v, y);
    reg(7, 0xF7);
    renderGraphics1Line(v, 191);
    const uint32_t first = v.palette[4];
    const uint32_t middle = v.palette[6];
    const uint32_t last = v.palette[7];
    for (int row = 0; row < 8; ++row) EXPECT_EQ(pixel(row, 200), first) << row;
    EXPECT_EQ(pixel(8, 10), first);
    EXPECT_EQ(pixel(8, 267), first);
    EXPECT_EQ(pixel(9, 10), middle);
    EXPECT_EQ(pixel(9, 277), middle);
    EXPECT_EQ(pixel(198, 0), middle);
    EXPECT_EQ(pixel(199, 0), last);
    for (int row = 200; row < 208; ++row) EXPECT_EQ(pixel(row, 100), last) << row;
    // Text rows: the picture narrows to 240 pixels, the border widens to 19.
    reg(1, 0xD0);
    renderTextLine(v, 50);
    EXPECT_EQ(colours(58, 0, 19), border(19));
    EXPECT_EQ(colours(58, 259, 19), border(19));
    EXPECT_EQ(colours(58, 19, 240), rep(240, '.'));
}

// --- Sprites --------------------------------------------------------------------

TEST_F(Render, LowerNumberedSpriteCoversHigher)
{
    graphics1();
    sprite(0, 19, 10, 1, 0x02);
    sprite(1, 19, 14, 1, 0x03);
    poke(kAttributes + 8, {kEnd});
    renderGraphics1Line(v, 20);
    EXPECT_EQ(pictureRow(20), rep(10, '.') + rep(8, '2') + rep(4, '3') + rep(234, '.'));
    renderGraphics1Line(v, 19);   // first row of the sprites is Y + 1
    EXPECT_EQ(pictureRow(19), rep(256, '.'));
}

TEST_F(Render, FifthSpriteStopsTheLineAndIsReported)
{
    graphics1();
    const uint8_t colour[6] = {2, 3, 5, 6, 7, 8};
    for (int i = 0; i < 6; ++i) sprite(i, 19, uint8_t(20 * i), 1, colour[i]);
    poke(kAttributes + 24, {kEnd});
    v.status = 0x80;
    renderGraphics1Line(v, 20);
    EXPECT_EQ(v.status, 0xC4);   // frame flag kept; fifth-sprite flag, number 4, no collision
    EXPECT_EQ(pictureRow(20), rep(8, '2') + rep(12, '.') + rep(8, '3') + rep(12, '.') + rep(8, '5') + rep(12, '.') +
                                  rep(8, '6') + rep(188, '.'));

    // The report stays, whatever later rows hold, until a status read.
    sprite(4, 100, 80, 1, 7);
    sprite(5, 100, 100, 1, 8);
    renderGraphics1Line(v, 20);
    EXPECT_EQ(v.status, 0xC4);
    sprite(0, 19, 0, 1, 2);
    for (int i = 1; i < 6; ++i) sprite(i, 80, uint8_t(20 * i), 1, 3);   // fifth would be 5 on row 81
    renderGraphics1Line(v, 81);
    EXPECT_EQ(v.status, 0xC4);
    EXPECT_EQ(vdpReadStatus(v), 0xC4);
    renderGraphics1Line(v, 81);
    EXPECT_EQ(v.status, 0x45);
    vdpReadStatus(v);
    renderGraphics1Line(v, 20);  // one sprite: the number reads 0 while the flag is clear
    EXPECT_EQ(v.status, 0x00);
}

TEST_F(Render, TransparentSpritesCountTowardsTheLimit)
{
    graphics1();
    const uint8_t colour[5] = {0, 3, 5, 6, 7};
    for (int i = 0; i < 5; ++i) sprite(i, 19, uint8_t(20 * i), 1, colour[i]);
    poke(kAttributes + 20, {kEnd});
    renderGraphics1Line(v, 20);
    EXPECT_EQ(v.status, 0x44);
    EXPECT_EQ(pictureRow(20),
              rep(20, '.') + rep(8, '3') + rep(12, '.') + rep(8, '5') + rep(12, '.') + rep(8, '6') + rep(188, '.'));
}

TEST_F(Render, ListEndStopsDrawingAndReporting)
{
    graphics1();
    sprite(0, 19, 0, 1, 2);
    sprite(1, kEnd, 20, 1, 3);
    for (int i = 2; i < 8; ++i) sprite(i, 19, uint8_t(20 * i), 1, 5);
    renderGraphics1Line(v, 20);
    EXPECT_EQ(pictureRow(20), rep(8, '2') + rep(248, '.'));
    EXPECT_EQ(v.status, 0x00);
}

// Which sprites a line holds follows every input as it changes between
// rows: the sprite size, the per-line limit, a Y byte past the first few
// entries and the list's end.
TEST_F(Render, SpriteLinesFollowSizeLimitYAndListEnd)
{
    graphics1();
    const uint8_t colour[5] = {2, 3, 5, 6, 7};
    for (int i = 0; i < 5; ++i) sprite(i, 19, uint8_t(20 * i), 1, colour[i]);
    sprite(5, kEnd, 120, 1, 8);
    sprite(6, 19, 140, 1, 9);
    renderGraphics1Line(v, 27);   // 8 x 8: rows 20-27, four drawn, the fifth reported
    EXPECT_EQ(pictureRow(27).substr(0, 88), rep(8, '2') + rep(12, '.') + rep(8, '3') + rep(12, '.') + rep(8, '5') +
                                                rep(12, '.') + rep(8, '6') + rep(20, '.'));
    EXPECT_EQ(v.status, 0x44);
    vdpReadStatus(v);
    renderGraphics1Line(v, 28);
    EXPECT_EQ(pictureRow(28), rep(256, '.'));

    // 16 x 16: name 1 becomes names 0-3, whose lower left quarter is solid.
    reg(1, 0xC2);
    renderGraphics1Line(v, 28);
    EXPECT_EQ(pictureRow(28).substr(0, 8), rep(8, '2'));
    EXPECT_EQ(v.status, 0x44);
    vdpReadStatus(v);

    v.spriteLimit = 5;
    renderGraphics1Line(v, 28);
    EXPECT_EQ(pictureRow(28).substr(80, 8), rep(8, '7'));
    EXPECT_EQ(v.status, 0x00);

    sprite(4, 100, 80, 1, 7);     // the fifth entry leaves the row
    renderGraphics1Line(v, 28);
    EXPECT_EQ(pictureRow(28).substr(80, 8), rep(8, '.'));

    sprite(5, 19, 120, 1, 8);     // the list now runs on to sprite 6
    renderGraphics1Line(v, 28);   // sprites 0-3 and 5 drawn, 6 the first too many
    EXPECT_EQ(pictureRow(28).substr(120, 28), rep(8, '8') + rep(20, '.'));
    EXPECT_EQ(v.status, 0x46);
}

TEST_F(Render, SpriteEnteringFromAboveCountsTowardsTheLimit)
{
    // A magnified 8 x 8 sprite is 16 lines high: from Y 240 on it reaches
    // the picture, at Y 245 down to row 5.
    const struct { uint8_t y; uint8_t status; } cases[] = {{249, 0x44}, {245, 0x44}, {240, 0x00}};
    for (const auto& c : cases) {
        graphics1(1);
        sprite(0, c.y, 0, 1, 0x02);
        for (int i = 1; i < 5; ++i) sprite(i, 0, uint8_t(40 * i), 1, 0x03);
        poke(kAttributes + 20, {kEnd});
        v.status = 0;
        renderGraphics1Line(v, 2);
        EXPECT_EQ(v.status, c.status) << "Y=" << int(c.y);
    }
}

struct RowsCase {
    uint8_t spriteBits;   // R1 bits 1-0
    uint8_t y;
    int first, last;      // picture rows covered, first = -1 for none
};

TEST_F(Render, SpriteRowsIncludingEntryFromAbove)
{
    const RowsCase cases[] = {
        {0, 255, 0, 7},    {0, 248, 0, 0},   {0, 247, -1, -1}, {0, 191, -1, -1}, {0, 183, 184, 191},
        {0, 0, 1, 8},      {2, 241, 0, 1},   {2, 240, 0, 0},   {2, 239, -1, -1}, {1, 255, 0, 15},
        {3, 241, 0, 17},   {3, 240, 0, 16},  {3, 224, 0, 0},   {3, 223, -1, -1},
        {2, 100, 101, 116}, {1, 100, 101, 116},
        // Entry from above goes by the drawn (magnified) height.
        {1, 245, 0, 5},    {1, 240, 0, 0},   {3, 230, 0, 6},
    };
    for (const RowsCase& c : cases) {
        graphics1(c.spriteBits);
        sprite(0, c.y, 100, (c.spriteBits & 2) ? 4 : 1, 0x02);
        poke(kAttributes + 4, {kEnd});
        fillFrame(0);
        renderAll(renderGraphics1Line);
        int first = -1, last = -1;
        for (int y = 0; y < 192; ++y)
            if (pictureRow(y)[100] == '2') {
                if (first < 0) first = y;
                last = y;
            }
        EXPECT_EQ(first, c.first) << "Y=" << int(c.y) << " bits " << int(c.spriteBits);
        EXPECT_EQ(last, c.last) << "Y=" << int(c.y) << " bits " << int(c.spriteBits);
    }
}

TEST_F(Render, SpriteAboveThePictureShowsItsLowerRows)
{
    // A diagonal pattern (row k lit in column k) entering from above: at
    // Y 0xFC (-4) picture rows 0-4 show pattern rows 3-7; magnified at
    // Y 0xFB (-5) rows 0-5 show pattern rows 2, 2, 3, 3, 4, 4.
    struct Case { uint8_t spriteBits, y; std::vector<std::string> rows; };
    const Case cases[] = {
        {0, 0xFC, {"...2....", "....2...", ".....2..", "......2.", ".......2", "........"}},
        {1, 0xFB, {"....22..........", "....22..........", "......22........", "......22........",
                   "........22......", "........22......"}},
    };
    for (const Case& c : cases) {
        graphics1(c.spriteBits);
        poke(kSpritePatterns + 8 * 2, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01});
        sprite(0, c.y, 100, 2, 0x02);
        poke(kAttributes + 4, {kEnd});
        const int width = (c.spriteBits & 1) ? 16 : 8;
        for (int y = 0; y < int(c.rows.size()); ++y) {
            renderGraphics1Line(v, y);
            EXPECT_EQ(pictureRow(y).substr(100, size_t(width)), c.rows[size_t(y)])
                << "bits " << int(c.spriteBits) << " row " << y;
        }
    }
}

TEST_F(Render, SixteenBySixteenUsesFourPatternQuadrants)
{
    graphics1(2);
    poke(kSpritePatterns + 8 * 8 + 0, {0x80, 0x40});         // left half, rows 0-1
    poke(kSpritePatterns + 8 * 8 + 16 + 0, {0x01, 0x02});    // right half, rows 0-1
    sprite(0, 19, 100, 0x0B, 0x02);                           // name 11 draws from name 8
    poke(kAttributes + 4, {kEnd});
    renderGraphics1Line(v, 20);
    renderGraphics1Line(v, 21);
    EXPECT_EQ(pictureRow(20).substr(100, 16), "2..............2");
    EXPECT_EQ(pictureRow(21).substr(100, 16), ".2............2.");

    // Magnified: 32 pixels, the right half from column 16 on.
    reg(1, 0xC3);
    renderGraphics1Line(v, 20);
    renderGraphics1Line(v, 22);
    EXPECT_EQ(pictureRow(20).substr(100, 32), "22" + rep(28, '.') + "22");
    EXPECT_EQ(pictureRow(22).substr(100, 32), "..22" + rep(24, '.') + "22..");
}

TEST_F(Render, MagnifiedSpriteDoublesPixelsBothWays)
{
    graphics1(1);
    poke(kSpritePatterns + 8 * 2, {0xA0, 0x40});
    sprite(0, 19, 100, 2, 0x02);
    poke(kAttributes + 4, {kEnd});
    for (int y = 20; y < 24; ++y) renderGraphics1Line(v, y);
    EXPECT_EQ(pictureRow(20).substr(98, 10), "..22..22..");
    EXPECT_EQ(pictureRow(21).substr(98, 10), "..22..22..");
    EXPECT_EQ(pictureRow(22).substr(98, 10), "....22....");
    EXPECT_EQ(pictureRow(23).substr(98, 10), "....22....");
}

struct ClipCase {
    uint8_t spriteBits;
    uint8_t x;
    bool early;
    int firstColumn;   // picture column of the first visible pixel
    int count;         // visible pixels
};

TEST_F(Render, ClippingAtBothEdges)
{
    const ClipCase cases[] = {
        // Right edge: whole pattern columns past column 255 are removed.
        {0, 248, false, 248, 8}, {0, 249, false, 249, 7}, {0, 250, false, 250, 6},
        {2, 250, false, 250, 6}, {2, 255, false, 255, 1}, {1, 250, false, 250, 6},
        {1, 251, false, 251, 4}, {1, 255, false, 0, 0},   {3, 250, false, 250, 6},
        // Left edge through the early clock (32 pixels left).
        {0, 29, true, 0, 5},     {0, 25, true, 0, 1},     {0, 24, true, 0, 0},
        {0, 20, true, 0, 0},     {2, 20, true, 0, 4},     {1, 29, true, 0, 13},
        {3, 20, true, 0, 20},    {3, 1, true, 0, 1},      {3, 0, true, 0, 0},
        {0, 40, true, 8, 8},
    };
    for (const ClipCase& c : cases) {
        graphics1(c.spriteBits);
        sprite(0, 19, c.x, (c.spriteBits & 2) ? 4 : 1, uint8_t(0x02 | (c.early ? 0x80 : 0)));
        poke(kAttributes + 4, {kEnd});
        renderGraphics1Line(v, 20);
        const std::string expected =
            c.count == 0 ? rep(278, '.')
                         : border(11) + rep(c.firstColumn, '.') + rep(c.count, '2') +
                               rep(256 - c.firstColumn - c.count, '.') + border(11);
        EXPECT_EQ(frameRow(20), expected) << "bits " << int(c.spriteBits) << " X=" << int(c.x)
                                          << (c.early ? " early" : "");
    }
}

// --- Collision ------------------------------------------------------------------

struct SpriteEntry {
    uint8_t y, x, name, flags;
};
struct CollisionCase {
    const char* what;
    uint8_t spriteBits;
    std::vector<SpriteEntry> sprites;
    bool collide;
};

TEST_F(Render, CollisionTest)
{
    const CollisionCase cases[] = {
        {"both transparent", 0, {{10, 10, 1, 0x00}, {10, 10, 1, 0x00}}, true},
        {"one transparent", 0, {{10, 10, 1, 0x02}, {10, 10, 1, 0x80}}, false},  // early clock: X 10 - 32
        {"one transparent, early clock both", 0, {{10, 10, 1, 0x82}, {10, 10, 1, 0x80}}, true},
        {"Y 10 and 17", 0, {{10, 10, 1, 0x02}, {17, 10, 1, 0x03}}, true},
        {"Y 10 and 18", 0, {{10, 10, 1, 0x02}, {18, 10, 1, 0x03}}, false},
        {"Y 17 and 10", 0, {{17, 10, 1, 0x02}, {10, 10, 1, 0x03}}, true},
        {"X 0 and 7", 0, {{10, 0, 1, 0x02}, {10, 7, 1, 0x03}}, true},
        {"X 0 and 8", 0, {{10, 0, 1, 0x02}, {10, 8, 1, 0x03}}, false},
        {"X does not wrap: 252 and 2", 0, {{10, 252, 1, 0x02}, {10, 2, 1, 0x03}}, false},
        {"past the right edge, 252 and 255", 0, {{10, 252, 1, 0x02}, {10, 255, 1, 0x03}}, true},
        {"Y wraps 254 and 4", 0, {{254, 10, 1, 0x02}, {4, 10, 1, 0x03}}, true},
        {"patterns miss", 0, {{10, 0, 2, 0x02}, {10, 4, 2, 0x03}}, false},
        {"patterns touch", 0, {{10, 0, 2, 0x02}, {10, 3, 2, 0x03}}, true},
        {"patterns touch reversed", 0, {{10, 3, 2, 0x02}, {10, 0, 2, 0x03}}, true},
        {"right half over left half", 0, {{10, 4, 2, 0x02}, {10, 0, 3, 0x03}}, true},
        {"left half under right half", 0, {{10, 0, 3, 0x02}, {10, 4, 2, 0x03}}, true},
        {"left half right of right half", 0, {{10, 0, 2, 0x02}, {10, 4, 3, 0x03}}, false},
        {"bottom row meets top row", 0, {{10, 10, 12, 0x02}, {17, 10, 13, 0x03}}, true},
        {"top row meets bottom row", 0, {{17, 10, 13, 0x02}, {10, 10, 12, 0x03}}, true},
        {"top row above bottom row", 0, {{10, 10, 13, 0x02}, {17, 10, 12, 0x03}}, false},
        {"after list end", 0, {{10, 10, 1, 0x02}, {kEnd, 10, 1, 0x02}, {10, 10, 1, 0x03}}, false},
        {"list empty", 0, {{kEnd, 10, 1, 0x02}, {10, 10, 1, 0x03}}, false},
        {"16x16 Y 0 and 15", 2, {{0, 50, 4, 0x02}, {15, 50, 4, 0x03}}, true},
        {"16x16 Y 0 and 16", 2, {{0, 50, 4, 0x02}, {16, 50, 4, 0x03}}, false},
        {"16x16 right halves apart", 2, {{0, 0, 8, 0x02}, {0, 8, 8, 0x03}}, false},
        {"16x16 right halves meet", 2, {{0, 0, 8, 0x02}, {0, 4, 8, 0x03}}, true},
        {"magnified 16 pixels wide", 1, {{10, 0, 1, 0x02}, {10, 15, 1, 0x03}}, true},
        {"magnified, apart", 1, {{10, 0, 1, 0x02}, {10, 16, 1, 0x03}}, false},
        {"magnified 16 rows high", 1, {{10, 100, 1, 0x02}, {25, 100, 1, 0x03}}, true},
        {"magnified pixels are 2 x 2", 1, {{10, 10, 14, 0x02}, {10, 11, 14, 0x03}}, true},
        {"unmagnified pixels apart", 0, {{10, 10, 14, 0x02}, {10, 11, 14, 0x03}}, false},
        {"magnified 16 x 16, right halves", 3, {{0, 0, 8, 0x02}, {0, 8, 8, 0x03}}, true},
        {"magnified 16 x 16, right halves apart", 3, {{0, 0, 8, 0x02}, {0, 16, 8, 0x03}}, false},
        {"early clock moves the sprite", 0, {{10, 40, 1, 0x82}, {10, 8, 1, 0x03}}, true},
        {"early clock, raw X equal", 0, {{10, 40, 1, 0x82}, {10, 40, 1, 0x03}}, false},
        {"left of the picture", 0, {{10, 2, 1, 0x82}, {10, 5, 1, 0x83}}, true},
        {"hidden fifth and sixth", 0,
         {{10, 0, 1, 2}, {10, 20, 1, 2}, {10, 40, 1, 2}, {10, 60, 1, 2}, {10, 80, 1, 2}, {10, 84, 1, 2}},
         false},
        {"fifth visible on other lines", 0,
         {{10, 0, 1, 2}, {10, 20, 1, 2}, {10, 40, 1, 2}, {10, 60, 1, 2}, {11, 80, 1, 2}, {17, 84, 1, 2}},
         true},
        {"below the picture", 0, {{200, 10, 1, 0x02}, {205, 10, 1, 0x03}}, true},
    };
    for (const CollisionCase& c : cases) {
        graphics1(c.spriteBits);
        for (int i = 0; i < 8; ++i) v.vram[kSpritePatterns + 16 + i] = 0xF0;     // name 2
        for (int i = 0; i < 8; ++i) v.vram[kSpritePatterns + 24 + i] = 0x0F;     // name 3
        poke(kSpritePatterns + 8 * 12, {0, 0, 0, 0, 0, 0, 0, 0xFF});             // name 12: bottom row
        poke(kSpritePatterns + 8 * 13, {0xFF, 0, 0, 0, 0, 0, 0, 0});             // name 13: top row
        poke(kSpritePatterns + 8 * 14, {0x80, 0, 0, 0, 0, 0, 0, 0});             // name 14: one pixel
        for (int i = 0; i < 16; ++i) v.vram[kSpritePatterns + 64 + i] = 0x00;    // name 8 left
        for (int i = 0; i < 16; ++i) v.vram[kSpritePatterns + 80 + i] = 0xFF;    // name 8 right
        int i = 0;
        for (const SpriteEntry& s : c.sprites) sprite(i++, s.y, s.x, s.name, s.flags);
        poke(kAttributes + 4 * i, {kEnd});
        EXPECT_EQ(spritesCollide(v), c.collide) << c.what;
    }
}

TEST_F(Render, TextModeCollisionReadsAttributesAtZero)
{
    graphics1();
    reg(1, 0xD0);   // text: the attribute base mask is 0
    EXPECT_EQ(v.spriteAttributeTable, 0u);
    sprite(0, 10, 10, 1, 0x02);   // at 0x1000, not looked at
    sprite(1, 10, 10, 1, 0x03);
    EXPECT_FALSE(spritesCollide(v));
    poke(0, {10, 10, 1, 0x02, 10, 12, 1, 0x03, kEnd});
    EXPECT_TRUE(spritesCollide(v));
}

} // namespace
