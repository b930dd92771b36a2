// The debugger window's machine panes: the processor (disassembly with
// labels and, with debug information loaded, the source lines between the
// instructions; registers and flags, breakpoints in the margin, the call
// stack, by C function and source line where the debug information knows them),
// the breakpoint and watchpoint list, memory, who wrote a byte, the
// timeline of a frame and the rewind scrubber. Everything goes through the
// debugger core (debug/debugger.h); edits are made only while the machine
// is stopped.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "core/cpu6502.h"
#include "core/host.h"
#include "core/labels.h"
#include "core/machine.h"
#include "debug/csource.h"
#include "debug/dbginfo.h"
#include "debug/debugger.h"
#include "debug/sourcelist.h"
#include "debug/views.h"
#include "desktop/debugwin_panes.h"
#include "desktop/desktophost.h"
#include "video/vdp.h"

namespace {

// These are counted in instructions, not rows: labels and source lines drawn between them make the
// listing longer.
constexpr int kDisassemblyBefore = 12;     // instructions shown above the program counter
constexpr int kDisassemblyAfter = 24;      // and from it on
// A 6502 instruction is at most three bytes, so the 12 instructions shown above take no more than
// 36; a start 40 bytes back leaves enough to fill them.
constexpr int kBacktrackBytes = 40;        // how far back a start is looked for
constexpr float kCentreScroll = 0.4f;      // where in the listing's height the instruction shown is put
constexpr uint8_t kOpJsr = 0x20;
constexpr int kJsrLength = 3;
// The stack scan stops below this offset because it reads words, and the high byte of the last one
// is here.
constexpr int kStackTop = 0xFF;
constexpr int kCallStackShown = 16;        // frames listed
constexpr int kMemoryColumns = 16;         // bytes a memory row
constexpr int kSearchMax = 64;             // bytes a search pattern holds
constexpr int kLogLines = 200;             // logpoint messages the breakpoints pane keeps
constexpr float kTimelineCycleWidth = 2.5f;   // pixels a cycle
constexpr float kTimelineLineHeight = 1.5f;   // pixels a line
constexpr float kTimelineHitRadius = 4.0f;
constexpr ImU32 kChangedColour = IM_COL32(255, 200, 60, 255);   // bytes changed since the last stop
constexpr ImU32 kCurrentColour = IM_COL32(255, 255, 120, 255);  // the line at the program counter
constexpr ImU32 kBreakColour = IM_COL32(230, 50, 50, 255);      // breakpoints; hardware-rule breaks
constexpr ImU32 kLineGrid = IM_COL32(70, 70, 70, 255);
constexpr ImU32 kSourceColour = IM_COL32(130, 190, 255, 255);   // source lines between the instructions

// --- Memory of one space --------------------------------------------------------

int spaceSize(int space)
{
    return space == DebugSpaceVram ? kDebugVramSpace : kDebugCpuSpace;
}

// The address is cut to 16 bits. Callers keep it within spaceSize, which the memory pane does by
// taking remainders.
uint8_t peekSpace(int space, int address)
{
    return space == DebugSpaceVram ? debugVramPeek(uint16_t(address)) : debugPeek(uint16_t(address));
}

// A video RAM write is reported as done. For the processor's memory the core decides, and false
// makes the memory pane say that nothing was written.
bool pokeSpace(int space, int address, uint8_t value)
{
    if (space == DebugSpaceVram) {
        debugVramPoke(uint16_t(address), value);
        return true;
    }
    return debugPoke(uint16_t(address), value);
}

// The bytes as they were at the last stop, for the changed-bytes highlight.
struct KeptMemory {
    // Empty until debugMemoryKeepForStop has run once. The memory pane compares the sizes to find
    // that out and highlights nothing until then.
    std::vector<uint8_t> bytes[DebugSpaceCount];
};
KeptMemory kept;

// --- Breakpoints ---------------------------------------------------------------

int breakpointAt(uint16_t address)
{
    // Returns the id of the first address breakpoint here, disabled and conditional ones included,
    // or 0 for none; 0 is free for this because debugBreakAdd uses it for failure.
    for (const DebugBreakInfo& b : debugBreakList())
        if (b.spec.kind == DebugBreakAddress && b.spec.address == address) return b.id;
    return 0;
}

// A click on a margin that already has a breakpoint removes it together with its condition, hit
// condition and log message; the next click adds a plain one.
void toggleBreakpoint(uint16_t address)
{
    const int id = breakpointAt(address);
    if (id != 0) {
        debugBreakRemove(id);
        return;
    }
    DebugBreakSpec spec;
    spec.kind = DebugBreakAddress;
    spec.address = address;
    debugBreakAdd(spec, nullptr);
}

// --- Processor pane ----------------------------------------------------------

struct Line {
    uint16_t address;
    int length;
    std::string text;
};

// Instructions around `centre`: a start before it from which decoding lands
// exactly on it, so the lines above are the ones the program runs.
std::vector<Line> disassemblyAround(uint16_t centre)
{
    // When no earlier start decodes onto the centre, this stays as it is and the listing simply
    // begins with the centre.
    uint16_t start = centre;
    // Instruction lengths vary, so code cannot be decoded backwards. Starts are tried from the
    // farthest to the nearest, and the first whose decoding lands on the centre wins, which gives
    // the most lines above it.
    for (int back = kBacktrackBytes; back > 0; --back) {
        // Addresses are 16 bits wide and wrap. The loop below uses that to notice it has gone too
        // far: with the centre at C010 and a decode ending at C011, the difference is FFFF, more
        // than any distance back, so this start is given up.
        uint16_t at = uint16_t(centre - back);
        std::string text;
        while (at != centre && uint16_t(centre - at) <= uint16_t(back)) at = uint16_t(at + debugDisassemble(at, text));
        if (at == centre) {
            start = uint16_t(centre - back);
            break;
        }
    }
    std::vector<Line> lines;
    uint16_t at = start;
    std::string text;
    // The test is for equality only. It ends because the search above has just shown that decoding
    // from this start reaches the centre exactly.
    while (at != centre) {
        const int length = debugDisassemble(at, text);
        lines.push_back({at, length, text});
        at = uint16_t(at + length);
    }
    // The search may have found more than is shown; the lines nearest the centre are kept. Of 15
    // lines, the first 3 go.
    if (lines.size() > size_t(kDisassemblyBefore)) lines.erase(lines.begin(), lines.end() - kDisassemblyBefore);
    // Decoding now stands on the centre, so the centre is the first of these lines. Past FFFF the
    // address goes on at 0000.
    for (int i = 0; i < kDisassemblyAfter; ++i) {
        const int length = debugDisassemble(at, text);
        lines.push_back({at, length, text});
        at = uint16_t(at + length);
    }
    return lines;
}

void drawRegisters()
{
    // Taken once, so that the disabling here and its end at the bottom of the function go by the
    // same value.
    const bool editable = debugUi.stopped;
    if (!editable) ImGui::BeginDisabled();
    struct Register {
        const char* name;
        int width;   // hex digits
    };
    const Register registers[] = {{"PC", 4}, {"A", 2}, {"X", 2}, {"Y", 2}, {"S", 2}, {"P", 2}};
    for (const Register& r : registers) {
        int32_t value = 0;
        debugRegisterGet(r.name, value);
        ImGui::PushID(r.name);
        ImGui::SetNextItemWidth(r.width == 4 ? 46.0f : 28.0f);
        // The field starts from the machine's value at each redraw. ImGui holds the typed text
        // while it is being edited, and only Enter with a different value reaches the core.
        int32_t edited = value;
        if (ImGui::InputScalar(r.name, ImGuiDataType_S32, &edited, nullptr, nullptr, r.width == 4 ? "%04X" : "%02X",
                               ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue) &&
            edited != value) {
            debugRegisterSet(r.name, edited);
            // While the machine is stopped the listing does not follow the program counter by
            // itself, so a new value is also asked for as the instruction to show.
            if (std::strcmp(r.name, "PC") == 0) debugUi.showInstruction = edited;
        }
        ImGui::PopID();
        ImGui::SameLine();
    }
    ImGui::NewLine();
    for (const char* flag : {"N", "V", "D", "I", "Z", "C"}) {
        int32_t value = 0;
        debugRegisterGet(flag, value);
        bool on = value != 0;
        if (ImGui::Checkbox(flag, &on)) debugRegisterSet(flag, on ? 1 : 0);
        ImGui::SameLine();
    }
    ImGui::NewLine();
    if (!editable) ImGui::EndDisabled();
}

// The call stack by C function and source line (debug/csource.h).
void drawCCallStack()
{
    const std::vector<CFrame> frames = cCallStack();
    int shown = 0;
    for (const CFrame& frame : frames) {
        if (shown == kCallStackShown) break;
        // A recursive function can give frames with the same text, so the position in the list
        // tells them apart.
        ImGui::PushID(shown);
        char text[200];
        // A frame in code without line information is still listed, by name and address alone.
        if (frame.line != nullptr)
            std::snprintf(text, sizeof text, "%s  %s  (%04X)", frame.name.c_str(), sourceListPlace(*frame.line).c_str(),
                          frame.pc);
        else
            std::snprintf(text, sizeof text, "%s  (%04X)", frame.name.c_str(), frame.pc);
        if (ImGui::Selectable(text)) debugUi.showInstruction = frame.pc;
        ImGui::PopID();
        ++shown;
    }
    if (shown == 0) ImGui::TextDisabled("(no frame)");
}

void drawCallStack()
{
    if (dbginfoLoaded()) {
        drawCCallStack();
        return;
    }
    // Return addresses on the stack: a word whose address less two holds a
    // JSR is taken for one (the 6502 keeps no frame records).
    int frames = 0;
    // The 6502's stack pointer names the next free byte, so the first byte in use is one above it.
    for (int s = cpu.s + 1; s < kStackTop && frames < kCallStackShown; ++s) {
        const uint16_t low = debugPeek(uint16_t(kStackPage + s));
        const uint16_t high = debugPeek(uint16_t(kStackPage + s + 1));
        // JSR pushes the address of its own last byte. For a JSR at C000 the stack holds C002, and
        // C002 + 1 - 3 gives C000 again.
        const uint16_t back = uint16_t(((high << 8) | low) + 1 - kJsrLength);
        // A word that does not fit moves the scan on by one byte only, so return addresses are
        // still found behind single pushed bytes. Data that happens to point just behind a JSR is
        // listed as well.
        if (debugPeek(back) != kOpJsr) continue;
        // The operand of the JSR, low byte first, is the routine it calls. It is read from memory
        // as it is now, not as it was at the call.
        const uint16_t callee = uint16_t(debugPeek(uint16_t(back + 1)) | (debugPeek(uint16_t(back + 2)) << 8));
        const char* calleeName = labelAt(callee);
        const char* callerName = labelAt(back);
        ImGui::PushID(s);
        char text[160];
        std::snprintf(text, sizeof text, "%s (%04X) called from %04X%s%s", calleeName ? calleeName : "?", callee, back,
                      callerName ? " " : "", callerName ? callerName : "");
        if (ImGui::Selectable(text)) debugUi.showInstruction = back;
        ImGui::PopID();
        ++s;   // the word's high byte
        ++frames;
    }
    if (frames == 0) ImGui::TextDisabled("(no return address on the stack)");
}

} // namespace

// Draws the registers, the listing and the call stack. Other panes and the call stack steer the
// listing by setting debugUi.showInstruction, which is taken up here at the next draw; a request
// made from the call stack below therefore shows one redraw later.
void debugPaneCpu()
{
    if (machineMemory.image == nullptr) return;
    drawRegisters();
    static int centre = -1;
    static int scrolledTo = -1;   // the centre the listing was last scrolled to
    // The request is used once and then cleared, so that the listing can be moved again by the
    // next one.
    if (debugUi.showInstruction >= 0) {
        centre = debugUi.showInstruction;
        debugUi.showInstruction = -1;
    }
    // While the machine runs the program counter wins, even over a request just taken. Once it is
    // stopped, the listing stays where it was last put.
    if (!debugUi.stopped || centre < 0) centre = cpu.pc;
    const std::vector<Line> lines = disassemblyAround(uint16_t(centre));
    std::vector<uint16_t> addresses;
    addresses.reserve(lines.size());
    for (const Line& line : lines) addresses.push_back(line.address);
    // The rows name their instruction by its index, so the addresses must be in the same order as
    // the lines. A row with a line set is a source line; one without is the instruction itself.
    const std::vector<SourceListRow> rows = sourceListInterleave(addresses);
    // Compared by pointer with the lines of the rows below, so the source line is marked even when
    // the program counter is in the middle of its instructions.
    const DbgLine* currentLine = dbginfoLoaded() ? dbgLineAt(cpu.pc) : nullptr;
    const float stackHeight = ImGui::GetTextLineHeightWithSpacing() * 5;
    if (ImGui::BeginChild("disassembly", ImVec2(0, -stackHeight), true)) {
        int labelled = -1;   // the instruction whose label is drawn (above its source line)
        for (const SourceListRow& row : rows) {
            const Line& line = lines[size_t(row.instruction)];
            // A source line and the instruction after it carry the same index. Remembering it puts
            // the label once, above the first of them.
            if (labelled != row.instruction) {
                if (const char* name = labelAt(line.address)) ImGui::TextDisabled("%s:", name);
                labelled = row.instruction;
            }
            if (row.line != nullptr) {
                // The source line, marked when the program counter is in it.
                const bool here = row.line == currentLine;
                std::string text;
                sourceListText(row.line->file, row.line->line, text);
                ImGui::PushStyleColor(ImGuiCol_Text, here ? kCurrentColour : kSourceColour);
                ImGui::Text("%s %s  %s", here ? "=>" : "  ", sourceListPlace(*row.line).c_str(), text.c_str());
                ImGui::PopStyleColor();
                continue;
            }
            // The margin buttons are all called "o" or ".", so the address has to make each one a
            // widget of its own.
            ImGui::PushID(line.address);
            const bool hasBreak = breakpointAt(line.address) != 0;
            // The margin: a click sets or clears a breakpoint.
            ImGui::PushStyleColor(ImGuiCol_Text, hasBreak ? kBreakColour : IM_COL32(90, 90, 90, 255));
            if (ImGui::SmallButton(hasBreak ? "o" : ".")) toggleBreakpoint(line.address);
            ImGui::PopStyleColor();
            ImGui::SameLine();
            const bool current = line.address == cpu.pc;
            // Each byte takes two digits and a space. The longest instruction, three bytes such as
            // "20 34 12 ", needs nine characters and the end mark.
            char bytes[12] = "";
            for (int i = 0; i < line.length; ++i)
                std::snprintf(bytes + 3 * i, sizeof bytes - size_t(3 * i), "%02X ", debugPeek(uint16_t(line.address + i)));
            if (current) ImGui::PushStyleColor(ImGuiCol_Text, kCurrentColour);
            ImGui::Text("%s%04X  %-9s %s", current ? ">" : " ", line.address, bytes, line.text.c_str());
            if (current) ImGui::PopStyleColor();
            // The instruction shown comes into view when it changes (source
            // lines between the instructions push it down the listing).
            if (line.address == centre && scrolledTo != centre) {
                ImGui::SetScrollHereY(kCentreScroll);
                scrolledTo = centre;
            }
            ImGui::PopID();
        }
    }
    // ImGui wants EndChild after every BeginChild, also when that returned false; this is why it
    // stands outside the block, unlike EndTable and EndTabBar elsewhere.
    ImGui::EndChild();
    ImGui::TextUnformatted("Call stack");
    if (ImGui::BeginChild("stack", ImVec2(0, 0), true)) drawCallStack();
    ImGui::EndChild();
}

// --- Breakpoints pane -------------------------------------------------------------

namespace {

// Indexed by the breakpoint kind, and the choice in the list for a new breakpoint is cast straight
// to it, so the order must follow the DebugBreakKind values.
constexpr const char* kKindNames[] = {"Address", "CPU watch", "VRAM watch", "VDP register",
                                      "Interrupt", "Undocumented opcode", "Hardware rule"};
// Indexed by the access value, where 1 is read, 2 is write and 3 is both; the empty first entry
// keeps the numbers in step.
constexpr const char* kAccessNames[] = {"", "read", "write", "read/write"};

// The form for a new breakpoint as typed so far. It outlives the redraws, goes back to these
// defaults when a breakpoint has been added, and keeps its text when one was refused so that it
// can be corrected.
struct NewBreak {
    int kind = DebugBreakAddress;
    std::string where;
    int length = 1;
    int access = DebugAccessWrite;
    std::string condition;
    std::string hitCondition;
    std::string logMessage;
    std::string error;
};
NewBreak newBreak;

// Replaces a breakpoint by an edited copy (the core keeps specs as set).
void replaceBreak(const DebugBreakInfo& old, const DebugBreakSpec& spec, std::string& error)
{
    // The copy is added before the old one is removed: if the core refuses it, for a condition
    // that does not parse for example, the old breakpoint is still there and the error says why.
    const int id = debugBreakAdd(spec, &error);
    if (id == 0) return;
    debugBreakRemove(old.id);
    // An edit must not switch a disabled breakpoint back on.
    if (!old.enabled) debugBreakEnable(id, false);
    error.clear();
}

} // namespace

void debugLogpointSay(void*, const std::string& text)
{
    // Logpoints print and go on: on standard output, and in the list's log.
    std::printf("%c %s\n", kStatusMark, text.c_str());
    // Flushed at once, so that messages show up as they happen also when the output goes to a pipe
    // or a file.
    std::fflush(stdout);
    debugUi.log.push_back(text);
    // One message comes in at a time, so dropping the oldest one is enough to hold the limit.
    if (debugUi.log.size() > size_t(kLogLines)) debugUi.log.erase(debugUi.log.begin());
}

void debugPaneBreakpoints()
{
    // Kept between redraws, so the message stays in view until an edit succeeds; replaceBreak
    // clears it then.
    static std::string editError;
    if (ImGui::BeginTable("breaks", 8, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable |
                                           ImGuiTableFlags_ScrollY,
                          ImVec2(0, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing() * 6))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        for (const char* heading : {"On", "Kind", "Where", "Condition", "Hits if", "Log", "Hits", ""})
            ImGui::TableSetupColumn(heading);
        ImGui::TableHeadersRow();
        for (const DebugBreakInfo& b : debugBreakList()) {
            ImGui::PushID(b.id);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // The checkbox works on a copy; the core changes its breakpoint through
            // debugBreakEnable only.
            bool on = b.enabled;
            if (ImGui::Checkbox("##on", &on)) debugBreakEnable(b.id, on);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(kKindNames[b.spec.kind]);
            ImGui::TableNextColumn();
            if (b.spec.kind == DebugWatchCpu || b.spec.kind == DebugWatchVram) {
                ImGui::Text("%04X+%d %s", unsigned(b.spec.address), int(b.spec.length), kAccessNames[b.spec.access]);
            } else if (b.spec.kind == DebugBreakAddress) {
                const char* name = labelAt(uint16_t(b.spec.address));
                if (ImGui::Selectable(name ? name : "", false)) debugUi.showInstruction = b.spec.address;
                ImGui::SameLine();
                ImGui::Text("%04X", unsigned(b.spec.address));
            } else if (b.spec.kind == DebugBreakVdpRegister) {
                // A negative address means any register. The first format has no place for the
                // number, and the extra argument is then ignored.
                ImGui::Text(b.spec.address < 0 ? "any" : "R%d", int(b.spec.address));
            }
            // Condition, hit condition and log message are edited in place;
            // Enter sets them (a text that does not parse is refused).
            DebugBreakSpec spec = b.spec;
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            // The text edited is that of a copy made anew at each redraw, so typing that is left
            // without Enter changes nothing.
            if (ImGui::InputText("##cond", &spec.condition, ImGuiInputTextFlags_EnterReturnsTrue))
                replaceBreak(b, spec, editError);
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            if (ImGui::InputText("##hit", &spec.hitCondition, ImGuiInputTextFlags_EnterReturnsTrue))
                replaceBreak(b, spec, editError);
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            if (ImGui::InputText("##log", &spec.logMessage, ImGuiInputTextFlags_EnterReturnsTrue))
                replaceBreak(b, spec, editError);
            ImGui::TableNextColumn();
            ImGui::Text("%u", unsigned(b.hits));
            ImGui::TableNextColumn();
            if (ImGui::SmallButton("x")) debugBreakRemove(b.id);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (!debugUi.log.empty() && ImGui::CollapsingHeader("Logpoint messages")) {
        ImGui::BeginChild("log", ImVec2(0, ImGui::GetTextLineHeightWithSpacing() * 4), true);
        for (const std::string& line : debugUi.log) ImGui::TextUnformatted(line.c_str());
        // Done at every redraw, which holds the newest message at the bottom of the box.
        ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
    }
    if (!editError.empty()) ImGui::TextColored(ImVec4(1, 0.4f, 0.4f, 1), "%s", editError.c_str());
    if (!newBreak.error.empty()) ImGui::TextColored(ImVec4(1, 0.4f, 0.4f, 1), "%s", newBreak.error.c_str());

    // A new one.
    ImGui::SetNextItemWidth(140);
    ImGui::Combo("##kind", &newBreak.kind, kKindNames, IM_ARRAYSIZE(kKindNames));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    ImGui::InputTextWithHint("##where", "C000 / label", &newBreak.where);
    // Only the watch kinds have a length and an access to choose; for the others the fields are
    // hidden but keep their values.
    const bool watch = newBreak.kind == DebugWatchCpu || newBreak.kind == DebugWatchVram;
    if (watch) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(60);
        ImGui::InputInt("bytes", &newBreak.length, 0);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(100);
        // The list counts from 0 and the access values from DebugAccessRead, so the difference is
        // taken off here and put back below: write, value 2, is entry 1.
        int choice = newBreak.access - DebugAccessRead;
        if (ImGui::Combo("##access", &choice, "read\0write\0read/write\0\0")) newBreak.access = choice + DebugAccessRead;
    }
    ImGui::SetNextItemWidth(130);
    ImGui::InputTextWithHint("##newcond", "condition", &newBreak.condition);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    ImGui::InputTextWithHint("##newhit", "hits", &newBreak.hitCondition);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(130);
    ImGui::InputTextWithHint("##newlog", "log {expr}", &newBreak.logMessage);
    ImGui::SameLine();
    if (ImGui::Button("Add")) {
        DebugBreakSpec spec;
        spec.kind = DebugBreakKind(newBreak.kind);
        // What an empty address field means: any register for a register breakpoint, and 0 for the
        // other kinds.
        int32_t where = spec.kind == DebugBreakVdpRegister ? -1 : 0;
        newBreak.error.clear();
        // An address field takes hexadecimal as it is ("C000"); anything
        // else is an expression ($C000, a label, label+3).
        unsigned hex = 0;
        // %n tells how many characters were read, and the text counts as a number only when that
        // is all of it. "C000" passes; "C000+3" stops after four of six characters and is
        // evaluated as an expression. A label made of hexadecimal digits alone, such as ADD, is
        // taken for the number.
        int used = 0;
        if (std::sscanf(newBreak.where.c_str(), "%4x%n", &hex, &used) == 1 && used == int(newBreak.where.size())) {
            where = int32_t(hex);
        } else if (!newBreak.where.empty() && !debugEvaluate(newBreak.where, where, &newBreak.error)) {
            where = -2;
        }
        // -2 marks an expression that could not be evaluated. It differs from -1, which is a real
        // choice for registers; the error text is already set and the form stays as typed.
        if (where != -2) {
            spec.address = where;
            spec.length = newBreak.length;
            // Clamped so that the value can serve as an index into kAccessNames later.
            spec.access = DebugAccess(std::clamp(newBreak.access, 1, 3));
            spec.condition = newBreak.condition;
            spec.hitCondition = newBreak.hitCondition;
            spec.logMessage = newBreak.logMessage;
            if (debugBreakAdd(spec, &newBreak.error) != 0) newBreak = NewBreak{};
        }
    }
}

// --- Memory pane ------------------------------------------------------------------

void debugMemoryKeepForStop()
{
    for (int space = 0; space < DebugSpaceCount; ++space) {
        kept.bytes[space].resize(size_t(spaceSize(space)));
        for (int a = 0; a < spaceSize(space); ++a) kept.bytes[space][size_t(a)] = peekSpace(space, a);
    }
}

void debugPaneMemory()
{
    static int selected = 0;
    static std::string gotoText;
    static std::string searchText;
    static std::string message;
    static int editValue = 0;
    static int scrollTo = -1;
    // A reference to the shared setting, so a choice made in this pane and one made from elsewhere
    // are the same.
    int& space = debugUi.memorySpace;
    // A request from elsewhere to show an address: it selects the byte, scrolls to it once and is
    // cleared.
    if (debugUi.showMemory >= 0) {
        selected = debugUi.showMemory;
        scrollTo = selected;
        debugUi.showMemory = -1;
    }
    ImGui::SetNextItemWidth(120);
    // The selection starts over because an address in one space may lie outside the other.
    if (ImGui::Combo("##space", &space, "CPU memory\0Video RAM\0")) selected = 0;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    if (ImGui::InputTextWithHint("##goto", "go to: $C000, label", &gotoText, ImGuiInputTextFlags_EnterReturnsTrue)) {
        int32_t value = 0;
        message.clear();
        if (debugEvaluate(gotoText, value, &message)) {
            // The remainder brings every result into the space, and the unsigned cast makes
            // negative ones wrap from the end. With 4000 hexadecimal bytes, -1 goes to 3FFF and
            // C000 to 0000.
            selected = int(uint32_t(value) % uint32_t(spaceSize(space)));
            scrollTo = selected;
        }
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    if (ImGui::InputTextWithHint("##search", "find: A9 01", &searchText, ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Hexadecimal bytes, searched from after the selected byte on, round the space.
        uint8_t pattern[kSearchMax];
        int count = 0;
        const char* p = searchText.c_str();
        unsigned byte = 0;
        int used = 0;
        // Each round reads at most two digits and moves on by what was used, so "A901" and "A9 01"
        // give the same pattern. Reading ends at the first text that is no hexadecimal digit, or
        // when the pattern is full.
        while (count < kSearchMax && std::sscanf(p, " %2x%n", &byte, &used) == 1) {
            pattern[count++] = uint8_t(byte);
            p += used;
        }
        // Set beforehand to what is true if nothing matches; a match clears it.
        message = count == 0 ? "bytes in hexadecimal, e.g. A9 01" : "not found";
        const int size = spaceSize(space);
        // Starting one past the selected byte makes a repeated Enter go to the next match. The
        // last round, i = size, tests the selected byte itself, so a single match is found again.
        for (int i = 1; count > 0 && i <= size; ++i) {
            const int at = (selected + i) % size;
            // The comparison wraps too, so a pattern can match across the end of the space.
            int k = 0;
            while (k < count && peekSpace(space, (at + k) % size) == pattern[k]) ++k;
            if (k == count) {
                selected = at;
                scrollTo = at;
                message.clear();
                break;
            }
        }
    }
    ImGui::SameLine();
    const uint8_t current = peekSpace(space, selected);
    ImGui::Text("%04X: %02X", unsigned(selected), current);
    if (debugUi.stopped) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(40);
        if (ImGui::InputScalar("##value", ImGuiDataType_S32, &editValue, nullptr, nullptr, "%02X",
                               ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue)) {
            // Only the low eight bits of the number typed are written.
            if (!pokeSpace(space, selected, uint8_t(editValue))) message = "not written: ROM or a device";
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("new value (hexadecimal, Enter writes it)");
    }
    if (!message.empty()) ImGui::TextColored(ImVec4(1, 0.6f, 0.4f, 1), "%s", message.c_str());

    const int size = spaceSize(space);
    // False until a copy has been made, which keeps the comparison below from reading an empty
    // vector.
    const bool haveKept = kept.bytes[space].size() == size_t(size);
    if (!ImGui::BeginChild("bytes", ImVec2(0, 0), true)) {
        // Needed on this way out too, since BeginChild was called.
        ImGui::EndChild();
        return;
    }
    const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
    if (scrollTo >= 0) {
        // Puts the row about a third of the way down the view. Address 1234 is in row 123
        // hexadecimal, 291, and the scroll position is that many row heights less a third of the
        // window; the clipper must use the same row height.
        ImGui::SetScrollY(float(scrollTo / kMemoryColumns) * rowHeight - ImGui::GetWindowHeight() / 3);
        scrollTo = -1;
    }
    ImGuiListClipper clipper;
    // Only the rows in view are read and drawn, so the size of the space costs nothing at a
    // redraw.
    clipper.Begin(size / kMemoryColumns, rowHeight);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const int base = row * kMemoryColumns;
            ImGui::Text("%04X ", unsigned(base));
            char text[kMemoryColumns + 1];
            for (int c = 0; c < kMemoryColumns; ++c) {
                const int a = base + c;
                const uint8_t v = peekSpace(space, a);
                // Bytes from 20 to 7E are printable ASCII; the others are shown as a dot.
                text[c] = (v >= 0x20 && v < 0x7F) ? char(v) : '.';
                ImGui::SameLine(0, c == kMemoryColumns / 2 ? 8.0f : 4.0f);
                // While the machine runs its bytes differ from the copy all the time, so the
                // highlight is kept for stops.
                const bool changed = debugUi.stopped && haveKept && kept.bytes[space][size_t(a)] != v;
                if (changed) ImGui::PushStyleColor(ImGuiCol_Text, kChangedColour);
                char cell[8];
                std::snprintf(cell, sizeof cell, "%02X##%d", v, a);
                if (ImGui::Selectable(cell, a == selected, 0, ImGui::CalcTextSize("00"))) {
                    selected = a;
                    // The clicked byte is loaded into the edit field, so that an edit starts from
                    // its present value.
                    editValue = v;
                    char what[64];
                    std::snprintf(what, sizeof what, "%s %04X", space == DebugSpaceVram ? "Video RAM" : "RAM", unsigned(a));
                    debugAskWho(space, a, what);
                }
                if (changed) ImGui::PopStyleColor();
            }
            text[kMemoryColumns] = '\0';
            ImGui::SameLine(0, 10.0f);
            ImGui::TextUnformatted(text);
        }
    }
    ImGui::EndChild();
}

// --- Who wrote this -------------------------------------------------------------------

void debugPaneWho()
{
    debugUi.whoAsked = false;
    if (debugUi.who.empty()) {
        ImGui::TextWrapped("Click a pixel of the game window, a tile, name or sprite in the video pane, or a byte "
                           "in the memory pane.");
        return;
    }
    for (size_t i = 0; i < debugUi.who.size(); ++i) {
        const DebugUi::WhoByte& w = debugUi.who[i];
        ImGui::PushID(int(i));
        // Looked up at every redraw and not stored with the question, so the answer changes with
        // the machine as it runs or goes back.
        const DebugWriter writer =
            w.space == DebugSpaceVram ? debugVramWriter(uint16_t(w.address)) : debugRamWriter(uint16_t(w.address));
        ImGui::Text("%s (%s %04X = %02X)", w.what.c_str(), w.space == DebugSpaceVram ? "video RAM" : "RAM",
                    unsigned(w.address), peekSpace(w.space, w.address));
        if (!writer.known) {
            ImGui::TextDisabled("   not written since the debugger window opened");
            ImGui::PopID();
            continue;
        }
        const char* label = labelAt(writer.pc);
        ImGui::Text("   written by %04X%s%s in frame %u, line %d", writer.pc, label ? " " : "", label ? label : "",
                    unsigned(writer.frame), int(writer.scanline));
        ImGui::Text("  ");
        ImGui::SameLine();
        if (ImGui::SmallButton("Go there")) debugUi.showInstruction = writer.pc;
        ImGui::SameLine();
        if (!debugUi.stopped) ImGui::BeginDisabled();
        if (ImGui::SmallButton("Reverse-continue to that write")) {
            // A watchpoint on the byte for the way back: the latest earlier
            // write is the one named above.
            DebugBreakSpec spec;
            spec.kind = w.space == DebugSpaceVram ? DebugWatchVram : DebugWatchCpu;
            spec.address = w.address;
            spec.access = DebugAccessWrite;
            // The order counts. The watchpoint must be set before the way back and is removed
            // after it, so that it stays out of the list; the memory copy and the program counter
            // are read last, when the machine stands at its new position. An id of 0 means it was
            // not added, and there is nothing to remove.
            const int id = debugBreakAdd(spec, nullptr);
            debugReverseContinue();
            if (id != 0) debugBreakRemove(id);
            debugMemoryKeepForStop();
            debugUi.showInstruction = cpu.pc;
            desktopRedraw();
        }
        if (!debugUi.stopped) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// --- Timeline ------------------------------------------------------------------------

namespace {

struct EventLook {
    const char* name;
    ImU32 colour;
};
// Indexed by the event's kind, so the order must follow that enumeration. The same table is drawn
// as the legend above the chart.
constexpr EventLook kEventLooks[] = {
    {"video data", IM_COL32(90, 170, 255, 255)}, {"video control", IM_COL32(60, 220, 220, 255)},
    {"sound", IM_COL32(120, 230, 90, 255)},       {"keys / adapter", IM_COL32(220, 220, 90, 255)},
    {"cassette", IM_COL32(220, 150, 60, 255)},    {"other device", IM_COL32(180, 180, 180, 255)},
    {"IRQ", IM_COL32(230, 90, 230, 255)},         {"NMI", IM_COL32(255, 255, 255, 255)},
};

} // namespace

void debugPaneTimeline()
{
    // The frame being run when stopped inside it (or, asked, the one
    // before); the last whole frame while running.
    static bool previous = false;
    // The checkbox is offered only while stopped but keeps its setting, so it applies again at the
    // next stop.
    const bool thisFrame = debugUi.stopped && !previous;
    const std::vector<DebugEvent>& events = thisFrame ? debugTimelineFrame() : debugTimelinePreviousFrame();
    ImGui::Text("%zu accesses and interrupts in %s", events.size(), thisFrame ? "this frame so far" : "the last whole frame");
    if (debugUi.stopped) {
        ImGui::SameLine();
        ImGui::Checkbox("last whole frame", &previous);
    }
    for (const EventLook& look : kEventLooks) {
        ImGui::SameLine();
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(look.colour), "%s", look.name);
        if (ImGui::GetContentRegionAvail().x < 80) ImGui::NewLine();
    }
    const float width = kViewTimelineCycles * kTimelineCycleWidth;
    const float height = kViewTimelineLines * kTimelineLineHeight;
    if (!ImGui::BeginChild("timeline", ImVec2(0, 0), true, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImGui::EndChild();
        return;
    }
    // This corner moves as the chart is scrolled. Everything below is placed relative to it, so
    // the drawing and the hit test stay together.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Shapes put on the draw list are no widgets. This button reserves the room that makes the
    // window scroll, and it is the item that the hover and click tests further down refer to.
    ImGui::InvisibleButton("frame", ImVec2(width, height));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRect(origin, ImVec2(origin.x + width, origin.y + height), kLineGrid);
    // The picture's lines and the frame-end line, for bearings.
    const float pictureTop = origin.y + kFirstPictureLine * kTimelineLineHeight;
    // Drawn before the events, as later shapes cover earlier ones.
    draw->AddRectFilled(ImVec2(origin.x, pictureTop), ImVec2(origin.x + width, pictureTop + kPictureRows * kTimelineLineHeight),
                        IM_COL32(40, 40, 55, 255));
    const float endY = origin.y + kVdpFrameEndLine * kTimelineLineHeight;
    draw->AddLine(ImVec2(origin.x, endY), ImVec2(origin.x + width, endY), kLineGrid);
    // Holds one place for each event in the same order, so the index the hit test returns can be
    // used on the events directly.
    std::vector<LineCycle> places;
    places.reserve(events.size());
    for (const DebugEvent& ev : events) {
        // An event outside the chart is put on its edge instead of being lost; the tooltip still
        // gives its real line and cycle.
        const LineCycle at{std::clamp(int(ev.scanline), 0, kViewTimelineLines - 1),
                           std::clamp(int(ev.cycle), 0, kViewTimelineCycles - 1)};
        places.push_back(at);
        const TimelineSpot s = viewTimelineSpot(at, width, height);
        draw->AddRectFilled(ImVec2(origin.x + s.x - 1, origin.y + s.y - 1), ImVec2(origin.x + s.x + 1, origin.y + s.y + 1),
                            kEventLooks[ev.kind].colour);
    }
    // A hardware-rule break that stopped the machine, in red where it happened.
    const DebugStop& stop = debugLastStop();
    if (debugUi.stopped && stop.reason == DebugStopStrict) {
        // The cycle within the line is what has been used of it: of 65 cycles with 25 left, the
        // machine stands at 40.
        const TimelineSpot s = viewTimelineSpot({std::clamp(int(debugScanline()), 0, kViewTimelineLines - 1),
                                                 std::clamp(int(cpu.cyclesPerLine - cpu.cyclesLeft), 0, kViewTimelineCycles - 1)},
                                                width, height);
        draw->AddCircle(ImVec2(origin.x + s.x, origin.y + s.y), 5.0f, kBreakColour, 0, 2.0f);
    }
    if (ImGui::IsItemHovered() && !places.empty()) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // A dot is only two pixels wide, so the pointer need only be within the hit radius; a
        // negative result means no event is near.
        const int hit = viewTimelineHit(places.data(), places.size(), mouse.x - origin.x, mouse.y - origin.y, width,
                                        height, kTimelineHitRadius);
        if (hit >= 0) {
            const DebugEvent& ev = events[size_t(hit)];
            const char* label = labelAt(ev.pc);
            ImGui::SetTooltip("%s %s %04X = %02X\nline %d cycle %d\nby %04X%s%s\nclick: go to the instruction",
                              kEventLooks[ev.kind].name, ev.write ? "write" : "read", ev.address, ev.value,
                              int(ev.scanline), int(ev.cycle), ev.pc, label ? " " : "", label ? label : "");
            if (ImGui::IsItemClicked()) debugUi.showInstruction = ev.pc;
        }
    }
    ImGui::EndChild();
}

// --- Rewind scrubber -----------------------------------------------------------------

void debugPaneRewind()
{
    static bool dragging = false;
    // The position the slider counts back from. It is held still during a drag because seeking
    // moves debugPosition; otherwise the range would shrink under the pointer.
    static uint64_t newest = 0;
    const uint64_t oldest = debugOldestPosition();
    if (!dragging) newest = debugPosition();
    ImGui::Text("History: %d frames, %.1f MiB", debugHistoryFrames(), double(debugHistoryBytes()) / (1024.0 * 1024.0));
    // This also guards the unsigned subtraction below, which would wrap to a huge span.
    if (newest <= oldest) {
        ImGui::TextDisabled("(nothing to go back to yet)");
        return;
    }
    // The slider counts instructions back from the newest position.
    int back = dragging ? int(newest - debugPosition()) : 0;
    // Positions are 64 bits wide but the slider works in int, so a longer history is cut to the
    // newest part that fits.
    const int span = int(std::min<uint64_t>(newest - oldest, uint64_t(INT32_MAX)));
    ImGui::SetNextItemWidth(-1);
    // The limits are given the wrong way round on purpose: the left end is the oldest position and
    // the right end, 0, the newest. With positions 1000 to 5000 the span is 4000. NoInput keeps a
    // number from being typed in place of a drag.
    const bool moved = ImGui::SliderInt("##scrub", &back, span, 0, "%d instructions back", ImGuiSliderFlags_NoInput);
    // Handled before the move below, so that a first press which already shifts the slider is
    // followed at once.
    if (ImGui::IsItemActivated()) {
        dragging = true;
        debugPause();
    }
    if (moved && dragging) {
        // The sound thread is held off while the machine moves (it already
        // is while the machine is stopped).
        if (!debugUi.stopped) hostAudioPause();
        // Counted from the held position, not from the present one, so moves do not add up: with
        // 5000 as the newest, 1200 back is 3800 however often the slider has moved.
        debugSeek(newest - uint64_t(back));
        if (!debugUi.stopped) hostAudioResume();
        // A move ends any run request: the machine holds still while the
        // scrubber is held.
        if (!debugUi.stopped) debugPause();
        // The game window shows the picture as that position's video RAM draws it.
        vdpRedrawPicture(vdp);
        desktopRedraw();
    }
    // This asks about the last widget drawn, so no other widget may come between the slider and
    // this line.
    if (dragging && ImGui::IsItemDeactivated()) {
        // Released: play goes on from there.
        dragging = false;
        // With the drag over, the next redraw takes the current position as the newest, so the
        // slider no longer offers the instructions that came after the point of release.
        debugContinue();
        debugUi.resumeRequested = true;
    }
    ImGui::Text("frame %u, line %d", unsigned(debugFrame()), int(debugScanline()));
}
