// TMS9918-family video display processor (VDP).
//
// The chip owns 16 KiB of video RAM that the processor reaches through two
// ports: the data port reads or writes the byte at an auto-incrementing
// address, the control port takes byte pairs that either set that address
// (for reading or writing) or load one of the eight registers; reading the
// control port returns the status register and clears its frame,
// fifth-sprite and coincidence flags. Once per scanline vdpStepLine counts
// lines, lets the line renderer draw picture rows (and look for a fifth
// sprite), ends the frame at line 235 (frame flag, sprite coincidence test,
// presentation) and raises the frame interrupt.
//
// The data port has one read-ahead byte: a read set-up fetches the byte at
// the new address, a read returns the fetched byte and fetches the next, a
// write stores its byte and also leaves it as the read-ahead byte, and a
// write set-up only sets the address. A lone first byte written to the
// control port waits for its second byte, unless the status register or
// the data port is accessed in between: any of those starts a new pair.
// A second byte with bit 7 set is a register write whose number is bits
// 2-0: bits 6-3 are not decoded, so "register 8-15" writes land in R0-R7.
//
// Every combination of the mode bits draws something: besides the four
// documented modes, M1+M3 is text whose patterns are split in screen thirds
// as in graphics 2, M2+M3 is multicolour with its colour blocks split the
// same way, and M1+M2 (with or without M3) shows 40 columns of four pixels
// in the text colour and two in the backdrop colour, reading no tables.
// The modes with M1 show no sprites.
//
// Sprites: a sprite whose Y lies between 256 - its height and 255 starts
// above the picture and shows its lower lines at the top (it also counts
// towards the fifth-sprite rule there). When a line holds more sprites than
// the limit, the first one too many sets the fifth-sprite flag with its
// number, and both stay until the status register is read. The coincidence
// flag means two sprites have a pixel in common: colour 0 sprites take
// part, magnified sprites on their 2 x 2 pixels, sprites hidden on a line by
// the fifth-sprite rule do not. With the display off no sprite is looked
// at, so no fifth-sprite flag rises.
//
// Where the chip's documents are unclear or disagree, the emulator keeps
// what it did before: the number bits read 0 while the fifth-sprite flag is
// clear (once a picture row has been looked at); the coincidence test runs
// once per frame at the frame-end line, over the whole 256-line sprite
// plane and the whole X range (sprites below the picture or past its edges
// collide too), in every mode and with the display off; a multicolour byte
// shows its high nibble on the left; R1 bit 7 (4K/16K) masks the table
// bases.
//
// Not emulated: a coincidence flag rising while the picture is drawn;
// how R1 bit 7 changes the wiring of the video RAM chips; accesses in the
// middle of a line and the chip's access-slot timing (the picture is drawn
// a line at a time).
//
// Register values are turned into table offsets and masks when they are
// written, so the renderers never decode registers per line.
#pragma once
#include <cstdint>

// --- Video RAM ----------------------------------------------------------------
constexpr int kVramSize = 0x4000;             // 16 KiB of video RAM
constexpr uint32_t kVramAddressMask = 0x3FFF; // 14-bit video RAM address

// --- Register 0 ---------------------------------------------------------------
constexpr uint8_t kR0Mode3 = 0x02;            // M3: graphics 2 mode
constexpr uint8_t kR0ExternalVideo = 0x01;    // external video input (no effect here)

// --- Register 1 ---------------------------------------------------------------
constexpr uint8_t kR1Vram16k = 0x80;          // table bases may use all 14 address bits
constexpr uint8_t kR1DisplayEnable = 0x40;    // clear: picture rows blanked to the backdrop
constexpr uint8_t kR1InterruptEnable = 0x20;  // frame interrupt enable
constexpr uint8_t kR1Mode1 = 0x10;            // M1: text mode
constexpr uint8_t kR1Mode2 = 0x08;            // M2: multicolour mode
constexpr uint8_t kR1SpriteSize16 = 0x02;     // 16 x 16 sprite patterns
constexpr uint8_t kR1SpriteMagnify = 0x01;    // each sprite pixel covers 2 x 2 screen pixels

// --- Register 7 ---------------------------------------------------------------
constexpr int kR7ForegroundShift = 4;         // bits 7-4: text foreground colour
constexpr uint8_t kR7BackdropMask = 0x0F;     // bits 3-0: backdrop colour

// --- Status register ----------------------------------------------------------
constexpr uint8_t kStatusFrame = 0x80;        // set at the frame-end line
constexpr uint8_t kStatusFifthSprite = 0x40;  // a line held more sprites than the limit
constexpr uint8_t kStatusCollision = 0x20;    // two sprites overlap
constexpr uint8_t kStatusFifthNumber = 0x1F;  // number of the sprite that hit the limit
constexpr uint8_t kStatusReadKeeps = 0x1F;    // a status read clears bits 7-5, keeps the number

// --- Control port -------------------------------------------------------------
constexpr uint8_t kControlRegisterWrite = 0x80; // bit 7 of the second byte: write a register
constexpr uint8_t kControlWriteModeBit = 0x40;  // set-up without bit 7: 1 write, 0 read (fetches)
constexpr uint8_t kControlRegisterMask = 0x07;  // register number (bits 6-3 not decoded)
constexpr uint8_t kWriteModeAfterReset = 1;     // writes store until the first set-up

// --- Table base units (shift of each base register) ----------------------------
constexpr int kNameTableShift = 10;           // R2 in units of 0x400
constexpr int kColourTableShift = 6;          // R3 in units of 0x40
constexpr int kPatternTableShift = 11;        // R4 in units of 0x800
constexpr int kSpriteAttributeShift = 7;      // R5 in units of 0x80
constexpr int kSpritePatternShift = 11;       // R6 in units of 0x800
constexpr uint32_t kNameMaskLow = 0x3FF;      // low bits always kept by nameMask
constexpr uint32_t kColourMaskLow = 0x1C03F;  // low bits always kept by colourMask
constexpr uint32_t kPatternMaskLow = 0x7FF;   // low bits always kept by patternMask
constexpr uint32_t kSpriteAttributeMaskLow = 0x1807F; // kept by spriteAttributeMask
constexpr uint32_t kAddressMask16k = 0x3FFF;  // table bases with R1 bit 7 set
constexpr uint32_t kAddressMask4k = 0x0FFF;   // table bases with R1 bit 7 clear

// --- Scanlines ----------------------------------------------------------------
constexpr int kVdpDefaultLinesPerFrame = 262; // set by vdpCreate; the machine uses 313
constexpr int kFirstPictureLine = 42;         // stepping from this line draws picture row 0
constexpr int kPictureRows = 192;             // rows of the picture
constexpr int kPictureWidth = 256;            // pixels of a graphics-mode row
constexpr int kTextPictureWidth = 240;        // pixels of a text-mode row (40 x 6)
constexpr int kVdpFrameEndLine = 235;         // frame flag, collision test, presentation
constexpr int kDrawThreshold = 100;           // drawAccumulator value that draws a frame
constexpr uint8_t kDefaultDrawPercent = 100;  // every frame drawn
constexpr uint8_t kDefaultSpriteLimit = 4;    // sprites per line before the fifth-sprite stop

struct Vdp;
using LineRenderer = void (*)(Vdp& vdp, int y);

// Screen modes, the index into ScreenModeTable.
enum ScreenModeIndex {
    ScreenText = 0,
    ScreenGraphics1 = 1,
    ScreenGraphics2 = 2,
    ScreenMulticolour = 3,
    ScreenTextThirds = 4,        // M1+M3: text, patterns per screen third
    ScreenMulticolourThirds = 5, // M2+M3: multicolour, blocks per screen third
    ScreenColumns = 6,           // M1+M2 (and M1+M2+M3): 40 fixed columns
};
constexpr int kScreenModeCount = 7;

struct ScreenMode {
    LineRenderer renderer;   // draws one picture row
    uint8_t baseMask[5];     // applied to R2, R3, R4, R5, R6
    uint8_t tableMask[4];    // for the masks of R2, R3, R4, R5
    int16_t pictureWidth;    // pixels of a picture row
    uint8_t sprites;         // 1: the mode shows sprites
};
extern const ScreenMode ScreenModeTable[kScreenModeCount];

// Field order is the order of the snapshot block; keep it.
struct Vdp {
    uint8_t drawPercent;           // added to drawAccumulator at every frame end
    uint8_t spriteLimit;           // sprites drawn on one line before the fifth-sprite stop
    int32_t linesPerFrame;         // scanlines per frame
    uint8_t* vram;                 // kVramSize bytes, owned
    uint8_t registers[16];         // R0-R15; only R0-R7 have effects
    uint8_t status;                // status register
    uint8_t controlLatchEmpty;     // 1: next control byte is the first of a pair
    uint8_t writeMode;             // non-zero: dataLatch is the read-ahead byte and data-port
                                   // writes store at address; 0: the read-ahead byte is the
                                   // one at address and the chip's address is one further
    uint8_t screenMode;            // index into ScreenModeTable
    int32_t line;                  // scanline counter, 0 to linesPerFrame - 1
    uint8_t controlFirstByte;      // first byte of the control pair
    uint8_t dataLatch;             // read-ahead byte while writeMode is non-zero
    int16_t address;               // video RAM address of the data port, 0-0x3FFF
    uint32_t nameTable;            // video RAM offset of the name table
    uint32_t patternTable;         // video RAM offset of the pattern generator table
    uint32_t spriteAttributeTable; // video RAM offset of the sprite attribute table
    uint32_t spritePatternTable;   // video RAM offset of the sprite pattern table
    uint32_t colourTable;          // video RAM offset of the colour table
    uint32_t nameMask;             // derived from R2; kept, not used by the renderers
    uint32_t colourMask;           // graphics 2 colour lookups
    uint32_t patternMask;          // graphics 2 pattern lookups
    uint32_t spriteAttributeMask;  // derived from R5; kept, not used by the renderers
    uint32_t* frameBuffer;         // frameWidth x frameHeight pixels 0x00RRGGBB
    uint32_t palette[16];          // pixel value of each colour; entry 0 = backdrop
    uint32_t foreground;           // text-mode foreground pixel
    uint32_t backdrop;             // border, blanked rows, text background
    uint8_t drawAccumulator;       // frame-skip accumulator
    uint8_t ownsFrameBuffer;       // 1 when vdpCreate allocated frameBuffer
    int32_t frameWidth;            // frame buffer width in pixels
    int32_t frameHeight;           // frame buffer height in pixels
};
extern Vdp vdp;

// Allocates video RAM (and a frame buffer when none is given) and resets the
// record. Returns the frame buffer in use, or null when an allocation failed
// or the size cannot hold the picture (nothing is left allocated then).
uint32_t* vdpCreate(Vdp& vdp, uint32_t* frameBuffer, int32_t width, int32_t height);
// Resets the machine-visible state; a given frame buffer is attached first.
void vdpReset(Vdp& vdp, uint32_t* frameBuffer, int32_t width, int32_t height);
void vdpDestroy(Vdp& vdp);
// Control port write; true asks for a processor interrupt.
bool vdpWriteControl(Vdp& vdp, uint8_t value);
uint8_t vdpReadStatus(Vdp& vdp);
void vdpWriteData(Vdp& vdp, uint8_t value);
uint8_t vdpReadData(Vdp& vdp);
// Advances one scanline; true asks for a processor interrupt.
// Recomputes every table offset and mask from the registers and the screen
// mode (done by register writes; a restored record is checked against it).
void vdpUpdateTables(Vdp& vdp);
bool vdpStepLine(Vdp& vdp);
// Draws every picture row from the present video RAM and registers at once,
// as the line renderer would over a frame in which nothing changes: the
// picture of a state put back from history, which no frame has drawn.
void vdpRedrawPicture(Vdp& vdp);
