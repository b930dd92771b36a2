// The debugger window's chip panes: the video chip (registers decoded,
// pattern tables, the name table as the screen, colours, sprites and the
// sprites of one line) and the sound chip (each channel's period, pitch,
// note and attenuation, with a scope).
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/machine.h"
#include "debug/views.h"
#include "desktop/debugwin_panes.h"
#include "sound/psg.h"
#include "video/vdp.h"

namespace {

// Mouse positions over the pattern sheet and the name table are divided by this zoom too, so the
// picture and its hit test must go on using the same value.
constexpr float kSheetZoom = 2.0f;         // pattern sheets and name table drawn twice their size
constexpr float kSpriteZoom = 2.0f;
constexpr uint32_t kGridColour = 0x404040; // the name-table picture's grid
constexpr uint32_t kSpriteClear = 0x202020;   // sprite pictures: the clear pixels
// A cell is 16 x 16 whatever the sprite size: an 8 x 8 picture fills the top left quarter of its
// cell, and the drawing below cuts that quarter out.
constexpr int kSpriteAtlasSide = 16;       // sprite pictures kept side by side, 16 x 16 each
constexpr int kScopePoints = 256;          // points of a channel's scope
constexpr double kScopeSeconds = 0.01;     // the time a scope shows
constexpr float kScopeHeight = 40.0f;
constexpr ImU32 kHiddenColour = IM_COL32(255, 80, 80, 255);   // sprites the fifth-sprite rule hides

// What the video pane keeps from one redraw to the next. The pixel buffer is shared: each drawing
// function sizes it, fills it and uploads it to its own texture before another one uses it, so
// nothing in it may be relied on afterwards. The third is the radio button choice of the pattern
// sheet.
struct ChipPictures {
    GuiTexture patterns;
    GuiTexture names;
    GuiTexture sprites;
    std::vector<uint32_t> pixels;
    int third = 0;
};
ChipPictures pictures;

// The views take this pair instead of reading the chip themselves. debugPaneVideo calls it only
// after checking that there is video RAM.
VdpState liveState()
{
    return {vdp.vram, vdp.registers};
}

// The status byte and the data port address are no part of VdpState, so they are read from the
// chip directly; the rest comes from the state given and its decoded view.
void drawRegisters(const VdpState& state)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    ImGui::Text("R0-R7  %02X %02X %02X %02X %02X %02X %02X %02X   status %02X", state.registers[0],
                state.registers[1], state.registers[2], state.registers[3], state.registers[4], state.registers[5],
                state.registers[6], state.registers[7], vdp.status);
    ImGui::Text("Mode %s   display %s   interrupt %s   %s video RAM", r.modeName, r.displayOn ? "on" : "off",
                r.interruptOn ? "on" : "off", r.vram16k ? "16 KiB" : "4 KiB");
    ImGui::Text("Names %04X   colours %04X   patterns %04X", r.nameTable, r.colourTable, r.patternTable);
    ImGui::Text("Sprite attributes %04X   sprite patterns %04X", r.spriteAttributes, r.spritePatterns);
    ImGui::Text("Sprites %dx%d%s (%d lines on screen)%s", r.spritePatternSize, r.spritePatternSize,
                r.spritesMagnified ? " magnified" : "", r.spriteScreenSize, r.modeShowsSprites ? "" : "; not shown in this mode");
    ImGui::Text("Text colour %d   backdrop %d   data port address %04X", r.foreground, r.backdrop,
                unsigned(vdp.address) & kVramAddressMask);
}

// Turns a click on a picture into a who-wrote question.
void askWhoOfVram(int address, const char* what)
{
    // A negative address stands for no byte, and no question is asked.
    if (address < 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s at video RAM %04X", what, unsigned(address));
    debugAskWho(DebugSpaceVram, address, text);
}

void drawPatterns(const VdpState& state)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    // In these modes each third of the screen can have patterns of its own, so one sheet cannot
    // show them all and a choice is offered.
    const bool thirds = r.mode == ScreenGraphics2 || r.mode == ScreenTextThirds || r.mode == ScreenMulticolourThirds;
    if (thirds) {
        ImGui::RadioButton("Top third", &pictures.third, 0);
        ImGui::SameLine();
        ImGui::RadioButton("Middle third", &pictures.third, 1);
        ImGui::SameLine();
        ImGui::RadioButton("Bottom third", &pictures.third, 2);
    } else {
        // Outside those modes a choice left over from before must not count, or the sheet would be
        // asked for a third that has no buttons to change it.
        pictures.third = 0;
    }
    pictures.pixels.resize(kViewSheetSide * kViewSheetSide);
    viewPatternSheet(state, pictures.third, vdp.palette, pictures.pixels.data());
    guiTextureUpdate(*debugUi.gui, pictures.patterns, pictures.pixels.data(), kViewSheetSide, kViewSheetSide);
    // The corner is read before the image is drawn because drawing moves the cursor on; the hit
    // test below needs the image's own top left corner.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Image(guiTextureId(pictures.patterns), ImVec2(kViewSheetSide * kSheetZoom, kViewSheetSide * kSheetZoom));
    if (ImGui::IsItemHovered()) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // Screen distance is first brought back to sheet pixels, then divided into cells. At zoom
        // 2, a pointer 50 pixels right of the corner is on sheet pixel 25, which with cells 8 wide
        // is column 3.
        const int tx = int((mouse.x - origin.x) / kSheetZoom) / kViewCell;
        const int ty = int((mouse.y - origin.y) / kSheetZoom) / kViewCell;
        const int tile = ty * kViewTilesPerSheetRow + tx;
        const int row = int((mouse.y - origin.y) / kSheetZoom) % kViewCell;
        // The sheet can be pointed at outside the last pattern or just off its edge; such numbers
        // are dropped before they become an address.
        if (tile >= 0 && tile < kViewTilesPerTable) {
            ImGui::SetTooltip("Pattern %d (%02X), row %d\nclick: who wrote this row", tile, tile, row);
            if (ImGui::IsItemClicked()) {
                // The byte is the one a name of this number reads in this third.
                const uint32_t thirdBase = thirds ? uint32_t(pictures.third) * 0x800 : 0;
                // The offset within the whole pattern area: with cells of 8 lines, pattern 1, row
                // 2 of the middle third gives 800 + 8 + 2 = 80A hexadecimal.
                const uint32_t e = thirdBase + uint32_t(tile) * kViewCell + uint32_t(row);
                // In Graphics 2 only one bit of the register places the table, at 0000 or 2000;
                // its other bits work as a mask on the offset, which is why the offset goes
                // through patternMask before it is added.
                const uint32_t base = r.mode == ScreenGraphics2 ? (r.patternTable & 0x2000) : r.patternTable;
                askWhoOfVram(int((base + (e & r.patternMask)) & kVramAddressMask), "Pattern byte");
            }
        }
    }
}

void drawNames(const VdpState& state)
{
    int width = 0, height = 0;
    // The size depends on the state, since modes differ in their columns, so the buffer and the
    // texture are given the new size at each redraw.
    viewNameSheetSize(state, width, height);
    pictures.pixels.resize(size_t(width) * size_t(height));
    viewNameSheet(state, vdp.palette, kGridColour, pictures.pixels.data());
    guiTextureUpdate(*debugUi.gui, pictures.names, pictures.pixels.data(), width, height);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Image(guiTextureId(pictures.names), ImVec2(width * kSheetZoom, height * kSheetZoom));
    if (!ImGui::IsItemHovered()) return;
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const int x = int((mouse.x - origin.x) / kSheetZoom);
    const int y = int((mouse.y - origin.y) / kSheetZoom);
    const int cell = viewNameCellAt(state, x, y);
    // With no name under the pointer the function leaves early, and the sprite list keeps the line
    // it had.
    if (cell < 0) return;
    // The picture line under the pointer, for the sprite list.
    const int pictureLine = (cell / r.columns) * kViewCell + (y - kViewGridLine) % (kViewCell + kViewGridLine);
    debugUi.spriteLine = pictureLine;
    // The mask wraps a table that runs past the end of video RAM, and also keeps the index into
    // vram just below within range.
    const int address = int((r.nameTable + uint32_t(cell)) & kVramAddressMask);
    ImGui::SetTooltip("Row %d column %d: name %d at %04X\nline %d\nclick: who wrote this name", cell / r.columns,
                      cell % r.columns, state.vram[address], unsigned(address), pictureLine);
    if (ImGui::IsItemClicked()) askWhoOfVram(address, "Name");
}

void colourSwatch(int colour)
{
    // The palette entry holds red, green and blue from the high byte down, and ImGui wants
    // fractions: FF8000 becomes 1.0, 0.5 and 0. The index is cut to the 16 colours.
    const uint32_t p = vdp.palette[colour & 0xF];
    ImGui::ColorButton("##c", ImVec4(float((p >> 16) & 0xFF) / 255.0f, float((p >> 8) & 0xFF) / 255.0f,
                                     float(p & 0xFF) / 255.0f, 1.0f),
                       ImGuiColorEditFlags_NoTooltip, ImVec2(14, 14));
}

void drawColours(const VdpState& state)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    // Only Graphics 1 has a colour table with one byte for each group of eight names; the other
    // modes get a sentence instead of a table.
    if (r.mode != ScreenGraphics1) {
        ImGui::TextWrapped(r.mode == ScreenGraphics2
                               ? "Graphics 2 colours each pattern row: the pattern sheets show them."
                               : "This mode takes its colours from R7 or the pattern bytes.");
        return;
    }
    if (!ImGui::BeginTable("groups", 4, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) return;
    ImGui::TableSetupColumn("Names");
    ImGui::TableSetupColumn("Byte");
    ImGui::TableSetupColumn("Foreground");
    ImGui::TableSetupColumn("Background");
    ImGui::TableHeadersRow();
    for (int g = 0; g < kViewColourGroups; ++g) {
        // The rows use the same widget names, so the group number has to tell them apart.
        ImGui::PushID(g);
        const CellColours c = viewColourGroup(state, g);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::Text("%3d-%3d", g * 8, g * 8 + 7);
        ImGui::TableNextColumn();
        const int address = int((r.colourTable + uint32_t(g)) & kVramAddressMask);
        // The unlabelled selectable makes the whole row clickable, and the address and value are
        // then written over it on the same line.
        if (ImGui::Selectable("##byte", false, ImGuiSelectableFlags_SpanAllColumns)) askWhoOfVram(address, "Colour byte");
        ImGui::SameLine();
        ImGui::Text("%04X: %02X", unsigned(address), state.vram[address]);
        ImGui::TableNextColumn();
        colourSwatch(c.foreground);
        ImGui::SameLine();
        ImGui::Text("%d", c.foreground);
        ImGui::TableNextColumn();
        colourSwatch(c.background);
        ImGui::SameLine();
        ImGui::Text("%d", c.background);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void drawSprites(const VdpState& state)
{
    const VdpRegistersView r = viewVdpRegisters(state.registers);
    SpriteView sprites[kViewSprites];
    const int count = viewSprites(state, sprites);
    // Every sprite's picture side by side in one texture.
    const int side = r.spritePatternSize;
    // The buffer still holds another tab's picture, so assign is needed and not resize: it clears
    // the unused part of 8 x 8 cells and the cells after the last sprite.
    pictures.pixels.assign(size_t(kSpriteAtlasSide) * kViewSprites * kSpriteAtlasSide, kSpriteClear);
    std::vector<uint32_t> one(size_t(side) * side);
    for (int i = 0; i < count; ++i) {
        viewSpritePicture(state, sprites[i], vdp.palette, kSpriteClear, one.data());
        // The small picture is copied row by row into its cell. With 32 sprites a texture row is
        // 512 pixels, so row 1 of sprite 2 starts at 512 + 32 = 544.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                pictures.pixels[size_t(y) * kSpriteAtlasSide * kViewSprites + size_t(i) * kSpriteAtlasSide + x] =
                    one[size_t(y) * side + x];
    }
    guiTextureUpdate(*debugUi.gui, pictures.sprites, pictures.pixels.data(), kSpriteAtlasSide * kViewSprites,
                     kSpriteAtlasSide);

    int line = debugUi.spriteLine < 0 ? 0 : debugUi.spriteLine;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("Line", &line, 0, kViewSpriteLines - 1)) debugUi.spriteLine = line;
    ImGui::SameLine();
    ImGui::TextDisabled("(or point at the name table)");
    const SpriteLineView onLine = viewSpriteLine(state, line, vdp.spriteLimit);
    // covering, shown and hidden are bit masks with bit i for sprite i, so the count is the number
    // of set bits: 13 hexadecimal is sprites 0, 1 and 4, three in all.
    ImGui::Text("Line %d: %d sprite(s) on it", line, __builtin_popcount(onLine.covering));
    if (onLine.fifth >= 0) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "- sprite %d and after hidden by the fifth-sprite rule",
                           onLine.fifth);
    }
    ImGui::Text("%d sprite(s) before the end of the list", count);
    if (!ImGui::BeginTable("sprites", 8, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const char* heading : {"#", "Picture", "Y", "X", "Name", "Colour", "Early", "On line"}) ImGui::TableSetupColumn(heading);
    ImGui::TableHeadersRow();
    const float u = 1.0f / kViewSprites;
    for (int i = 0; i < count; ++i) {
        const SpriteView& s = sprites[i];
        const bool hidden = onLine.hidden & (1u << i);
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // The red text colour covers the whole row and is taken off again after the last cell
        // under the same condition; the two must stay paired.
        if (hidden) ImGui::PushStyleColor(ImGuiCol_Text, kHiddenColour);
        // An entry is four bytes long, so with the table at 1B00 sprite 3 is at 1B0C. The question
        // asked is about the first of them, the vertical position.
        const uint32_t entry = (r.spriteAttributes & 0x3F80) + uint32_t(i) * 4;
        if (ImGui::Selectable("##row", false, ImGuiSelectableFlags_SpanAllColumns)) askWhoOfVram(int(entry), "Sprite attributes");
        ImGui::SameLine();
        ImGui::Text("%2d", i);
        ImGui::TableNextColumn();
        // Texture coordinates run from 0 to 1 over the whole strip. With 32 sprites of 8 x 8,
        // sprite 2 is cut from 2/32 to 2.5/32 across and from 0 to 0.5 down.
        const float used = float(side) / kSpriteAtlasSide;
        ImGui::Image(guiTextureId(pictures.sprites), ImVec2(side * kSpriteZoom, side * kSpriteZoom), ImVec2(u * i, 0),
                     ImVec2(u * (i + used), used));
        ImGui::TableNextColumn();
        ImGui::Text("%3d", s.y);
        ImGui::TableNextColumn();
        ImGui::Text("%3d", s.x);
        ImGui::TableNextColumn();
        ImGui::Text("%3d", s.name);
        ImGui::TableNextColumn();
        colourSwatch(s.colour);
        ImGui::SameLine();
        ImGui::Text("%d", s.colour);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(s.earlyClock ? "yes" : "");
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(hidden ? "hidden" : (onLine.shown & (1u << i)) ? "shown" : "");
        if (hidden) ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::EndTable();
}

} // namespace

void debugPaneVideo()
{
    // Until the chip has its video RAM there is nothing to decode, and the views would be handed a
    // null pointer.
    if (vdp.vram == nullptr) return;
    const VdpState state = liveState();
    if (!ImGui::BeginTabBar("video")) return;
    // BeginTabItem is true for the selected tab, so the pictures of the other tabs are neither
    // built nor uploaded.
    if (ImGui::BeginTabItem("Registers")) {
        drawRegisters(state);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Patterns")) {
        drawPatterns(state);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Name table")) {
        drawNames(state);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Colours")) {
        drawColours(state);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Sprites")) {
        drawSprites(state);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

void debugPaneSound()
{
    const Psg& p = psgProgrammed;
    // A clock that is not set yet falls back to the standard rate, so the pitch and scope
    // calculations get a positive number.
    const int clock = p.clock > 0 ? p.clock : kPsgClockHz;
    // One buffer serves every scope in turn: PlotLines reads the points during the call, so they
    // can be overwritten for the next channel.
    float trace[kScopePoints];
    for (int channel = 0; channel < kPsgToneChannels; ++channel) {
        const double hz = viewTonePitchHz(clock, p.tonePeriod[channel]);
        const NoteView note = viewNote(hz);
        const int db = viewAttenuationDb(p.attenuation[channel]);
        char volume[16];
        // A negative result means silence. Otherwise the number is the attenuation as a positive
        // count and the format adds the sign: 6 is shown as "-6 dB".
        if (db < 0) {
            std::snprintf(volume, sizeof volume, "off");
        } else {
            std::snprintf(volume, sizeof volume, "-%d dB", db);
        }
        ImGui::Text("Tone %d  period %4d  %8.1f Hz  %-4s %+3d cents  attenuation %2d (%s)", channel,
                    p.tonePeriod[channel], hz, note.name, note.cents, p.attenuation[channel], volume);
        viewToneScope(clock, p.tonePeriod[channel], p.attenuation[channel], kScopeSeconds, trace, kScopePoints);
        ImGui::PushID(channel);
        ImGui::PlotLines("##scope", trace, kScopePoints, 0, nullptr, -1.0f, 1.0f,
                         ImVec2(ImGui::GetContentRegionAvail().x, kScopeHeight));
        ImGui::PopID();
    }
    // The noise can take its shift rate from tone channel 2, so that channel's period is passed
    // along here and to the noise scope.
    const NoiseView n = viewNoise(clock, p.noiseControl, p.tonePeriod[2]);
    const int db = viewAttenuationDb(p.attenuation[kPsgNoiseChannel]);
    ImGui::Text("Noise  %s, rate %d%s  %.1f shifts/s  attenuation %2d", n.white ? "white" : "periodic", n.rate,
                n.followsTone2 ? " (tone 2)" : "", n.shiftHz, p.attenuation[kPsgNoiseChannel]);
    if (db >= 0) {
        ImGui::SameLine();
        ImGui::Text("(-%d dB)", db);
    }
    viewNoiseScope(clock, p.noiseControl, p.tonePeriod[2], p.attenuation[kPsgNoiseChannel], kScopeSeconds, trace,
                   kScopePoints);
    ImGui::PlotLines("##noise", trace, kScopePoints, 0, nullptr, -1.0f, 1.0f,
                     ImVec2(ImGui::GetContentRegionAvail().x, kScopeHeight));
}

// Only the handles are dropped; nothing is released here. The next draw of each tab hands
// guiTextureUpdate an empty GuiTexture. The pixel buffer and the chosen third stay as they are.
void debugPanesForgetTextures()
{
    pictures.patterns = GuiTexture{};
    pictures.names = GuiTexture{};
    pictures.sprites = GuiTexture{};
}
