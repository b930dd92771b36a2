// The debugger's views, decoded from plain machine state (debug/views.h).
//
// The table addresses follow the chip as the emulator draws it
// (video/vdp.cpp, video/render.cpp): each base register is cut to the bits
// the mode reads, R1 bit 7 clear keeps the bases in the first 4 KiB, and in
// graphics 2 and the thirds modes the third, name and row are combined and
// then masked by the low bits of R3 and R4.
#include "debug/views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Turns video RAM, register bytes, channel periods and clock stamps into pictures, addresses,
// pitches, traces and timeline positions, keeping no state between calls. The video functions
// start from viewVdpRegisters, which settles the mode, table bases and lookup masks, and then
// fetch bytes at addresses wrapped to video RAM. For sprites, viewSprites decodes the list,
// viewSpriteLine picks those a line shows, and viewPixelSource uses both to find the one in front.
// On the sound side, viewTonePitchHz supplies the rate for viewNoise and both scope traces. Output
// buffers belong to the caller and must be large enough, since their size is not checked.
constexpr int kRegMode0 = 0;
constexpr int kRegMode1 = 1;
constexpr int kRegColour = 7;
constexpr int kThirdRows = 8;              // name-table rows of one screen third
constexpr int kThirdBytes = 0x800;         // table bytes of one screen third
constexpr int kColourGroupShift = 3;       // graphics 1: eight names share a colour byte
constexpr int kHighNibble = 4;
constexpr uint8_t kLowNibble = 0x0F;
// For thirds 0-2 the largest sum is 0x1000 + 255 * 8 + 7 = 0x17FF, so this mask changes nothing
// for in-range input and only folds larger third numbers back.
constexpr uint32_t kGraphics2LookupMask = 0x1FFF;   // third + name + row, before the table masks
constexpr uint32_t kGraphics2TableBase = 0x2000;    // graphics 2 tables start at 0 or here
constexpr int kMulticolourBlock = 4;       // multicolour blocks are 4 x 4 pixels
constexpr int kEntryBytes = 4;             // Y, X, name, colour and early clock
constexpr uint8_t kEarlyClock = 0x80;
constexpr int kEarlyClockShift = 32;
constexpr uint8_t kSpriteColourBits = 0x0F;
constexpr int kSpriteName16Mask = 0xFC;    // 16 x 16 patterns start at a multiple of 4
constexpr int kSpriteRightHalf = 16;       // bytes from the left half of a 16 x 16 pattern to its right
constexpr uint32_t kSpriteTableBase = 0x3F80;   // the attribute table starts at a multiple of 0x80
constexpr int kColumnsLit = 4;             // the column mode: pixels of a column in the text colour
constexpr int kAttenuationOff = 15;
constexpr int kDbPerStep = 2;
constexpr int kToneDivider = 32;           // clock / 16, and a flip at each underflow
// Indexed by rate, so rate 3 must be caught before the lookup; viewNoise does that with
// followsTone2.
constexpr int kNoiseRatePeriods[3] = {16, 32, 64};   // noise counter periods of rates 0-2
constexpr int kNoiseRateTone2 = 3;
constexpr uint8_t kNoiseWhiteBit = 0x04;
constexpr uint8_t kNoiseRateMask = 0x03;
constexpr uint16_t kNoiseLoaded = 0x4000;  // the noise register after a noise control write
constexpr int kNoiseBits = 15;             // its length
constexpr double kRoundingRoom = 1e-9;     // a point due exactly at an edge falls after it
constexpr int kSilentPeriodMax = 1;        // periods 0 and 1 hold the output level
constexpr double kA4Hz = 440.0;
constexpr int kA4Midi = 69;                // note number of A4; C-1 is 0
constexpr int kSemitonesPerOctave = 12;
constexpr int kCentsPerSemitone = 100;
constexpr const char* kNoteNames[kSemitonesPerOctave] = {"C", "C#", "D", "D#", "E", "F",
                                                         "F#", "G", "G#", "A", "A#", "B"};

// Indexed by ScreenModeIndex, so the order must follow that enumeration; a mode inserted there
// needs its name at the same position here.
constexpr const char* kModeNames[kScreenModeCount] = {
    "Text", "Graphics 1", "Graphics 2", "Multicolour", "Text (thirds)", "Multicolour (thirds)", "Columns",
};

// The screen mode of each combination of the mode bits, M1 + 2 M2 + 4 M3.
constexpr ScreenModeIndex kModeOfBits[8] = {
    ScreenGraphics1, ScreenText,       ScreenMulticolour,       ScreenColumns,
    ScreenGraphics2, ScreenTextThirds, ScreenMulticolourThirds, ScreenColumns,
};

// Wraps the address to video RAM, so callers may add offsets to a base without a range check of
// their own.
uint8_t at(const VdpState& state, uint32_t address)
{
    return state.vram[address & kVramAddressMask];
}

// The column mode counts as text because it shares the layout of 40 columns of 6 pixels, although
// its cells do not come from patterns.
bool isText(ScreenModeIndex mode)
{
    return mode == ScreenText || mode == ScreenTextThirds || mode == ScreenColumns;
}

// Graphics 2 is listed for completeness of the answer; the pattern lookups handle that mode in a
// branch of their own before they ask this.
bool usesThirds(ScreenModeIndex mode)
{
    return mode == ScreenGraphics2 || mode == ScreenTextThirds || mode == ScreenMulticolourThirds;
}

// The pattern byte of `name`, pixel row `row` (0-7) in screen third `third`.
uint8_t patternByte(const VdpState& state, const VdpRegistersView& r, int third, int name, int row)
{
    // Graphics 2 takes only one bit of the base from the register, because the register's lower
    // bits act as the lookup mask. Third 1, name 2, row 3 gives 0x800 + 16 + 3 = 0x813; a pattern
    // mask of 0x7FF folds that to 0x013, so all the thirds then read the same patterns.
    if (r.mode == ScreenGraphics2) {
        const uint32_t e = (uint32_t(third) * kThirdBytes + uint32_t(name) * kViewCell + uint32_t(row)) &
                           kGraphics2LookupMask;
        return at(state, (r.patternTable & kGraphics2TableBase) + (e & r.patternMask));
    }
    // Outside the thirds modes the offset stays below 0x800, so one table serves the whole screen
    // whatever third the caller passes.
    const uint32_t thirdBase = usesThirds(r.mode) ? uint32_t(third) * kThirdBytes : 0;
    const uint32_t e = thirdBase + uint32_t(name) * kViewCell + uint32_t(row);
    return at(state, r.patternTable + (e & r.patternMask));
}

// Works on an already decoded register view, so loops over many cells decode the registers once;
// viewCellColours is the entry for a single lookup. The row matters only in graphics 2.
CellColours cellColours(const VdpState& state, const VdpRegistersView& r, int third, int name, int row)
{
    uint8_t k = 0;
    switch (r.mode) {
    case ScreenGraphics1:
        // Name 20 reads byte 20 >> 3 = 2 of the table, the same byte as names 16 to 23.
        k = at(state, r.colourTable + (uint32_t(name) >> kColourGroupShift));
        break;
    case ScreenGraphics2: {
        const uint32_t e = (uint32_t(third) * kThirdBytes + uint32_t(name) * kViewCell + uint32_t(row)) &
                           kGraphics2LookupMask;
        // The offset is built as in patternByte but cut by the colour mask, so patterns and
        // colours can fold their thirds independently of each other.
        k = at(state, (r.colourTable & kGraphics2TableBase) + (e & r.colourMask));
        break;
    }
    default:
        // Multicolour also lands here, though its real colours sit in the pattern bytes; code that
        // draws multicolour blocks must read those bytes itself, as viewNameSheet does.
        return {r.foreground, 0};
    }
    return {k >> kHighNibble, k & kLowNibble};
}

// A colour number as a pixel; 0 shows the backdrop (palette entry 0).
uint32_t pixelOf(const uint32_t palette[16], int colour)
{
    // The mask keeps the index within the 16 palette entries whatever number is passed.
    return palette[colour & kLowNibble];
}

} // namespace

VdpRegistersView viewVdpRegisters(const uint8_t registers[8])
{
    VdpRegistersView v{};
    const uint8_t r0 = registers[kRegMode0];
    const uint8_t r1 = registers[kRegMode1];
    // Gathers the mode bits from two registers into an index of 0-7. M1 and M2 set together give
    // 3, or 7 with M3 as well, and both entries select the column mode.
    const int bits = ((r1 & kR1Mode1) ? 1 : 0) | ((r1 & kR1Mode2) ? 2 : 0) | ((r0 & kR0Mode3) ? 4 : 0);
    v.mode = kModeOfBits[bits];
    v.modeName = kModeNames[v.mode];
    const ScreenMode& mode = ScreenModeTable[v.mode];
    v.displayOn = r1 & kR1DisplayEnable;
    v.interruptOn = r1 & kR1InterruptEnable;
    v.vram16k = r1 & kR1Vram16k;
    v.sprites16 = r1 & kR1SpriteSize16;
    v.spritesMagnified = r1 & kR1SpriteMagnify;
    // Comes from the mode table and not from a register bit; viewSprites and viewSpriteLine do not
    // test it, so a caller has to check it before treating their results as visible.
    v.modeShowsSprites = mode.sprites != 0;
    v.spritePatternSize = v.sprites16 ? 2 * kViewCell : kViewCell;
    // Kept apart from the pattern size: a magnified 16 x 16 sprite covers 32 lines but still has
    // 16 pattern rows.
    v.spriteScreenSize = v.spritePatternSize * (v.spritesMagnified ? 2 : 1);
    v.columns = isText(v.mode) ? kViewTextColumns : kViewGraphicsColumns;
    v.cellWidth = isText(v.mode) ? kViewTextCellWidth : kViewCell;
    // The limit is applied after the shift, so it cuts the finished address and not the register
    // value.
    const uint32_t limit = v.vram16k ? kAddressMask16k : kAddressMask4k;
    v.nameTable = ((registers[2] & mode.baseMask[0]) << kNameTableShift) & limit;
    v.colourTable = ((registers[3] & mode.baseMask[1]) << kColourTableShift) & limit;
    v.patternTable = ((registers[4] & mode.baseMask[2]) << kPatternTableShift) & limit;
    v.spriteAttributes = ((registers[5] & mode.baseMask[3]) << kSpriteAttributeShift) & limit;
    v.spritePatterns = ((registers[6] & mode.baseMask[4]) << kSpritePatternShift) & limit;
    // The lookup masks: a table mask bit of 1 lets the register's bit
    // through, so a clear register bit folds that part of the lookup away.
    v.colourMask = mode.tableMask[1] != 0
                       ? (((uint32_t(registers[3]) & mode.tableMask[1]) << kColourTableShift) | 0x3F)
                       : 0xFFFFFFFFu;
    // The low eleven bits are forced to 1 because name * 8 + row needs them and no register bit
    // stands for them; the colour mask does the same with its low six bits. A table mask of 0
    // yields all ones, so lookups can apply the mask in each mode without a test.
    v.patternMask = mode.tableMask[2] != 0
                        ? (((uint32_t(registers[4]) & mode.tableMask[2]) << kPatternTableShift) | 0x7FF)
                        : 0xFFFFFFFFu;
    v.foreground = registers[kRegColour] >> kR7ForegroundShift;
    v.backdrop = registers[kRegColour] & kR7BackdropMask;
    return v;
}

CellColours viewCellColours(const VdpState& state, int third, int name, int row)
{
    return cellColours(state, viewVdpRegisters(state.registers), third, name, row);
}

// Fills 128 x 128 pixels. All eight bits of a pattern row are drawn even in the text modes, where
// the screen shows only the left six.
void viewPatternSheet(const VdpState& state, int third, const uint32_t palette[16], uint32_t* out)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    for (int tile = 0; tile < kViewTilesPerTable; ++tile) {
        // Tile 35 is at column 3 of tile row 2, so its top left pixel is (24, 16).
        const int left = (tile % kViewTilesPerSheetRow) * kViewCell;
        const int top = (tile / kViewTilesPerSheetRow) * kViewCell;
        for (int row = 0; row < kViewCell; ++row) {
            const uint8_t bits = patternByte(state, r, third, tile, row);
            const CellColours c = cellColours(state, r, third, tile, row);
            const uint32_t ink = pixelOf(palette, c.foreground);
            const uint32_t paper = pixelOf(palette, c.background);
            uint32_t* line = out + size_t(top + row) * kViewSheetSide + left;
            for (int col = 0; col < kViewCell; ++col) line[col] = (bits & (0x80 >> col)) ? ink : paper;
        }
    }
}

// Gives 289 x 217 in the graphics modes and 281 x 217 in the text modes. The buffer for
// viewNameSheet must be sized from the same registers, since a mode change alters the width and
// with it the row stride.
void viewNameSheetSize(const VdpState& state, int& width, int& height)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    width = r.columns * (r.cellWidth + kViewGridLine) + kViewGridLine;
    height = kViewRows * (kViewCell + kViewGridLine) + kViewGridLine;
}

void viewNameSheet(const VdpState& state, const uint32_t palette[16], uint32_t gridColour, uint32_t* out)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    int width = 0, height = 0;
    viewNameSheetSize(state, width, height);
    // The whole picture starts in the grid colour and cells are painted over it, so the lines
    // between them and around the edge are simply what is left.
    std::fill_n(out, size_t(width) * size_t(height), gridColour);
    for (int cellRow = 0; cellRow < kViewRows; ++cellRow) {
        // Name rows 0-7, 8-15 and 16-23 form thirds 0, 1 and 2.
        const int third = cellRow / kThirdRows;
        for (int column = 0; column < r.columns; ++column) {
            const int name = at(state, r.nameTable + uint32_t(cellRow * r.columns + column));
            const int left = kViewGridLine + column * (r.cellWidth + kViewGridLine);
            const int top = kViewGridLine + cellRow * (kViewCell + kViewGridLine);
            for (int row = 0; row < kViewCell; ++row) {
                uint32_t* line = out + size_t(top + row) * size_t(width) + left;
                // Has to come before the pattern lookups: this mode draws the same stripes in each
                // cell, and the name fetched above has no effect on them.
                if (r.mode == ScreenColumns) {
                    for (int x = 0; x < r.cellWidth; ++x)
                        line[x] = pixelOf(palette, x < kColumnsLit ? r.foreground : 0);
                    continue;
                }
                if (r.mode == ScreenMulticolour || r.mode == ScreenMulticolourThirds) {
                    // Each name row uses two of the pattern's bytes, one per
                    // block row: name row R reads bytes 2 (R mod 4) and the next.
                    const int byteRow = (cellRow % kMulticolourBlock) * 2 + row / kMulticolourBlock;
                    const uint8_t k = patternByte(state, r, third, name, byteRow);
                    for (int x = 0; x < kViewCell; ++x)
                        line[x] = pixelOf(palette, x < kMulticolourBlock ? k >> kHighNibble : k & kLowNibble);
                    continue;
                }
                const uint8_t bits = patternByte(state, r, third, name, row);
                const CellColours c = cellColours(state, r, third, name, row);
                // In the text modes the loop ends after six pixels, so the two lowest pattern bits
                // are never drawn.
                for (int x = 0; x < r.cellWidth; ++x)
                    line[x] = pixelOf(palette, (bits & (0x80 >> x)) ? c.foreground : c.background);
            }
        }
    }
}

// Inverts the layout of viewNameSheet, so the pitch and offset here must change together with the
// ones used there.
int viewNameCellAt(const VdpState& state, int x, int y)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    const int pitchX = r.cellWidth + kViewGridLine;
    const int pitchY = kViewCell + kViewGridLine;
    // Needed before the divisions: for x = 0, (0 - 1) / 9 truncates to 0 and the negative
    // remainder would pass the test below, so the outer grid line would count as cell column 0.
    if (x < kViewGridLine || y < kViewGridLine) return -1;
    const int column = (x - kViewGridLine) / pitchX;
    const int row = (y - kViewGridLine) / pitchY;
    if (column >= r.columns || row >= kViewRows) return -1;
    // A remainder equal to the cell size is the grid line after the cell. With 8-pixel cells, x =
    // 9 leaves 8 and misses, while (12, 10) is column 1, row 1, index 33.
    if ((x - kViewGridLine) % pitchX >= r.cellWidth || (y - kViewGridLine) % pitchY >= kViewCell) return -1;
    return row * r.columns + column;
}

// Reads the colour table in whatever mode is set, without checking that the mode uses groups or
// that the number is below 32.
CellColours viewColourGroup(const VdpState& state, int group)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    const uint8_t k = at(state, r.colourTable + uint32_t(group));
    return {k >> kHighNibble, k & kLowNibble};
}

int viewSprites(const VdpState& state, SpriteView out[kViewSprites])
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    // The base is aligned so that the 128 bytes of 32 entries follow it without a carry into the
    // base bits.
    const uint32_t table = r.spriteAttributes & kSpriteTableBase;
    int count = 0;
    for (; count < kViewSprites; ++count) {
        const uint32_t entry = table + uint32_t(count * kEntryBytes);
        const uint8_t y = at(state, entry);
        // Leaves before anything is written, so the elements of out from the returned count
        // onwards keep their old contents and must not be read.
        if (y == kViewSpriteListEnd) break;
        SpriteView& s = out[count];
        s.index = count;
        s.y = y;
        s.x = at(state, entry + 1);
        s.name = at(state, entry + 2);
        const uint8_t flags = at(state, entry + 3);
        s.earlyClock = flags & kEarlyClock;
        s.colour = flags & kSpriteColourBits;
        // Can be negative: X 10 with the early clock gives -22, and the sprite slides in from the
        // left edge.
        s.screenX = s.x - (s.earlyClock ? kEarlyClockShift : 0);
        s.firstLine = (s.y + 1) % kViewSpriteLines;
        // Drops the two low bits for large sprites, so names 4 to 7 all read the pattern at 4.
        s.patternName = r.sprites16 ? (s.name & kSpriteName16Mask) : s.name;
    }
    return count;
}

// Needs spritePatternSize squared pixels in out. The sprite should come from viewSprites on the
// same state, because its pattern name was already adjusted to the sprite size set there.
void viewSpritePicture(const VdpState& state, const SpriteView& sprite, const uint32_t palette[16], uint32_t clear,
                       uint32_t* out)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    const int side = r.spritePatternSize;
    const uint32_t base = r.spritePatterns + uint32_t(sprite.patternName) * kViewCell;
    const uint32_t ink = pixelOf(palette, sprite.colour);
    for (int row = 0; row < side; ++row) {
        for (int half = 0; half * kViewCell < side; ++half) {
            // A large pattern stores its whole left half, 16 rows, before the right half: row 3 on
            // the right is byte 16 + 3 = 19. An 8 x 8 sprite runs this loop once.
            const uint8_t bits = at(state, base + uint32_t(half * kSpriteRightHalf + row));
            for (int col = 0; col < kViewCell; ++col)
                out[row * side + half * kViewCell + col] = (bits & (0x80 >> col)) ? ink : clear;
        }
    }
}

// Walks the list in index order, which is the priority order, and counts sprites of colour 0 too,
// since they use up places on the line although nothing of them is seen. The line must not be
// negative.
SpriteLineView viewSpriteLine(const VdpState& state, int line, int limit)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    SpriteView sprites[kViewSprites];
    const int count = viewSprites(state, sprites);
    SpriteLineView v{0, 0, 0, -1};
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        // A sprite covers lines Y + 1 to Y + size, counted modulo 256.
        const int offset = (line - sprites[i].firstLine + kViewSpriteLines) % kViewSpriteLines;
        if (offset >= r.spriteScreenSize) continue;
        v.covering |= 1u << i;
        if (shown < limit) {
            v.shown |= 1u << i;
            ++shown;
        } else {
            v.hidden |= 1u << i;
            if (v.fifth < 0) v.fifth = i;
        }
    }
    return v;
}

PixelSource viewPixelSource(const VdpState& state, int x, int y, int limit)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    // Starts with no source found, so each early return below hands back -1 for the parts not
    // reached.
    PixelSource p{false, -1, -1, -1, -1, -1, -1};
    const int width = r.columns * r.cellWidth;
    if (x < 0 || y < 0 || x >= width || y >= kViewPictureHeight) return p;
    p.inPicture = true;
    // The pixel still counts as inside the picture, but no video RAM byte decides its colour.
    if (r.mode == ScreenColumns) return p;
    const int cellRow = y / kViewCell;
    const int third = cellRow / kThirdRows;
    const int row = y % kViewCell;
    // Wrapped here and not through at, because the address itself is part of the answer.
    const uint32_t nameAddress = (r.nameTable + uint32_t(cellRow * r.columns + x / r.cellWidth)) & kVramAddressMask;
    const int name = state.vram[nameAddress];
    p.nameAddress = int32_t(nameAddress);
    const VdpState& s = state;
    // The pattern byte's address, found as patternByte finds the byte.
    const auto patternAt = [&](int byteRow) -> int32_t {
        if (r.mode == ScreenGraphics2) {
            const uint32_t e = (uint32_t(third) * kThirdBytes + uint32_t(name) * kViewCell + uint32_t(byteRow)) &
                               kGraphics2LookupMask;
            return int32_t(((r.patternTable & kGraphics2TableBase) + (e & r.patternMask)) & kVramAddressMask);
        }
        const uint32_t thirdBase = usesThirds(r.mode) ? uint32_t(third) * kThirdBytes : 0;
        const uint32_t e = thirdBase + uint32_t(name) * kViewCell + uint32_t(byteRow);
        return int32_t((r.patternTable + (e & r.patternMask)) & kVramAddressMask);
    };
    if (r.mode == ScreenMulticolour || r.mode == ScreenMulticolourThirds) {
        p.patternAddress = patternAt((cellRow % kMulticolourBlock) * 2 + row / kMulticolourBlock);
    } else {
        p.patternAddress = patternAt(row);
    }
    // The multicolour modes leave the colour address at -1, as both colours are nibbles of the
    // pattern byte already reported.
    if (r.mode == ScreenGraphics1) {
        p.colourAddress = int32_t((r.colourTable + (uint32_t(name) >> kColourGroupShift)) & kVramAddressMask);
    } else if (r.mode == ScreenGraphics2) {
        const uint32_t e = (uint32_t(third) * kThirdBytes + uint32_t(name) * kViewCell + uint32_t(row)) &
                           kGraphics2LookupMask;
        p.colourAddress = int32_t(((r.colourTable & kGraphics2TableBase) + (e & r.colourMask)) & kVramAddressMask);
    }
    if (!r.modeShowsSprites) return p;
    // The frontmost sprite with a set pixel here: the lowest number wins.
    SpriteView sprites[kViewSprites];
    viewSprites(s, sprites);
    // The limit is applied before looking at pixels, so a sprite hidden on this line cannot be the
    // source even where those shown are clear.
    const SpriteLineView line = viewSpriteLine(s, y, limit);
    const int scale = r.spritesMagnified ? 2 : 1;
    for (int i = 0; i < kViewSprites; ++i) {
        // The shown bit must be tested first: the loop covers all 32 elements, but viewSprites
        // filled only those before the list end, and only those can have a bit set. Colour 0 is
        // skipped so that a sprite or pattern behind it is found.
        if (!(line.shown & (1u << i)) || sprites[i].colour == 0) continue;
        const int column = (x - sprites[i].screenX) / scale;
        // The comparison of x is needed besides the column, since -1 / 2 truncates to 0 and a
        // pixel just left of a magnified sprite would seem to be in its first column.
        if (x < sprites[i].screenX || column >= r.spritePatternSize) continue;
        const int spriteRow = ((y - sprites[i].firstLine + kViewSpriteLines) % kViewSpriteLines) / scale;
        const uint32_t address = (r.spritePatterns + uint32_t(sprites[i].patternName) * kViewCell +
                                  uint32_t(column >= kViewCell ? kSpriteRightHalf : 0) + uint32_t(spriteRow)) &
                                 kVramAddressMask;
        // Column 10 of a large sprite reads the right half's byte, bit 10 mod 8 = 2 from the left.
        // A clear pixel lets the search go on to the next sprite.
        if (!(s.vram[address] & (0x80 >> (column % kViewCell)))) continue;
        p.sprite = i;
        p.spritePatternAddress = int32_t(address);
        p.spriteAttributeAddress = int32_t((r.spriteAttributes & kSpriteTableBase) + uint32_t(i * kEntryBytes));
        break;
    }
    return p;
}

// Sets x and y even when it returns false, so they are picture positions only after a true result.
// A 320 x 240 frame has margins of 32 and 24 pixels in the graphics modes, but 40 and 24 in the
// text modes, whose picture is 240 wide.
bool viewFramePixel(const VdpState& state, int frameWidth, int frameHeight, int fx, int fy, int& x, int& y)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    const int width = r.columns * r.cellWidth;
    x = fx - (frameWidth - width) / 2;
    y = fy - (frameHeight - kViewPictureHeight) / 2;
    return x >= 0 && x < width && y >= 0 && y < kViewPictureHeight;
}

double viewTonePitchHz(int clockHz, int period)
{
    // Also keeps a zero period out of the division. The exact 0.0 is a signal that viewToneScope
    // compares against and viewNote turns into a dash.
    if (period <= kSilentPeriodMax) return 0.0;
    // A clock of 3579545 Hz and period 254 give 3579545 / 8128, about 440.4 Hz.
    return double(clockHz) / (double(kToneDivider) * period);
}

NoteView viewNote(double hz)
{
    NoteView n{};
    // Written as a negated comparison so that a NaN is caught too. The cents stay 0 from the
    // initialisation.
    if (!(hz > 0.0)) {
        std::snprintf(n.name, sizeof n.name, "-");
        return n;
    }
    // Counts semitones from A4 on the logarithmic scale, so 440.4 Hz is about 69.016: nearest note
    // 69, 2 cents sharp.
    const double semitones = kSemitonesPerOctave * std::log2(hz / kA4Hz) + kA4Midi;
    const long nearest = std::lround(semitones);
    n.cents = int(std::lround((semitones - double(nearest)) * kCentsPerSemitone));
    // Integer division truncates towards zero, so negative notes need the extra 11 to round down.
    // Note 69 gives octave 4, step 9, "A4"; note -1 gives octave -2, step 11, "B-2". Without this
    // the step could be negative and index before the name table.
    const long octave = (nearest >= 0 ? nearest / kSemitonesPerOctave
                                      : (nearest - (kSemitonesPerOctave - 1)) / kSemitonesPerOctave) - 1;
    const long step = nearest - (octave + 1) * kSemitonesPerOctave;
    std::snprintf(n.name, sizeof n.name, "%s%ld", kNoteNames[step], octave);
    return n;
}

NoiseView viewNoise(int clockHz, uint8_t noiseControl, int tone2Period)
{
    NoiseView v{};
    v.white = noiseControl & kNoiseWhiteBit;
    v.rate = noiseControl & kNoiseRateMask;
    v.followsTone2 = v.rate == kNoiseRateTone2;
    const int period = v.followsTone2 ? tone2Period : kNoiseRatePeriods[v.rate];
    // The noise counter's period is treated like a tone period, so rate 0 gives clock / (32 * 16)
    // = clock / 512, and a silent tone 2 stops the shifting with a rate of 0.
    v.shiftHz = viewTonePitchHz(clockHz, period);
    return v;
}

int viewAttenuationDb(int attenuation)
{
    // The -1 cannot be mistaken for a level, because steps 0 to 14 give 0 to 28 dB.
    return attenuation >= kAttenuationOff ? -1 : attenuation * kDbPerStep;
}

void viewToneScope(int clockHz, int period, int attenuation, double seconds, float* out, int count)
{
    // Decibels become an amplitude, hence the division by 20: attenuation 3 is 6 dB, a level of
    // about 0.5.
    const float level = attenuation >= kAttenuationOff
                            ? 0.0f
                            : float(std::pow(10.0, -double(attenuation * kDbPerStep) / 20.0));
    const double hz = viewTonePitchHz(clockHz, period);
    for (int i = 0; i < count; ++i) {
        if (hz == 0.0) {
            out[i] = level;
            continue;
        }
        // Half periods since the start: even ones high, odd ones low.
        const double t = seconds * double(i) / double(count);
        // The small addition matters when a point lies on an edge: a product computed as
        // 0.9999999999999 would otherwise stay in the earlier half. At 1000 Hz, eight points over
        // 2 ms fall at 0, 0.5, 1, 1.5 and so on, giving two high, two low, repeated.
        const long half = long(std::floor(t * hz * 2.0 + kRoundingRoom));
        out[i] = (half % 2 == 0) ? level : -level;
    }
}

void viewNoiseScope(int clockHz, uint8_t noiseControl, int tone2Period, int attenuation, double seconds, float* out,
                    int count)
{
    const float level = attenuation >= kAttenuationOff
                            ? 0.0f
                            : float(std::pow(10.0, -double(attenuation * kDbPerStep) / 20.0));
    const NoiseView n = viewNoise(clockHz, noiseControl, tone2Period);
    // Each trace restarts from the loaded register, so equal inputs give equal traces, and it
    // begins low because bit 0 is clear until the top bit has moved down 14 places.
    uint16_t shifter = kNoiseLoaded;
    long shifted = 0;
    const double shifts = seconds * n.shiftHz;   // over the whole trace
    for (int i = 0; i < count; ++i) {
        const long due = long(std::floor(shifts * double(i) / double(count) + kRoundingRoom));
        // The register and the count carry over between points, so several shifts may fall between
        // two points or none at all. With a rate of 0 nothing is ever due and the trace stays at
        // the low level.
        for (; shifted < due; ++shifted) {
            // After 13 white shifts the register is 0x0002; bits 0 and 1 differ, so a 1 enters at
            // bit 14 and the next value is 0x4001. Periodic noise puts the lone bit back at the
            // top after 15 shifts.
            const unsigned feedback = n.white ? ((shifter ^ (shifter >> 1)) & 1u) : (shifter & 1u);
            shifter = uint16_t((shifter >> 1) | (feedback << (kNoiseBits - 1)));
        }
        out[i] = (shifter & 1u) ? level : -level;
    }
}

LineCycle viewLineCycle(uint64_t stamp, uint64_t lineZeroStamp)
{
    // The stamps are unsigned, so an earlier stamp would wrap to a huge difference and land at the
    // frame's end instead of its start.
    if (stamp < lineZeroStamp) return {0, 0};
    const uint64_t elapsed = stamp - lineZeroStamp;
    const uint64_t line = elapsed / kViewTimelineCycles;
    if (line >= uint64_t(kViewTimelineLines)) return {kViewTimelineLines - 1, kViewTimelineCycles - 1};
    return {int(line), int(elapsed % kViewTimelineCycles)};
}

TimelineSpot viewTimelineSpot(LineCycle at, float width, float height)
{
    const float cellWidth = width / kViewTimelineCycles;
    const float cellHeight = height / kViewTimelineLines;
    // Half a cell is added to reach the middle: at width 254 a cycle is 2 pixels wide and cycle 10
    // sits at x = 21. Positions are not clamped to the picture.
    return {(float(at.cycle) + 0.5f) * cellWidth, (float(at.line) + 0.5f) * cellHeight};
}

int viewTimelineHit(const LineCycle* at, size_t count, float x, float y, float width, float height, float radius)
{
    int best = -1;
    // Starting from the squared radius makes it the limit as well as the first distance to beat,
    // and comparing squares avoids a square root.
    float bestDistance = radius * radius;
    for (size_t i = 0; i < count; ++i) {
        const TimelineSpot s = viewTimelineSpot(at[i], width, height);
        const float d = (s.x - x) * (s.x - x) + (s.y - y) * (s.y - y);
        // Equality counts, so a spot exactly at the radius is a hit, and of several accesses in
        // the same cell the last in the array is returned.
        if (d <= bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}
