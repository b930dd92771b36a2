// TMS9918-family video display processor.
#pragma once
#include <cstdint>

struct Vdp;
using LineRenderer = void (*)(Vdp& vdp, int y);

struct Vdp {
    uint8_t drawPercent;
    uint8_t spriteLimit;
    int32_t linesPerFrame;
    uint8_t* vram;
    uint8_t registers[16];
    uint8_t status;
    uint8_t controlLatchEmpty;
    uint8_t writeMode;
    uint8_t screenMode;
    int32_t line;
    uint8_t controlFirstByte;
    uint8_t dataLatch;
    int16_t address;
    uint32_t nameTable, patternTable, spriteAttributeTable, spritePatternTable, colourTable;
    uint32_t nameMask, colourMask, patternMask, spriteAttributeMask;
    uint32_t* frameBuffer;
    uint32_t palette[16];
    uint32_t foreground;
    uint32_t backdrop;
    uint8_t drawAccumulator;
    uint8_t ownsFrameBuffer;
    int32_t frameWidth;
    int32_t frameHeight;
};
extern Vdp vdp;

uint32_t* vdpCreate(Vdp& vdp, uint32_t* frameBuffer, int32_t width, int32_t height);
void vdpReset(Vdp& vdp, uint32_t* frameBuffer, int32_t width, int32_t height);
void vdpDestroy(Vdp& vdp);
bool vdpWriteControl(Vdp& vdp, uint8_t value);
uint8_t vdpReadStatus(Vdp& vdp);
void vdpWriteData(Vdp& vdp, uint8_t value);
uint8_t vdpReadData(Vdp& vdp);
bool vdpStepLine(Vdp& vdp);
