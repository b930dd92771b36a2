// Video processor ports, registers, table locations, status and the
// per-scanline step.
#include "vdp_fixture.h"

#include <vector>

namespace {

using VdpPorts = VdpFixture;

TEST_F(VdpPorts, ResetState)
{
    EXPECT_EQ(v.controlLatchEmpty, 1);
    EXPECT_EQ(v.writeMode, 1);
    EXPECT_EQ(v.screenMode, ScreenText);
    EXPECT_EQ(v.nameMask, 0xFFFFFFFFu);
    EXPECT_EQ(v.colourMask, 0xFFFFFFFFu);
    EXPECT_EQ(v.patternMask, 0xFFFFFFFFu);
    EXPECT_EQ(v.spriteAttributeMask, 0xFFFFFFFFu);
    EXPECT_EQ(v.ownsFrameBuffer, 1);
    EXPECT_EQ(v.frameWidth, 278);
    EXPECT_EQ(v.frameHeight, 208);
    // After reset the data port stores at address 0 without any set-up.
    vdpWriteData(v, 0x5A);
    EXPECT_EQ(v.vram[0], 0x5A);
    EXPECT_EQ(v.address, 1);
}

TEST(VdpCreate, KeepsGivenFrameBufferAndRefusesTooSmallOnes)
{
    std::vector<uint32_t> pixels(278 * 208, 0xABCDEF);
    Vdp v{};
    EXPECT_EQ(vdpCreate(v, pixels.data(), 278, 208), pixels.data());
    EXPECT_EQ(v.ownsFrameBuffer, 0);
    EXPECT_EQ(v.linesPerFrame, 262);
    EXPECT_EQ(v.spriteLimit, 4);
    EXPECT_EQ(v.drawPercent, 100);
    EXPECT_EQ(pixels[0], 0xABCDEFu);   // creation does not clear the picture
    vdpDestroy(v);
    EXPECT_EQ(v.vram, nullptr);

    // A frame buffer that cannot hold the 256 x 192 picture would be
    // written out of bounds by the renderer.
    Vdp small{};
    EXPECT_EQ(vdpCreate(small, nullptr, 200, 208), nullptr);
    EXPECT_EQ(small.vram, nullptr);
    EXPECT_EQ(vdpCreate(small, nullptr, 278, 100), nullptr);
}

TEST_F(VdpPorts, ResetAttachesNewFrameBuffer)
{
    std::vector<uint32_t> pixels(300 * 220);
    v.registers[3] = 0x44;
    v.vram[100] = 7;
    vdpReset(v, pixels.data(), 300, 220);
    EXPECT_EQ(v.frameBuffer, pixels.data());
    EXPECT_EQ(v.ownsFrameBuffer, 0);
    EXPECT_EQ(v.frameWidth, 300);
    EXPECT_EQ(v.frameHeight, 220);
    EXPECT_EQ(v.registers[3], 0);
    EXPECT_EQ(v.vram[100], 0);
    EXPECT_EQ(v.palette[15], 0xFFFFFFu);   // the palette survives a reset
}

struct ControlCase {
    uint8_t first, second;
    int16_t address;
    uint8_t writeMode;
};

TEST_F(VdpPorts, AddressSetUpPairs)
{
    const ControlCase cases[] = {
        {0x00, 0x40, 0x0000, 0x40},
        {0xFF, 0x7F, 0x3FFF, 0x40},
        {0x34, 0x12, 0x1234, 0x00},
        {0xCD, 0x2B, 0x2BCD, 0x00},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.first) << " " << int(c.second));
        v.vram[c.address] = 0x99;
        vdpWriteControl(v, c.first);
        EXPECT_EQ(v.controlLatchEmpty, 0);
        EXPECT_FALSE(vdpWriteControl(v, c.second));
        EXPECT_EQ(v.controlLatchEmpty, 1);
        EXPECT_EQ(v.address, c.address);
        EXPECT_EQ(v.writeMode, c.writeMode);
        EXPECT_EQ(v.dataLatch, 0);   // the fetch of a read set-up stays in video RAM
    }
}

TEST_F(VdpPorts, RegisterNumberIsBits2To0OfTheSecondByte)
{
    // Any second byte with bit 7 set writes register (byte AND 7).
    const uint8_t seconds[] = {0x83, 0x8B, 0x9B, 0xBB, 0xC3, 0xFB};
    for (uint8_t second : seconds) {
        v.registers[3] = 0;
        control(0x55, second);
        EXPECT_EQ(v.registers[3], 0x55) << std::hex << int(second);
        for (int n = 0; n < 16; ++n)
            if (n != 3) {
                EXPECT_EQ(v.registers[n], 0) << std::hex << int(second) << " R" << n;
            }
        EXPECT_EQ(v.controlLatchEmpty, 1);
    }
    // "R9" is R1: the mode is recomputed as for R1.
    control(0x88, 0x89);
    EXPECT_EQ(v.registers[1], 0x88);
    EXPECT_EQ(v.screenMode, ScreenMulticolour);
}

struct LatchResetCase {
    const char* what;
    void (*access)(Vdp&);
};

TEST_F(VdpPorts, StatusReadDataReadAndDataWriteStartANewControlPair)
{
    const LatchResetCase cases[] = {
        {"status read", [](Vdp& d) { vdpReadStatus(d); }},
        {"data read", [](Vdp& d) { vdpReadData(d); }},
        {"data write", [](Vdp& d) { vdpWriteData(d, 0xEE); }},
    };
    for (const LatchResetCase& c : cases) {
        control(0x00, 0x50);        // write set-up at 0x1000
        vdpWriteControl(v, 0x03);   // a lone first byte
        c.access(v);
        EXPECT_EQ(v.controlLatchEmpty, 1) << c.what;
        control(0x02, 0x52);        // a whole write set-up at 0x1202
        EXPECT_EQ(v.address, 0x1202) << c.what;
        EXPECT_EQ(v.writeMode, 0x40) << c.what;
    }
    // Nothing else between the two bytes: they pair.
    vdpWriteControl(v, 0x03);
    vdpWriteControl(v, 0x42);
    EXPECT_EQ(v.address, 0x0203);
}

TEST_F(VdpPorts, DataWritesAutoIncrementAndWrap)
{
    control(0xFE, 0x7F);   // write set-up at 0x3FFE
    vdpWriteData(v, 0x11);
    vdpWriteData(v, 0x22);
    vdpWriteData(v, 0x33);
    EXPECT_EQ(v.vram[0x3FFE], 0x11);
    EXPECT_EQ(v.vram[0x3FFF], 0x22);
    EXPECT_EQ(v.vram[0x0000], 0x33);
    EXPECT_EQ(v.address, 1);
    EXPECT_EQ(v.dataLatch, 0x33);
}

TEST_F(VdpPorts, DataWriteAfterReadSetUpStoresAtNextAddress)
{
    // The read set-up fetched the byte at 0x1000 and moved on: the write
    // lands at 0x1001 and becomes the read-ahead byte.
    v.vram[0x1000] = 0xAB;
    control(0x00, 0x10);   // read set-up at 0x1000
    vdpWriteData(v, 0x5C);
    EXPECT_EQ(v.vram[0x1000], 0xAB);
    EXPECT_EQ(v.vram[0x1001], 0x5C);
    EXPECT_EQ(v.address, 0x1002);
    EXPECT_EQ(v.dataLatch, 0x5C);
    EXPECT_EQ(vdpReadData(v), 0x5C);

    control(0xFF, 0x3F);   // read set-up at 0x3FFF: the store wraps to 0
    vdpWriteData(v, 0x66);
    EXPECT_EQ(v.vram[0], 0x66);
    EXPECT_EQ(v.address, 1);
}

TEST_F(VdpPorts, DataReadsHaveNoDelayAndWrap)
{
    v.vram[0x3FFF] = 0x81;
    v.vram[0x0000] = 0x82;
    control(0xFF, 0x3F);
    v.vram[0x3FFF] = 0x91;   // changed after the set-up: the read sees it
    EXPECT_EQ(vdpReadData(v), 0x91);
    EXPECT_EQ(v.address, 0);
    EXPECT_EQ(vdpReadData(v), 0x82);
    EXPECT_EQ(v.address, 1);
}

struct ReadAheadCase {
    const char* what;
    std::vector<int> steps;     // >= 0: write that byte; -1: write set-up at 0x2000; -2: read set-up at 0x2000
    std::vector<uint8_t> reads; // then these reads, in order
};

TEST_F(VdpPorts, ReadAheadByte)
{
    // Video RAM from 0x2000: 10 20 30 40 before each case.
    const ReadAheadCase cases[] = {
        {"read set-up fetches", {-2}, {0x10, 0x20, 0x30}},
        {"write set-up fetches nothing", {-2, -1}, {0x10, 0x10, 0x20}},
        {"write set-up keeps the last byte written", {-1, 0x77, -1}, {0x77, 0x77, 0x20}},
        {"a read after writes returns the last one", {-1, 0x77, 0x88}, {0x88, 0x30, 0x40}},
        {"a write after a read set-up", {-2, 0x99}, {0x99, 0x30}},
    };
    for (const ReadAheadCase& c : cases) {
        poke(0x2000, {0x10, 0x20, 0x30, 0x40});
        for (int step : c.steps) {
            if (step == -1) control(0x00, 0x60);
            else if (step == -2) control(0x00, 0x20);
            else vdpWriteData(v, uint8_t(step));
        }
        std::vector<uint8_t> reads;
        for (size_t i = 0; i < c.reads.size(); ++i) reads.push_back(vdpReadData(v));
        EXPECT_EQ(reads, c.reads) << c.what;
    }
}

TEST_F(VdpPorts, StatusReadClearsFrameFifthSpriteAndCollision)
{
    const uint8_t cases[][2] = {{0xE5, 0x05}, {0x80, 0x00}, {0x20, 0x00}, {0x44, 0x04}, {0x5F, 0x1F}, {0xFF, 0x1F}};
    for (const auto& c : cases) {
        v.status = c[0];
        EXPECT_EQ(vdpReadStatus(v), c[0]);
        EXPECT_EQ(v.status, c[1]) << std::hex << int(c[0]);
    }
}

TEST_F(VdpPorts, EnablingInterruptWithFramePendingAsksForInterrupt)
{
    v.status = 0x80;
    EXPECT_TRUE(reg(1, 0x60));
    EXPECT_FALSE(reg(1, 0x60));          // already enabled
    EXPECT_FALSE(reg(1, 0x40));
    vdpReadStatus(v);
    EXPECT_FALSE(reg(1, 0x60));          // frame flag read away
    reg(1, 0x40);
    v.status = 0x80;
    EXPECT_FALSE(reg(0, 0x20));          // only R1 can ask
    EXPECT_FALSE(reg(7, 0x20));
    EXPECT_TRUE(reg(1, 0x20));
}

struct ModeCase {
    uint8_t r0, r1;
    int expected;
};

TEST_F(VdpPorts, ScreenModeFromModeBits)
{
    // Every combination of M1, M2 and M3 selects a mode of its own.
    const ModeCase cases[] = {
        {0x00, 0x00, ScreenGraphics1},   {0x02, 0x00, ScreenGraphics2},  {0x00, 0x08, ScreenMulticolour},
        {0x00, 0x10, ScreenText},        {0x00, 0x18, ScreenColumns},    {0x02, 0x08, ScreenMulticolourThirds},
        {0x02, 0x10, ScreenTextThirds},  {0x02, 0x18, ScreenColumns},    {0x03, 0xE0, ScreenGraphics2},
        {0x00, 0x48, ScreenMulticolour}, {0xFD, 0x10, ScreenText},
    };
    for (const ModeCase& c : cases) {
        reg(0, c.r0);
        reg(1, c.r1);
        EXPECT_EQ(v.screenMode, c.expected) << std::hex << int(c.r0) << " " << int(c.r1);
    }
}

struct TableCase {
    uint8_t r0, r1;      // mode set-up
    int n;               // table register
    uint8_t value;
    uint32_t Vdp::*table;
    uint32_t offset;
    uint32_t Vdp::*mask; // null when the register has no mask
    uint32_t maskValue;
};

TEST_F(VdpPorts, TableOffsetsAndMasks)
{
    const TableCase cases[] = {
        // Graphics 1, 16 KiB and 4 KiB.
        {0x00, 0x80, 2, 0x0E, &Vdp::nameTable, 0x3800, &Vdp::nameMask, 0xFFFFFFFF},
        {0x00, 0x00, 2, 0x0E, &Vdp::nameTable, 0x0800, &Vdp::nameMask, 0xFFFFFFFF},
        {0x00, 0x80, 2, 0xFF, &Vdp::nameTable, 0x3C00, &Vdp::nameMask, 0xFFFFFFFF},
        {0x00, 0x80, 3, 0xFF, &Vdp::colourTable, 0x3FC0, &Vdp::colourMask, 0xFFFFFFFF},
        {0x00, 0x00, 3, 0xFF, &Vdp::colourTable, 0x0FC0, &Vdp::colourMask, 0xFFFFFFFF},
        {0x00, 0x80, 4, 0xFF, &Vdp::patternTable, 0x3800, &Vdp::patternMask, 0xFFFFFFFF},
        {0x00, 0x80, 5, 0x36, &Vdp::spriteAttributeTable, 0x1B00, &Vdp::spriteAttributeMask, 0xFFFFFFFF},
        {0x00, 0x80, 5, 0xFF, &Vdp::spriteAttributeTable, 0x3F80, &Vdp::spriteAttributeMask, 0xFFFFFFFF},
        {0x00, 0x80, 6, 0x07, &Vdp::spritePatternTable, 0x3800, nullptr, 0},
        {0x00, 0x00, 6, 0x07, &Vdp::spritePatternTable, 0x0800, nullptr, 0},
        // Graphics 2: bases confined to 0x2000 steps, masks fold the thirds.
        {0x02, 0x80, 3, 0xFF, &Vdp::colourTable, 0x2000, &Vdp::colourMask, 0xFFFFFFFF},
        {0x02, 0x80, 3, 0x9F, &Vdp::colourTable, 0x2000, &Vdp::colourMask, 0xFFFFE7FF},
        {0x02, 0x80, 3, 0x7F, &Vdp::colourTable, 0x0000, &Vdp::colourMask, 0xFFFFFFFF},
        {0x02, 0x00, 3, 0xFF, &Vdp::colourTable, 0x0000, &Vdp::colourMask, 0xFFFFFFFF},
        {0x02, 0x80, 4, 0x03, &Vdp::patternTable, 0x0000, &Vdp::patternMask, 0xFFFFFFFF},
        {0x02, 0x80, 4, 0x00, &Vdp::patternTable, 0x0000, &Vdp::patternMask, 0xFFFFE7FF},
        {0x02, 0x80, 4, 0x07, &Vdp::patternTable, 0x2000, &Vdp::patternMask, 0xFFFFFFFF},
        {0x02, 0x80, 4, 0x01, &Vdp::patternTable, 0x0000, &Vdp::patternMask, 0xFFFFEFFF},
        // Text: no colour table, sprite attributes always at 0.
        {0x00, 0x90, 3, 0xFF, &Vdp::colourTable, 0x0000, &Vdp::colourMask, 0xFFFFFFFF},
        {0x00, 0x90, 5, 0x36, &Vdp::spriteAttributeTable, 0x0000, &Vdp::spriteAttributeMask, 0xFFFFFFFF},
        {0x00, 0x90, 4, 0x07, &Vdp::patternTable, 0x3800, &Vdp::patternMask, 0xFFFFFFFF},
        // Multicolour: no colour table.
        {0x00, 0x88, 3, 0xFF, &Vdp::colourTable, 0x0000, &Vdp::colourMask, 0xFFFFFFFF},
        {0x00, 0x88, 5, 0x36, &Vdp::spriteAttributeTable, 0x1B00, &Vdp::spriteAttributeMask, 0xFFFFFFFF},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "R0=" << std::hex << int(c.r0) << " R1=" << int(c.r1) << " R"
                                        << c.n << "=" << int(c.value));
        reg(0, c.r0);
        reg(1, c.r1);
        reg(c.n, c.value);
        EXPECT_EQ(v.*c.table, c.offset);
        if (c.mask != nullptr) {
            EXPECT_EQ(v.*c.mask, c.maskValue);
        }
    }
}

TEST_F(VdpPorts, ModeChangeAndSizeBitRecomputeAllTables)
{
    reg(1, 0x80);           // graphics 1, 16 KiB
    reg(3, 0xFF);
    reg(4, 0x07);
    EXPECT_EQ(v.colourTable, 0x3FC0u);
    EXPECT_EQ(v.patternTable, 0x3800u);

    reg(0, 0x02);           // graphics 2: both tables re-derived from the stored registers
    EXPECT_EQ(v.colourTable, 0x2000u);
    EXPECT_EQ(v.patternTable, 0x2000u);
    EXPECT_EQ(v.patternMask, 0xFFFFFFFFu);

    reg(1, 0x00);           // 4 KiB: same mode, bit 7 changed
    EXPECT_EQ(v.colourTable, 0x0000u);
    EXPECT_EQ(v.patternTable, 0x0000u);

    // The same mode with bit 7 unchanged: nothing is recomputed.
    v.colourTable = 0x1234;
    reg(1, 0x01);
    EXPECT_EQ(v.screenMode, ScreenGraphics2);
    EXPECT_EQ(v.colourTable, 0x1234u);
    // M2 with M3: the pattern table folds as in graphics 2, no colour table.
    reg(1, 0x88);
    EXPECT_EQ(v.screenMode, ScreenMulticolourThirds);
    EXPECT_EQ(v.colourTable, 0x0000u);
    EXPECT_EQ(v.patternTable, 0x2000u);
}

TEST_F(VdpPorts, ColourRegisterSetsForegroundBackdropAndTransparentColour)
{
    reg(7, 0x40);
    EXPECT_EQ(v.palette[0], v.palette[1]);
    EXPECT_EQ(v.backdrop, 0x000000u);
    EXPECT_EQ(v.foreground, 0x5D4EFFu);

    reg(7, 0x04);   // foreground looked up before entry 0 changes: black
    EXPECT_EQ(v.foreground, 0x000000u);
    EXPECT_EQ(v.backdrop, 0x5D4EFFu);
    EXPECT_EQ(v.palette[0], 0x5D4EFFu);

    reg(7, 0x0D);   // foreground colour 0 is the previous backdrop
    EXPECT_EQ(v.foreground, 0x5D4EFFu);
    EXPECT_EQ(v.backdrop, 0xB664C7u);
}

TEST_F(VdpPorts, PaletteValues)
{
    const uint32_t expected[16] = {0x000000, 0x000000, 0x47B73B, 0x7CCF6F, 0x5D4EFF, 0x8072FF,
                                   0xB66247, 0x5DC8ED, 0xD76B48, 0xFB8F6C, 0xC3CD41, 0xD3DA76,
                                   0x3E9F2F, 0xB664C7, 0xCCCCCC, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v.palette[i], expected[i]) << i;
}

// --- The per-scanline step ------------------------------------------------------

using VdpStep = VdpFixture;

TEST_F(VdpStep, LineCounterWrapsAndFrameFlagSetOncePerFrame)
{
    int seen235 = 0;
    int wraps = 0;
    int maxLine = 0;
    for (int i = 0; i < 3 * 313; ++i) {
        const int before = v.line;
        const bool irq = vdpStepLine(v);
        if (v.line == 235) {
            ++seen235;
            EXPECT_NE(v.status & 0x80, 0);
        }
        if (v.line == 0) {
            EXPECT_EQ(before, 312);
            EXPECT_FALSE(irq);
            ++wraps;
        }
        maxLine = std::max(maxLine, int(v.line));
    }
    EXPECT_EQ(seen235, 3);
    EXPECT_EQ(wraps, 3);
    EXPECT_EQ(maxLine, 312);
}

TEST_F(VdpStep, InterruptOnlyWhenEnabledAndFrameFlagWasClear)
{
    auto runFrame = [&] {
        std::vector<int> irqLines;
        for (int i = 0; i < 313; ++i)
            if (vdpStepLine(v)) irqLines.push_back(v.line);
        return irqLines;
    };
    EXPECT_TRUE(runFrame().empty());            // interrupts disabled
    EXPECT_NE(v.status & 0x80, 0);
    vdpReadStatus(v);
    reg(1, 0x20);
    EXPECT_EQ(runFrame(), std::vector<int>{235});
    EXPECT_TRUE(runFrame().empty());            // flag never read: no second request
    vdpReadStatus(v);
    EXPECT_EQ(runFrame(), std::vector<int>{235});
}

TEST_F(VdpStep, FirstFrameSkippedThenRowsDrawnAsLinesPass)
{
    reg(1, 0x40);               // graphics 1, display on
    reg(7, 0x07);
    fillFrame(0x123456);
    for (int i = 0; i < 313; ++i) vdpStepLine(v);
    EXPECT_EQ(pixel(8, 11), 0x123456u);         // first frame not drawn
    EXPECT_EQ(v.drawAccumulator, 100);

    // Second frame: stepping from line 42 to 43 draws picture row 0.
    while (v.line != 42) vdpStepLine(v);
    EXPECT_EQ(pixel(8, 11), 0x123456u);
    vdpStepLine(v);
    EXPECT_EQ(pixel(8, 11), v.backdrop);
    EXPECT_EQ(pixel(0, 0), v.backdrop);          // top border drawn with row 0
    EXPECT_EQ(pixel(9, 11), 0x123456u);
    while (v.line != 234) vdpStepLine(v);
    EXPECT_EQ(pixel(199, 266), v.backdrop);      // row 191 drawn
    EXPECT_EQ(pixel(207, 277), v.backdrop);      // bottom border
    EXPECT_EQ(v.drawAccumulator, 100);
    vdpStepLine(v);                              // frame end: presented, accumulator spent and refilled
    EXPECT_EQ(v.drawAccumulator, 100);
}

TEST_F(VdpStep, FrameEndCollisionTestSetsFlag)
{
    // Two solid 8 x 8 sprites on top of each other, graphics 1 with the
    // display off: the collision test runs anyway.
    reg(1, 0x80);
    reg(5, 0x20);     // attributes at 0x1000
    reg(6, 0x01);     // patterns at 0x0800
    poke(0x1000, {50, 60, 1, 0x02, 50, 60, 1, 0x03, 208});
    poke(0x0808, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    while (v.line != 234) vdpStepLine(v);
    EXPECT_EQ(v.status & 0x20, 0);
    vdpStepLine(v);
    EXPECT_EQ(v.status, 0xA0);
    vdpReadStatus(v);
    EXPECT_EQ(v.status, 0x00);
    for (int i = 0; i < 313; ++i) vdpStepLine(v);
    EXPECT_EQ(v.status, 0xA0);
}

TEST_F(VdpStep, FifthSpriteFlagHeldUntilStatusReadAtFrameEnd)
{
    // Five sprites on lines 51-58, graphics 1 with the display on. The
    // first frame is not drawn, and still reports the fifth sprite.
    reg(1, 0xC0);
    reg(5, 0x20);
    reg(6, 0x01);
    poke(0x1000, {50, 0, 1, 2, 50, 20, 1, 2, 50, 40, 1, 2, 50, 60, 1, 2, 50, 80, 1, 2, 208});
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        while (v.line != 235) vdpStepLine(v);
        EXPECT_EQ(v.status, 0xC4);
        EXPECT_EQ(vdpReadStatus(v), 0xC4);
        EXPECT_EQ(vdpReadStatus(v) & 0xE0, 0);
        vdpStepLine(v);
    }
    // Redrawing a picture put back from history leaves the flags alone.
    v.status = 0x80;
    vdpRedrawPicture(v);
    EXPECT_EQ(v.status, 0x80);
}

TEST_F(VdpStep, NoFifthSpriteWithTheDisplayOff)
{
    reg(1, 0x80);
    reg(5, 0x20);
    poke(0x1000, {50, 0, 1, 2, 50, 20, 1, 2, 50, 40, 1, 2, 50, 60, 1, 2, 50, 80, 1, 2, 208});
    for (int frame = 0; frame < 2; ++frame) {
        while (v.line != 235) vdpStepLine(v);
        EXPECT_EQ(v.status, 0x80) << frame;
        vdpReadStatus(v);
        vdpStepLine(v);
    }
}

} // namespace
