#include "video/vdp.h"

#include <cstdlib>
#include <cstring>

#include "core/host.h"
#include "core/strict.h"
#include "video/render.h"

Vdp vdp;

// Each mode's line renderer and the masks that confine its table bases.
// Base masks apply to R2, R3, R4, R5, R6; table masks build nameMask,
// colourMask, patternMask and spriteAttributeMask. Only graphics 2 has
// working table masks: there R3 and R4 select how much of the 6 KiB colour
// and pattern tables the three screen thirds share.
const ScreenMode ScreenModeTable[kScreenModeCount] = {
    //  renderer               R2    R3    R4    R5    R6      R2    R3    R4    R5
    {renderTextLine,        {0x7F, 0x00, 0x3F, 0x00, 0x3F}, {0x00, 0x00, 0x00, 0x00}},
    {renderGraphics1Line,   {0x7F, 0xFF, 0x3F, 0xFF, 0x3F}, {0x00, 0x00, 0x00, 0x00}},
    {renderGraphics2Line,   {0x7F, 0x80, 0x3C, 0xFF, 0x3F}, {0x00, 0x7F, 0x03, 0x00}},
    {renderMulticolourLine, {0x7F, 0x00, 0x3F, 0xFF, 0x3F}, {0x00, 0x00, 0x00, 0x00}},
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


// Mode bits M1 (text), M2 (multicolour), M3 (graphics 2); an illegal
// combination of two or three keeps the current mode.
uint8_t selectScreenMode(const Vdp& v)
{
    const bool m1 = v.registers[kRegMode1] & kR1Mode1;
    const bool m2 = v.registers[kRegMode1] & kR1Mode2;
    const bool m3 = v.registers[kRegMode0] & kR0Mode3;
    switch (int(m1) + int(m2) + int(m3)) {
    case 0: return ScreenGraphics1;
    case 1: return m1 ? ScreenText : (m2 ? ScreenMulticolour : ScreenGraphics2);
    default: return v.screenMode;
    }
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
    switch (value & kControlKindMask) {
    case kControlReadSetup:
    case kControlWriteSetup:
        // Only the address is set; nothing is fetched from video RAM. (The
        // chip reads ahead after a read set-up, which the hardware-rules
        // check times as an access.)
        v.address = int16_t(((uint32_t(value) << 8) | v.controlFirstByte) & kVramAddressMask);
        v.writeMode = value & kControlWriteModeBit;
        if (strictCheck.on && !v.writeMode) [[unlikely]] strictVideoAccess();
        return false;
    case kControlRegisterWrite:
        return writeRegister(v, value & kControlRegisterMask, v.controlFirstByte);
    default:
        return false;
    }
}

uint8_t vdpReadStatus(Vdp& v)
{
    const uint8_t result = v.status;
    v.status &= kStatusReadKeeps;
    return result;
}

void vdpWriteData(Vdp& v, uint8_t value)
{
    if (strictCheck.on) [[unlikely]] strictVideoAccess();
    uint32_t a = uint32_t(v.address) & kVramAddressMask;
    if (v.writeMode) {
        v.vram[a] = value;
        v.dataLatch = value;
        v.address = int16_t((a + 1) & kVramAddressMask);
    } else {
        // After a read set-up the chip fetches the byte at the address into
        // its latch, advances, and stores the written byte at the new address.
        v.dataLatch = v.vram[a];
        a = (a + 1) & kVramAddressMask;
        v.address = int16_t(a);
        v.vram[a] = value;
    }
}

uint8_t vdpReadData(Vdp& v)
{
    if (strictCheck.on) [[unlikely]] strictVideoAccess();
    const uint32_t a = uint32_t(v.address) & kVramAddressMask;
    const uint8_t result = v.vram[a];
    v.address = int16_t((a + 1) & kVramAddressMask);
    return result;
}

void vdpRedrawPicture(Vdp& v)
{
    for (int y = 0; y < kPictureRows; ++y) ScreenModeTable[v.screenMode % kScreenModeCount].renderer(v, y);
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
        if (v.drawAccumulator < kDrawThreshold) return false;
        ScreenModeTable[v.screenMode % kScreenModeCount].renderer(v, previous - kFirstPictureLine);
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
