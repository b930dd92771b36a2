#include "video/vdp.h"

#include <cstdlib>
#include <cstring>

#include "core/debughook.h"
#include "core/host.h"
#include "core/strict.h"
#include "video/render.h"

Vdp vdp;

// Each mode's line renderer and the masks that confine its table bases.
// Base masks apply to R2, R3, R4, R5, R6; table masks build nameMask,
// colourMask, patternMask and spriteAttributeMask. Only the modes with M3
// have working table masks: there R3 and R4 select how much of the 6 KiB
// colour and pattern tables the three screen thirds share (the mixes with
// M3 fold their pattern table the same way and have no colour table).
const ScreenMode ScreenModeTable[kScreenModeCount] = {
    //  renderer                      R2    R3    R4    R5    R6      R2    R3    R4    R5    width  sprites
    {renderTextLine,               {0x7F, 0x00, 0x3F, 0x00, 0x3F}, {0x00, 0x00, 0x00, 0x00}, kTextPictureWidth, 0},
    {renderGraphics1Line,          {0x7F, 0xFF, 0x3F, 0xFF, 0x3F}, {0x00, 0x00, 0x00, 0x00}, kPictureWidth, 1},
    {renderGraphics2Line,          {0x7F, 0x80, 0x3C, 0xFF, 0x3F}, {0x00, 0x7F, 0x03, 0x00}, kPictureWidth, 1},
    {renderMulticolourLine,        {0x7F, 0x00, 0x3F, 0xFF, 0x3F}, {0x00, 0x00, 0x00, 0x00}, kPictureWidth, 1},
    {renderTextThirdsLine,         {0x7F, 0x00, 0x3C, 0x00, 0x3F}, {0x00, 0x00, 0x03, 0x00}, kTextPictureWidth, 0},
    {renderMulticolourThirdsLine,  {0x7F, 0x00, 0x3C, 0xFF, 0x3F}, {0x00, 0x00, 0x03, 0x00}, kPictureWidth, 1},
    {renderColumnsLine,            {0x7F, 0x00, 0x3F, 0x00, 0x3F}, {0x00, 0x00, 0x00, 0x00}, kTextPictureWidth, 0},
};

namespace {

// Register numbers with side effects.
constexpr int kRegMode0 = 0;
constexpr int kRegMode1 = 1;
constexpr int kRegNameTable = 2;
constexpr int kRegColourTable = 3;
constexpr int kRegPatternTable = 4;
constexpr int kRegSpriteAttribute = 5;
constexpr int kRegSpritePattern = 6;
constexpr int kRegColour = 7;

// A frame buffer smaller than this cannot hold the picture.
constexpr int32_t kMinFrameWidth = kPictureWidth;
constexpr int32_t kMinFrameHeight = kPictureRows;

uint32_t addressMask(const Vdp& v)
{
    return (v.registers[kRegMode1] & kR1Vram16k) ? kAddressMask16k : kAddressMask4k;
}

// Offset (and, for R2-R5, mask) of the table governed by register n.
void updateTable(Vdp& v, int n)
{
    const ScreenMode& mode = ScreenModeTable[v.screenMode % kScreenModeCount];
    const uint32_t limit = addressMask(v);
    const uint32_t r = v.registers[n];
    switch (n) {
    case kRegNameTable:
        v.nameTable = ((r & mode.baseMask[0]) << kNameTableShift) & limit;
        v.nameMask = ((r | ~uint32_t(mode.tableMask[0])) << kNameTableShift) | kNameMaskLow;
        break;
    case kRegColourTable:
        v.colourTable = ((r & mode.baseMask[1]) << kColourTableShift) & limit;
        v.colourMask = ((r | ~uint32_t(mode.tableMask[1])) << kColourTableShift) | kColourMaskLow;
        break;
    case kRegPatternTable:
        v.patternTable = ((r & mode.baseMask[2]) << kPatternTableShift) & limit;
        v.patternMask = ((r | ~uint32_t(mode.tableMask[2])) << kPatternTableShift) | kPatternMaskLow;
        break;
    case kRegSpriteAttribute:
        v.spriteAttributeTable = ((r & mode.baseMask[3]) << kSpriteAttributeShift) & limit;
        v.spriteAttributeMask =
            ((r | ~uint32_t(mode.tableMask[3])) << kSpriteAttributeShift) | kSpriteAttributeMaskLow;
        break;
    case kRegSpritePattern:
        v.spritePatternTable = ((r & mode.baseMask[4]) << kSpritePatternShift) & limit;
        break;
    default:
        break;
    }
}


// The screen mode of each combination of the mode bits, indexed by
// M1 + 2 x M2 + 4 x M3.
constexpr uint8_t kModeOfBits[8] = {
    ScreenGraphics1,         // none
    ScreenText,              // M1
    ScreenMulticolour,       // M2
    ScreenColumns,           // M1 + M2
    ScreenGraphics2,         // M3
    ScreenTextThirds,        // M1 + M3
    ScreenMulticolourThirds, // M2 + M3
    ScreenColumns,           // M1 + M2 + M3
};

uint8_t selectScreenMode(const Vdp& v)
{
    const int m1 = (v.registers[kRegMode1] & kR1Mode1) ? 1 : 0;
    const int m2 = (v.registers[kRegMode1] & kR1Mode2) ? 2 : 0;
    const int m3 = (v.registers[kRegMode0] & kR0Mode3) ? 4 : 0;
    return kModeOfBits[m1 | m2 | m3];
}

bool writeRegister(Vdp& v, int n, uint8_t d)
{
    bool interrupt = false;
    if (n == kRegMode1) {
        // Enabling the interrupt while the frame flag is pending raises it.
        interrupt = (d & kR1InterruptEnable) && !(v.registers[kRegMode1] & kR1InterruptEnable) &&
                    (v.status & kStatusFrame);
    }
    const uint8_t old = v.registers[n];
    v.registers[n] = d;

    if (n == kRegMode0 || n == kRegMode1) {
        const uint8_t mode = selectScreenMode(v);
        const bool sizeChanged = n == kRegMode1 && ((old ^ d) & kR1Vram16k);
        if (mode != v.screenMode || sizeChanged) {
            v.screenMode = mode;
            vdpUpdateTables(v);
        }
    } else if (n >= kRegNameTable && n <= kRegSpritePattern) {
        updateTable(v, n);
    } else if (n == kRegColour) {
        // The foreground is looked up before entry 0 becomes the backdrop.
        // Colour 0 (transparent) then shows the backdrop, or black when the
        // backdrop colour is itself 0.
        v.foreground = v.palette[d >> kR7ForegroundShift];
        const int back = d & kR7BackdropMask;
        v.palette[0] = v.palette[back != 0 ? back : 1];
        v.backdrop = v.palette[0];
    }
    return interrupt;
}

} // namespace

void vdpUpdateTables(Vdp& v)
{
    for (int n = kRegNameTable; n <= kRegSpritePattern; ++n) updateTable(v, n);
}

void vdpReset(Vdp& v, uint32_t* frameBuffer, int32_t width, int32_t height)
{
    if (frameBuffer != nullptr) {
        if (v.ownsFrameBuffer && v.frameBuffer != frameBuffer) std::free(v.frameBuffer);
        v.frameBuffer = frameBuffer;
        v.ownsFrameBuffer = 0;
        v.frameWidth = width;
        v.frameHeight = height;
    }
    if (v.vram != nullptr) std::memset(v.vram, 0, kVramSize);
    std::memset(v.registers, 0, sizeof v.registers);
    v.status = 0;
    v.controlLatchEmpty = 1;
    v.writeMode = kWriteModeAfterReset;
    // The registers now select graphics 1, but the index stays on text
    // until the first write to R0 or R1 recomputes it.
    v.screenMode = ScreenText;
    v.line = 0;
    v.controlFirstByte = 0;
    v.dataLatch = 0;
    v.address = 0;
    v.foreground = 0;
    v.backdrop = 0;
    v.drawAccumulator = 0;
    v.nameTable = v.patternTable = v.spriteAttributeTable = v.spritePatternTable = v.colourTable = 0;
    v.nameMask = v.colourMask = v.patternMask = v.spriteAttributeMask = 0xFFFFFFFFu;
}

uint32_t* vdpCreate(Vdp& v, uint32_t* frameBuffer, int32_t width, int32_t height)
{
    if (width < kMinFrameWidth || height < kMinFrameHeight) return nullptr;
    v.vram = static_cast<uint8_t*>(std::calloc(kVramSize, 1));
    if (v.vram == nullptr) return nullptr;
    v.drawPercent = kDefaultDrawPercent;
    v.spriteLimit = kDefaultSpriteLimit;
    v.linesPerFrame = kVdpDefaultLinesPerFrame;
    v.ownsFrameBuffer = 0;
    v.frameBuffer = nullptr;
    vdpReset(v, frameBuffer, width, height);
    if (frameBuffer == nullptr) {
        const size_t pixels = size_t(width) * size_t(height);
        v.frameBuffer = static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t)));
        if (v.frameBuffer == nullptr) {
            std::free(v.vram);
            v.vram = nullptr;
            return nullptr;
        }
        v.ownsFrameBuffer = 1;
        v.frameWidth = width;
        v.frameHeight = height;
    }
    return v.frameBuffer;
}

void vdpDestroy(Vdp& v)
{
    std::free(v.vram);
    v.vram = nullptr;
    if (v.ownsFrameBuffer) std::free(v.frameBuffer);
    v.frameBuffer = nullptr;
    v.ownsFrameBuffer = 0;
}

bool vdpWriteControl(Vdp& v, uint8_t value)
{
    if (v.controlLatchEmpty) {
        v.controlFirstByte = value;
        v.controlLatchEmpty = 0;
        return false;
    }
    v.controlLatchEmpty = 1;
    if (value & kControlRegisterWrite) {
        if (debugHook.attached) [[unlikely]] debugHookVdpRegister(value & kControlRegisterMask, v.controlFirstByte);
        return writeRegister(v, value & kControlRegisterMask, v.controlFirstByte);
    }
    // A write set-up fetches nothing: the read-ahead byte stays the one
    // fetched before, kept in dataLatch from now on. A read set-up fetches
    // the byte at the new address (left in video RAM until it is read),
    // which the hardware-rules check times as an access.
    const bool writeSetUp = value & kControlWriteModeBit;
    if (writeSetUp && !v.writeMode) v.dataLatch = v.vram[uint32_t(v.address) & kVramAddressMask];
    v.address = int16_t(((uint32_t(value) << 8) | v.controlFirstByte) & kVramAddressMask);
    v.writeMode = value & kControlWriteModeBit;
    if (strictCheck.on && !v.writeMode) [[unlikely]] strictVideoAccess();
    return false;
}

uint8_t vdpReadStatus(Vdp& v)
{
    const uint8_t result = v.status;
    v.status &= kStatusReadKeeps;
    v.controlLatchEmpty = 1;
    return result;
}

void vdpWriteData(Vdp& v, uint8_t value)
{
    if (strictCheck.on) [[unlikely]] strictVideoAccess();
    uint32_t a = uint32_t(v.address) & kVramAddressMask;
    // While the read-ahead byte is the one at address (after a read
    // set-up), the chip's own address is one further: the store goes there.
    if (!v.writeMode) a = (a + 1) & kVramAddressMask;
    v.vram[a] = value;
    v.dataLatch = value;
    v.address = int16_t((a + 1) & kVramAddressMask);
    v.writeMode = kControlWriteModeBit;
    v.controlLatchEmpty = 1;
    if (debugHook.attached) [[unlikely]] debugHookVram(uint16_t(a), value, true);
}

uint8_t vdpReadData(Vdp& v)
{
    if (strictCheck.on) [[unlikely]] strictVideoAccess();
    v.controlLatchEmpty = 1;
    const uint32_t a = uint32_t(v.address) & kVramAddressMask;
    uint8_t result;
    if (v.writeMode) {
        // The read-ahead byte goes out and the byte at the address is
        // fetched in its place.
        result = v.dataLatch;
        v.dataLatch = v.vram[a];
    } else {
        result = v.vram[a];
    }
    v.address = int16_t((a + 1) & kVramAddressMask);
    if (debugHook.attached) [[unlikely]] debugHookVram(uint16_t(a), v.vram[a], false);
    return result;
}

void vdpRedrawPicture(Vdp& v)
{
    // Only the picture is wanted: the sprite flags stay as they were.
    const uint8_t status = v.status;
    for (int y = 0; y < kPictureRows; ++y) ScreenModeTable[v.screenMode % kScreenModeCount].renderer(v, y);
    v.status = status;
}

bool vdpStepLine(Vdp& v)
{
    const int32_t previous = v.line;
    v.line = previous + 1;
    if (v.line >= v.linesPerFrame) {
        v.line = 0;
        return false;
    }
    if (previous >= kFirstPictureLine && previous < kFirstPictureLine + kPictureRows) {
        const ScreenMode& mode = ScreenModeTable[v.screenMode % kScreenModeCount];
        if (v.drawAccumulator >= kDrawThreshold) {
            mode.renderer(v, previous - kFirstPictureLine);
        } else if (mode.sprites && (v.registers[kRegMode1] & kR1DisplayEnable)) {
            // A frame not drawn still has its fifth-sprite flag.
            scanSpriteLine(v, previous - kFirstPictureLine);
        }
        return false;
    }
    if (v.line != kVdpFrameEndLine) return false;

    if (v.drawAccumulator >= kDrawThreshold) {
        hostPresent(v.frameBuffer, v.frameWidth, v.frameHeight);
        v.drawAccumulator = uint8_t(v.drawAccumulator - kDrawThreshold);
    }
    v.drawAccumulator = uint8_t(v.drawAccumulator + v.drawPercent);

    // The interrupt is asked for only when the frame flag goes from clear to set.
    const bool interrupt = (v.registers[kRegMode1] & kR1InterruptEnable) && !(v.status & kStatusFrame);
    v.status |= kStatusFrame;
    if (!(v.status & kStatusCollision) && spritesCollide(v)) v.status |= kStatusCollision;
    return interrupt;
}
