// What the debugger window shows, decoded from plain machine state: the
// video chip's registers and tables as pictures, its sprites and which of
// them a line shows, the sound chip's channels as pitches and note names,
// and where an access falls on the timeline of a frame.
//
// Every function here reads only what it is given (video RAM, register
// bytes, periods, line and cycle numbers) and writes only its output, so a
// front end draws what they return and a test gives them hand-made state.
// Pictures are 0x00RRGGBB pixels, row after row; colours come from the
// palette passed in (16 entries, entry 0 standing for the backdrop).
#pragma once
#include <cstddef>
#include <cstdint>

#include "video/vdp.h"

// --- Video chip ------------------------------------------------------------------

constexpr int kViewCell = 8;               // pixels of a pattern side
constexpr int kViewTextCellWidth = 6;      // pixels shown of a text character
constexpr int kViewGraphicsColumns = 32;   // name-table columns of the graphics modes
constexpr int kViewTextColumns = 40;       // name-table columns of the text modes
constexpr int kViewRows = 24;              // name-table rows
constexpr int kViewPictureWidth = 256;     // pixels of a graphics row
constexpr int kViewPictureHeight = 192;    // picture rows
constexpr int kViewTilesPerSheetRow = 16;  // pattern sheets: 16 tiles a row
constexpr int kViewTilesPerTable = 256;    // names one pattern table serves
constexpr int kViewSheetSide = kViewTilesPerSheetRow * kViewCell;   // 128: one table's sheet
constexpr int kViewSprites = 32;           // entries of the sprite attribute table
constexpr uint8_t kViewSpriteListEnd = 208;   // a Y byte that ends the sprite list
constexpr int kViewSpriteLines = 256;      // the sprite plane's lines (picture rows 0-191 among them)
constexpr int kViewGridLine = 1;           // the grid's line width in the name-table picture

// The registers as the chip reads them.
struct VdpRegistersView {
    ScreenModeIndex mode;
    const char* modeName;
    bool displayOn;          // R1 bit 6
    bool interruptOn;        // R1 bit 5
    bool vram16k;            // R1 bit 7
    bool sprites16;          // R1 bit 1: 16 x 16 patterns
    bool spritesMagnified;   // R1 bit 0: each pixel 2 x 2
    bool modeShowsSprites;
    int spritePatternSize;   // 8 or 16
    int spriteScreenSize;    // lines a sprite covers: 8, 16 or 32
    int columns;             // name-table columns (32, or 40 in the text modes)
    int cellWidth;           // pixels of one column (8, or 6 in the text modes)
    uint32_t nameTable;      // table bases in video RAM
    uint32_t colourTable;
    uint32_t patternTable;
    uint32_t spriteAttributes;
    uint32_t spritePatterns;
    uint32_t colourMask;     // graphics 2 and the thirds modes: lookup masks
    uint32_t patternMask;    //   (all ones where the mode applies none)
    int foreground;          // R7 bits 7-4 (text colour)
    int backdrop;            // R7 bits 3-0
};

VdpRegistersView viewVdpRegisters(const uint8_t registers[8]);

// Video RAM and registers together: what the decoders below read.
struct VdpState {
    const uint8_t* vram;     // kVramSize bytes
    const uint8_t* registers;   // R0-R7
};

// The two colours of a cell row: graphics 1 from the name's colour group,
// graphics 2 from the row's colour byte (`third` 0-2 picks the screen third's
// part of the tables), the text modes from R7; colour 0 shows the backdrop.
struct CellColours {
    int foreground;
    int background;
};
CellColours viewCellColours(const VdpState& state, int third, int name, int row);

// One screen third's pattern table as a sheet of 16 x 16 tiles, 128 x 128
// pixels, each tile in the colours the mode gives it (above).
void viewPatternSheet(const VdpState& state, int third, const uint32_t palette[16], uint32_t* out);

// The name table drawn as the screen without sprites, each cell in its own
// square with a grid line between cells: width
// columns * (cellWidth + 1) + 1, height 24 * 9 + 1 (viewNameSheetSize).
// The grid is `gridColour`.
void viewNameSheetSize(const VdpState& state, int& width, int& height);
void viewNameSheet(const VdpState& state, const uint32_t palette[16], uint32_t gridColour, uint32_t* out);

// The cell under a pixel of the name-table picture: its index into the name
// table (row * columns + column), or -1 on a grid line or outside.
int viewNameCellAt(const VdpState& state, int x, int y);

// Graphics 1 colour groups: group g colours names 8g to 8g + 7.
constexpr int kViewColourGroups = 32;
CellColours viewColourGroup(const VdpState& state, int group);

// One entry of the sprite attribute table.
struct SpriteView {
    int index;
    int y;                 // the Y byte
    int x;                 // the X byte
    int screenX;           // X less 32 with the early clock
    int firstLine;         // sprite-plane line of its top row: Y + 1 modulo 256
    int name;              // pattern number as stored
    int patternName;       // the pattern read (16 x 16: a multiple of 4)
    int colour;
    bool earlyClock;
};

// The entries up to the one whose Y ends the list (at most 32); returns
// their number.
int viewSprites(const VdpState& state, SpriteView out[kViewSprites]);

// A sprite's pattern unmagnified, spritePatternSize square: set pixels in
// the sprite's colour, clear ones `clear`.
void viewSpritePicture(const VdpState& state, const SpriteView& sprite, const uint32_t palette[16], uint32_t clear,
                       uint32_t* out);

// The sprites that cover one line of the sprite plane (0-255; the picture's
// rows are 0-191), in priority order: bit i of `covering` for sprite i.
// Of those the first `limit` are shown; the others are hidden by the
// fifth-sprite rule, and `fifth` is the first one hidden (or -1).
struct SpriteLineView {
    uint32_t covering;
    uint32_t shown;
    uint32_t hidden;
    int fifth;
};
SpriteLineView viewSpriteLine(const VdpState& state, int line, int limit);

// What a pixel of the picture comes from: the video RAM bytes behind it.
// (x, y) is in the picture (0-255 or 0-239 across, 0-191 down); a pixel of
// the frame is turned into one by viewFramePixel. `sprite` is the frontmost
// sprite with a set pixel there among those the line shows (-1: none), and
// its pattern byte and attribute entry; -1 marks a byte the mode does not
// read (the text modes' colours come from R7, the column mode reads nothing).
struct PixelSource {
    bool inPicture;
    int32_t nameAddress;
    int32_t patternAddress;
    int32_t colourAddress;
    int sprite;
    int32_t spritePatternAddress;
    int32_t spriteAttributeAddress;
};
PixelSource viewPixelSource(const VdpState& state, int x, int y, int limit);

// A pixel of a frameWidth x frameHeight frame as a picture position: the
// picture sits in the middle of the frame, as the renderer places it.
// False for a pixel of the border.
bool viewFramePixel(const VdpState& state, int frameWidth, int frameHeight, int fx, int fy, int& x, int& y);

// --- Sound chip ----------------------------------------------------------------

constexpr int kViewNoteNameSize = 24;  // a sharp name, any octave number and a terminator

// A tone channel's pitch: the chip divides its clock by 32 and the period;
// periods 0 and 1 hold the output level and give no pitch (0 returned).
double viewTonePitchHz(int clockHz, int period);

// The nearest equal-tempered note (A4 = 440 Hz) as "A4", "C#5", with the
// distance from it in cents (-50 to +50). A pitch of 0 or less gives "-".
struct NoteView {
    char name[kViewNoteNameSize];
    int cents;
};
NoteView viewNote(double hz);

// The noise channel: white or periodic, and the rate at which it shifts
// (clock / 512, / 1024, / 2048, or tone 2's pitch).
struct NoiseView {
    bool white;
    int rate;           // 0-3 as written
    bool followsTone2;  // rate 3
    double shiftHz;     // register shifts per second (0 with tone 2 silent)
};
NoiseView viewNoise(int clockHz, uint8_t noiseControl, int tone2Period);

// Attenuation in decibels (2 dB a step); 15 is off (returned as -1).
int viewAttenuationDb(int attenuation);

// A scope trace of a tone channel as its registers make it: `count` points
// over `seconds`, each +level or -level of the channel's square wave
// (level 1 at attenuation 0, falling 2 dB a step, 0 when off). A period of
// 0 or 1 holds the positive level.
void viewToneScope(int clockHz, int period, int attenuation, double seconds, float* out, int count);

// The noise channel's trace the same way: its 15-bit register as a noise
// control write leaves it (one bit at the top), shifted at the noise rate,
// the bit shifted out high or low. Periodic noise is a pulse one shift in
// fifteen; white noise feeds back bits 0 and 1.
void viewNoiseScope(int clockHz, uint8_t noiseControl, int tone2Period, int attenuation, double seconds, float* out,
                    int count);

// --- Timeline --------------------------------------------------------------------

// A frame drawn as its lines from top to bottom, the cycles of each line
// from left to right.
constexpr int kViewTimelineLines = 313;
constexpr int kViewTimelineCycles = 127;

struct LineCycle {
    int line;
    int cycle;
};

// The line and cycle of a cycle-clock stamp, for a frame whose line 0
// started at `lineZeroStamp` (stamps before it give line 0, cycle 0; past
// the frame's end they stay on its last line).
LineCycle viewLineCycle(uint64_t stamp, uint64_t lineZeroStamp);

// Where an access at (line, cycle) sits in a timeline picture of
// width x height: the middle of its cell.
struct TimelineSpot {
    float x;
    float y;
};
TimelineSpot viewTimelineSpot(LineCycle at, float width, float height);

// The access nearest to (x, y) in such a picture within `radius`, as an
// index into `at`, or -1.
int viewTimelineHit(const LineCycle* at, size_t count, float x, float y, float width, float height, float radius);
