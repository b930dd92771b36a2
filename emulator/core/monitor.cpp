// A small 6502 monitor on the console. It keeps no state of its own: the
// breakpoint and the single-step flag live in the processor record, and
// memory is read through the bus so that device registers see the reads
// exactly as processor reads.
//
// The debugger commands (breakpoints with conditions, watchpoints, the
// other break kinds, stepping over, out, by scanline and frame, backwards,
// expressions and the writer of a byte) attach the debugger core
// (debug/debugger.h) at their first use; its stops then enter the monitor
// where they happen.
#include "core/monitor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <termios.h>
#include <unistd.h>

#include "core/bus.h"
#include "core/cpu6502.h"
#include "core/debughook.h"
#include "core/host.h"
#include "core/labels.h"
#include "debug/debugger.h"

namespace {

// --- Disassembler table -----------------------------------------------------------

enum Mode : uint8_t {
    Imp,  // implied (BRK included, one byte)
    Acc,  // accumulator: ASL, LSR, ROL, ROR
    Imm,  // #$nn
    Zp,   // $nn
    Zpx,  // $nn,x
    Zpy,  // $nn,y
    Abs,  // $nnnn
    Abx,  // $nnnn,x
    Aby,  // $nnnn,y
    Ind,  // ($nnnn): JMP only
    Izx,  // ($nn,x)
    Izy,  // ($nn),y
    Rel,  // branch target
    Und,  // not a documented opcode
};

struct OpInfo {
    const char* mnemonic;
    Mode mode;
};

constexpr OpInfo xxx = {nullptr, Und};

// Published NMOS 6502 opcodes; row = high nibble, column = low nibble.
constexpr OpInfo kOpTable[256] = {
    // 0x
    {"brk", Imp}, {"ora", Izx}, xxx, xxx, xxx, {"ora", Zp}, {"asl", Zp}, xxx,
    {"php", Imp}, {"ora", Imm}, {"asl", Acc}, xxx, xxx, {"ora", Abs}, {"asl", Abs}, xxx,
    // 1x
    {"bpl", Rel}, {"ora", Izy}, xxx, xxx, xxx, {"ora", Zpx}, {"asl", Zpx}, xxx,
    {"clc", Imp}, {"ora", Aby}, xxx, xxx, xxx, {"ora", Abx}, {"asl", Abx}, xxx,
    // 2x
    {"jsr", Abs}, {"and", Izx}, xxx, xxx, {"bit", Zp}, {"and", Zp}, {"rol", Zp}, xxx,
    {"plp", Imp}, {"and", Imm}, {"rol", Acc}, xxx, {"bit", Abs}, {"and", Abs}, {"rol", Abs}, xxx,
    // 3x
    {"bmi", Rel}, {"and", Izy}, xxx, xxx, xxx, {"and", Zpx}, {"rol", Zpx}, xxx,
    {"sec", Imp}, {"and", Aby}, xxx, xxx, xxx, {"and", Abx}, {"rol", Abx}, xxx,
    // 4x
    {"rti", Imp}, {"eor", Izx}, xxx, xxx, xxx, {"eor", Zp}, {"lsr", Zp}, xxx,
    {"pha", Imp}, {"eor", Imm}, {"lsr", Acc}, xxx, {"jmp", Abs}, {"eor", Abs}, {"lsr", Abs}, xxx,
    // 5x
    {"bvc", Rel}, {"eor", Izy}, xxx, xxx, xxx, {"eor", Zpx}, {"lsr", Zpx}, xxx,
    {"cli", Imp}, {"eor", Aby}, xxx, xxx, xxx, {"eor", Abx}, {"lsr", Abx}, xxx,
    // 6x
    {"rts", Imp}, {"adc", Izx}, xxx, xxx, xxx, {"adc", Zp}, {"ror", Zp}, xxx,
    {"pla", Imp}, {"adc", Imm}, {"ror", Acc}, xxx, {"jmp", Ind}, {"adc", Abs}, {"ror", Abs}, xxx,
    // 7x
    {"bvs", Rel}, {"adc", Izy}, xxx, xxx, xxx, {"adc", Zpx}, {"ror", Zpx}, xxx,
    {"sei", Imp}, {"adc", Aby}, xxx, xxx, xxx, {"adc", Abx}, {"ror", Abx}, xxx,
    // 8x
    xxx, {"sta", Izx}, xxx, xxx, {"sty", Zp}, {"sta", Zp}, {"stx", Zp}, xxx,
    {"dey", Imp}, xxx, {"txa", Imp}, xxx, {"sty", Abs}, {"sta", Abs}, {"stx", Abs}, xxx,
    // 9x
    {"bcc", Rel}, {"sta", Izy}, xxx, xxx, {"sty", Zpx}, {"sta", Zpx}, {"stx", Zpy}, xxx,
    {"tya", Imp}, {"sta", Aby}, {"txs", Imp}, xxx, xxx, {"sta", Abx}, xxx, xxx,
    // Ax
    {"ldy", Imm}, {"lda", Izx}, {"ldx", Imm}, xxx, {"ldy", Zp}, {"lda", Zp}, {"ldx", Zp}, xxx,
    {"tay", Imp}, {"lda", Imm}, {"tax", Imp}, xxx, {"ldy", Abs}, {"lda", Abs}, {"ldx", Abs}, xxx,
    // Bx
    {"bcs", Rel}, {"lda", Izy}, xxx, xxx, {"ldy", Zpx}, {"lda", Zpx}, {"ldx", Zpy}, xxx,
    {"clv", Imp}, {"lda", Aby}, {"tsx", Imp}, xxx, {"ldy", Abx}, {"lda", Abx}, {"ldx", Aby}, xxx,
    // Cx
    {"cpy", Imm}, {"cmp", Izx}, xxx, xxx, {"cpy", Zp}, {"cmp", Zp}, {"dec", Zp}, xxx,
    {"iny", Imp}, {"cmp", Imm}, {"dex", Imp}, xxx, {"cpy", Abs}, {"cmp", Abs}, {"dec", Abs}, xxx,
    // Dx
    {"bne", Rel}, {"cmp", Izy}, xxx, xxx, xxx, {"cmp", Zpx}, {"dec", Zpx}, xxx,
    {"cld", Imp}, {"cmp", Aby}, xxx, xxx, xxx, {"cmp", Abx}, {"dec", Abx}, xxx,
    // Ex
    {"cpx", Imm}, {"sbc", Izx}, xxx, xxx, {"cpx", Zp}, {"sbc", Zp}, {"inc", Zp}, xxx,
    {"inx", Imp}, {"sbc", Imm}, {"nop", Imp}, xxx, {"cpx", Abs}, {"sbc", Abs}, {"inc", Abs}, xxx,
    // Fx
    {"beq", Rel}, {"sbc", Izy}, xxx, xxx, xxx, {"sbc", Zpx}, {"inc", Zpx}, xxx,
    {"sed", Imp}, {"sbc", Aby}, xxx, xxx, xxx, {"sbc", Abx}, {"inc", Abx}, xxx,
};

// --- Monitor constants ----------------------------------------------------------------

constexpr int kLineBufferSize = 50;         // command line buffer (49 characters)
constexpr int kDumpRows = 16;               // rows of a memory dump
constexpr int kDumpBytesPerRow = 16;        // bytes per dump row
constexpr int kDisassemblyLines = 16;       // instructions per disassembly
constexpr uint16_t kStackPage = 0x0100;     // the stack is page 1
constexpr uint16_t kVectorNmi = 0xFFFA;
constexpr uint16_t kVectorInit = 0xFFFC;
constexpr uint16_t kVectorIrq = 0xFFFE;
constexpr uint16_t kContinueTrap = 0xFFFF;  // "C": break only on a fetch at 0xFFFF
constexpr char kFlagLetters[] = "NVRBDIZC"; // status bits 7 down to 0

uint16_t readWord(uint16_t address)
{
    const uint8_t low = busRead(address);
    return static_cast<uint16_t>(low | (busRead(static_cast<uint16_t>(address + 1)) << 8));
}

void showState(const Cpu6502& c)
{
    if (const char* name = labelAt(c.pc)) std::printf("%s:\n", name);
    std::printf("A:%02X  P:%02X  X:%02X  Y:%02X  S:%04X  PC:%04X  Flags:[", c.a, c.p, c.x, c.y,
                kStackPage + c.s, c.pc);
    for (int bitIndex = 7; bitIndex >= 0; --bitIndex) {
        std::putchar((c.p >> bitIndex) & 1 ? kFlagLetters[7 - bitIndex] : '.');
    }
    std::printf("]\n");

    const uint8_t atPc = busRead(c.pc);
    char text[kDisassemblyBufferSize];
    disassemble(text, c.pc);
    const uint8_t stack1 = busRead(kStackPage + static_cast<uint8_t>(c.s + 1));
    const uint8_t stack2 = busRead(kStackPage + static_cast<uint8_t>(c.s + 2));
    const uint8_t stack3 = busRead(kStackPage + static_cast<uint8_t>(c.s + 3));
    std::printf("AT PC: [%02X - %s]   AT SP: [%02X %02X %02X]\n", atPc, text, stack1, stack2, stack3);
}

void memoryDump(uint16_t address)
{
    std::printf("\n");
    for (int row = 0; row < kDumpRows; ++row) {
        std::printf("%04X: ", address);
        for (int i = 0; i < kDumpBytesPerRow; ++i) {
            std::printf("%02X ", busRead(static_cast<uint16_t>(address + i)));
        }
        std::printf(" | ");
        for (int i = 0; i < kDumpBytesPerRow; ++i) {
            const uint16_t at = static_cast<uint16_t>(address + i);
            if (std::isprint(busRead(at))) {
                std::putchar(busRead(at));
            } else {
                std::putchar('.');
            }
        }
        std::printf("\n");
        address = static_cast<uint16_t>(address + kDumpBytesPerRow);
    }
}

void disassemblyListing(uint16_t address)
{
    std::printf("\n");
    for (int line = 0; line < kDisassemblyLines; ++line) {
        char text[kDisassemblyBufferSize];
        const int length = disassemble(text, address);
        if (const char* name = labelAt(address)) std::printf("%s:\n", name);
        std::printf("%04X: %s\n", address, text);
        address = static_cast<uint16_t>(address + length);
    }
}

void vectorListing()
{
    std::printf("\n6502 Interrupt Vectors:\n");
    std::printf("[$FFFC] INIT: $%04X\n", readWord(kVectorInit));
    std::printf("[$FFFE] IRQ:  $%04X\n", readWord(kVectorIrq));
    std::printf("[$FFFA] NMI:  $%04X\n", readWord(kVectorNmi));
}

void helpText()
{
    static const char* const kLines[] = {
        "\n***** Built-in 6502 Debugger Commands *****",
        "<CR>       : Break at the next instruction",
        "= <addr>   : Break at addr",
        "+ <offset> : Break at PC + offset",
        "c          : Continue without break",
        "j <addr>   : Continue from addr",
        "m <addr>   : Memory dump at addr",
        "d <addr>   : Disassembly at addr",
        "v          : Show interrupt vectors",
        "?,h        : Show this help text",
        "q          : Exit emulation",
        "\n***** Debugger Core Commands *****",
        "b <addr> [cond]        : Breakpoint at addr, stopping when cond holds",
        "bw <addr> [len] [r|w|rw] : Watch processor memory (writes by default)",
        "bv <addr> [len] [r|w|rw] : Watch video RAM through the data port",
        "br [reg]   : Break on a video register write (any without reg)",
        "bi         : Break on interrupt entry",
        "bu         : Break on an undocumented opcode",
        "bs         : Break on a hardware-rule break",
        "bl         : List breakpoints and watchpoints",
        "bx <id>    : Remove a breakpoint or watchpoint",
        "o          : Step over (a JSR runs to its return)",
        "u          : Step out to the caller",
        "n          : Run to the next scanline",
        "f          : Run to the next frame",
        "k          : Step back one instruction",
        "r          : Reverse-continue to the previous stop",
        "p <expr>   : Print the value of an expression",
        "i <addr>   : Show the instruction that last wrote a RAM byte",
        "iv <addr>  : Show the instruction that last wrote a video RAM byte",
    };
    for (const char* line : kLines) std::printf("%s\n", line);
}

// Reads one command line. Type-ahead on a terminal is discarded first, so a
// key held down does not run commands the user has not seen the prompt for;
// piped input is left alone so that scripted sessions work. The part of an
// over-long line that does not fit is dropped rather than taken as the next
// command. `raw` receives the same text before upper-casing (label names
// keep their case). Returns false at the end of the input.
bool readCommand(char* line, char* raw)
{
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
    if (std::fgets(line, kLineBufferSize, stdin) == nullptr) return false;
    if (std::strchr(line, '\n') == nullptr) {
        int ch;
        while ((ch = std::getchar()) != '\n' && ch != EOF) {}
    }
    // Upper case up to the first control character or byte above 0x7F.
    for (char* at = line;; ++at) {
        const auto ch = static_cast<unsigned char>(*at);
        if (ch < 0x20 || ch > 0x7F) {
            *at = '\0';
            raw[at - line] = '\0';
            break;
        }
        raw[at - line] = *at;
        *at = static_cast<char>(std::toupper(ch));
    }
    return true;
}

// Reads the hexadecimal argument after the command letter into `field`;
// the field keeps its value when there is none.
bool readHex(const char* line, uint16_t& field)
{
    unsigned short value = 0;
    if (std::sscanf(line + 1, "%hX", &value) != 1) return false;
    field = value;
    return true;
}

// With labels loaded, an address argument can be a label name: a name
// wins over a hexadecimal number of the same spelling ("add", "beef"); a
// number with a leading 0 is never a name. The command line is given
// before upper-casing. Returns false, after saying so, for an argument that
// is neither a label nor a number; the command is then not carried out.
// Without labels this is readHex and always goes on.
bool readAddress(const char* line, const char* raw, uint16_t& field)
{
    if (!labelsLoaded()) {
        readHex(line, field);
        return true;
    }
    const char* start = raw + 1;
    while (*start == ' ') ++start;
    const char* end = start;
    while (*end != '\0' && *end != ' ') ++end;
    if (start == end) return true;   // no argument: the field keeps its value
    const std::string_view name(start, static_cast<size_t>(end - start));
    if (labelFind(name, field)) return true;
    const bool allHex = std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
    });
    if (allHex && readHex(line, field)) return true;
    std::printf("\nNo label %.*s\n", static_cast<int>(name.size()), name.data());
    return false;
}

bool resume()
{
    hostAudioResume();
    return true;
}

// --- Debugger commands ---------------------------------------------------------------------

// A debugger stop inside a run: say why, then the monitor as at a breakpoint.
bool stopHandler(void*, const DebugStop& stop)
{
    std::printf("\n%s\n", stop.description.c_str());
    return monitorEnter(cpu);
}

void attachDebugger()
{
    if (!debugAttached()) debugAttach();
    debugSetStopHandler(stopHandler, nullptr);
}

// The words of a raw command line after its first `skip` characters.
std::vector<std::string> words(const char* raw, size_t skip)
{
    std::vector<std::string> out;
    const char* at = raw + std::min(skip, std::strlen(raw));
    while (*at != '\0') {
        while (*at == ' ') ++at;
        const char* end = at;
        while (*end != '\0' && *end != ' ') ++end;
        if (end > at) out.emplace_back(at, static_cast<size_t>(end - at));
        at = end;
    }
    return out;
}

// An address word: a label (when loaded) or hexadecimal digits.
bool wordAddress(const std::string& word, int32_t& value)
{
    uint16_t address = 0;
    if (labelsLoaded() && labelFind(word, address)) {
        value = address;
        return true;
    }
    if (word.empty() || word.size() > 4) return false;
    for (char ch : word) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    }
    value = static_cast<int32_t>(std::strtol(word.c_str(), nullptr, 16));
    return true;
}

const char* kindText(DebugBreakKind kind)
{
    switch (kind) {
    case DebugBreakAddress: return "breakpoint";
    case DebugWatchCpu: return "watch memory";
    case DebugWatchVram: return "watch video RAM";
    case DebugBreakVdpRegister: return "video register";
    case DebugBreakInterrupt: return "interrupt";
    case DebugBreakIllegalOpcode: return "undocumented opcode";
    case DebugBreakStrict: return "hardware rule";
    }
    return "?";
}

void listBreaks()
{
    const std::vector<DebugBreakInfo> list = debugBreakList();
    std::printf("\n");
    if (list.empty()) std::printf("No breakpoints\n");
    for (const DebugBreakInfo& b : list) {
        std::printf("%3d  %s", b.id, kindText(b.spec.kind));
        const DebugBreakSpec& s = b.spec;
        if (s.kind == DebugBreakAddress) std::printf(" $%04X", s.address);
        if (s.kind == DebugWatchCpu || s.kind == DebugWatchVram) {
            const char* access = s.access == DebugAccessRead ? "r" : s.access == DebugAccessWrite ? "w" : "rw";
            std::printf(" $%04X-$%04X %s", s.address, s.address + s.length - 1, access);
        }
        if (s.kind == DebugBreakVdpRegister && s.address >= 0) std::printf(" R%d", s.address);
        if (!s.condition.empty()) std::printf(" if %s", s.condition.c_str());
        std::printf("  hits %u\n", b.hits);
    }
}

void addBreak(const DebugBreakSpec& spec)
{
    attachDebugger();
    std::string error;
    const int id = debugBreakAdd(spec, &error);
    if (id == 0) std::printf("\n%s\n", error.c_str());
    else std::printf("\nBreakpoint %d set\n", id);
}

// "bw"/"bv": address, optional length (hexadecimal), optional r, w or rw.
void watchCommand(DebugBreakKind kind, const char* raw)
{
    const std::vector<std::string> args = words(raw, 2);
    DebugBreakSpec spec;
    spec.kind = kind;
    if (args.empty() || !wordAddress(args[0], spec.address)) {
        std::printf("\nAn address is needed\n");
        return;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        std::string word = args[i];
        for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        int32_t length = 0;
        if (word == "r") spec.access = DebugAccessRead;
        else if (word == "w") spec.access = DebugAccessWrite;
        else if (word == "rw") spec.access = DebugAccessReadWrite;
        else if (i == 1 && wordAddress(word, length)) spec.length = length;
        else {
            std::printf("\nBad argument %s\n", args[i].c_str());
            return;
        }
    }
    addBreak(spec);
}

void breakCommand(const char* line, const char* raw)
{
    DebugBreakSpec spec;
    switch (line[1]) {
    case 'W': watchCommand(DebugWatchCpu, raw); return;
    case 'V': watchCommand(DebugWatchVram, raw); return;
    case 'R': {
        spec.kind = DebugBreakVdpRegister;
        spec.address = -1;
        const std::vector<std::string> args = words(raw, 2);
        if (!args.empty() && !wordAddress(args[0], spec.address)) {
            std::printf("\nBad register %s\n", args[0].c_str());
            return;
        }
        addBreak(spec);
        return;
    }
    case 'I': spec.kind = DebugBreakInterrupt; addBreak(spec); return;
    case 'U': spec.kind = DebugBreakIllegalOpcode; addBreak(spec); return;
    case 'S': spec.kind = DebugBreakStrict; addBreak(spec); return;
    case 'L': listBreaks(); return;
    case 'X': {
        const std::vector<std::string> args = words(raw, 2);
        const int id = args.empty() ? 0 : std::atoi(args[0].c_str());
        if (debugBreakRemove(id)) std::printf("\nBreakpoint %d removed\n", id);
        else std::printf("\nNo breakpoint %s\n", args.empty() ? "given" : args[0].c_str());
        return;
    }
    case ' ':
    case '\0':
        break;
    default:
        if (!std::isxdigit(static_cast<unsigned char>(line[1]))) {
            std::printf("\nUnknown command %s\n", raw);
            return;
        }
        break;
    }
    const std::vector<std::string> args = words(raw, 1);
    if (args.empty()) {
        listBreaks();
        return;
    }
    spec.kind = DebugBreakAddress;
    if (!wordAddress(args[0], spec.address)) {
        std::printf("\nNo label %s\n", args[0].c_str());
        return;
    }
    // The condition is the rest of the line after the address.
    const char* rest = std::strstr(raw + 1, args[0].c_str()) + args[0].size();
    while (*rest == ' ') ++rest;
    spec.condition = rest;
    addBreak(spec);
}

void printWriter(const char* line, const char* raw)
{
    const bool video = line[1] == 'V';
    const std::vector<std::string> args = words(raw, video ? 2 : 1);
    int32_t address = 0;
    if (args.empty() || !wordAddress(args[0], address)) {
        std::printf("\nAn address is needed\n");
        return;
    }
    attachDebugger();
    const DebugWriter w = video ? debugVramWriter(static_cast<uint16_t>(address))
                                : debugRamWriter(static_cast<uint16_t>(address));
    if (!w.known) {
        std::printf("\n$%04X: not written since the debugger was attached\n", address);
        return;
    }
    std::printf("\n$%04X: written by $%04X", address, w.pc);
    if (const char* name = labelAt(w.pc)) std::printf(" (%s)", name);
    std::printf(" in frame %u, scanline %d\n", w.frame, w.scanline);
}

void printExpression(const char* raw)
{
    const char* text = raw + 1;
    while (*text == ' ') ++text;
    int32_t value = 0;
    std::string error;
    if (!debugEvaluate(text, value, &error)) {
        std::printf("\n%s\n", error.c_str());
        return;
    }
    std::printf("\n%s = $%X (%d)\n", text, static_cast<unsigned>(value), value);
}

}  // namespace

int instructionLength(uint8_t opcode)
{
    switch (kOpTable[opcode].mode) {
    case Imp: case Acc: case Und: return 1;
    case Abs: case Abx: case Aby: case Ind: return 3;
    default: return 2;
    }
}

int disassemble(char* buffer, uint16_t address)
{
    return disassembleWith(buffer, address, busRead);
}

int disassembleWith(char* buffer, uint16_t address, uint8_t (*peek)(uint16_t address))
{
    const uint8_t opcode = peek(address);
    const OpInfo& info = kOpTable[opcode];
    const char* m = info.mnemonic;
    const auto at1 = static_cast<uint16_t>(address + 1);
    const auto at2 = static_cast<uint16_t>(address + 2);
    const int n = kDisassemblyBufferSize;

    // The operand's address, for the modes that have one; a label at that
    // address stands in for the number.
    uint16_t target = 0;
    int length = 1;
    switch (info.mode) {
    case Zp: case Zpx: case Zpy: case Izx: case Izy:
        target = peek(at1);
        length = 2;
        break;
    case Rel:
        target = static_cast<uint16_t>(address + 2 + static_cast<int8_t>(peek(at1)));
        length = 2;
        break;
    case Abs: case Abx: case Aby: case Ind: {
        const uint8_t low = peek(at1);
        target = static_cast<uint16_t>(low | (peek(at2) << 8));
        length = 3;
        break;
    }
    case Imm:
        length = 2;
        break;
    case Imp: case Acc: case Und:
        break;
    }
    char operand[kLabelNameMax + 1];
    if (const char* name = length > 1 && info.mode != Imm ? labelAt(target) : nullptr) {
        std::snprintf(operand, sizeof operand, "%s", name);
    } else if (length == 3 || info.mode == Rel) {
        std::snprintf(operand, sizeof operand, "$%04X", target);
    } else {
        std::snprintf(operand, sizeof operand, "$%02X", target);
    }

    switch (info.mode) {
    case Imp: std::snprintf(buffer, n, "%s", m); return 1;
    case Acc: std::snprintf(buffer, n, "%s a", m); return 1;
    case Imm: std::snprintf(buffer, n, "%s #$%02X", m, peek(at1)); return 2;
    case Zp: case Abs: case Rel: std::snprintf(buffer, n, "%s %s", m, operand); return length;
    case Zpx: case Abx: std::snprintf(buffer, n, "%s %s,x", m, operand); return length;
    case Zpy: case Aby: std::snprintf(buffer, n, "%s %s,y", m, operand); return length;
    case Izx: std::snprintf(buffer, n, "%s (%s,x)", m, operand); return 2;
    case Izy: std::snprintf(buffer, n, "%s (%s),y", m, operand); return 2;
    case Ind: std::snprintf(buffer, n, "%s (%s)", m, operand); return 3;
    case Und:
        break;
    }
    std::snprintf(buffer, n, ".db $%02X", opcode);
    return 1;
}

bool monitorEnter(Cpu6502& c)
{
    // The monitor's own reads are not the program's: a debugger attached
    // does not see them as accesses.
    struct Quiet {
        uint8_t saved = debugHook.quiet;
        Quiet() { debugHook.quiet = 1; }
        ~Quiet() { debugHook.quiet = saved; }
    } quiet;
    hostAudioPause();
    showState(c);

    char line[kLineBufferSize];
    char raw[kLineBufferSize];
    for (;;) {
        std::printf("\n[Command,'?']-> ");
        std::fflush(stdout);
        // With no more input there is nobody to resume or step: end the run
        // as "Q" would instead of prompting forever.
        if (!readCommand(line, raw)) return false;
        const size_t length = std::strlen(line);

        switch (line[0]) {
        case '\0':
            return resume();  // single step: traceOn stays set
        case '=':
            if (length == 1) break;
            if (!readAddress(line, raw, c.trapAddress)) break;
            c.traceOn = 0;
            return resume();
        case '+':
            if (length == 1) break;
            readHex(line, c.trapAddress);
            c.trapAddress = static_cast<uint16_t>(c.trapAddress + c.pc);
            c.traceOn = 0;
            return resume();
        case 'C':
            c.trapAddress = kContinueTrap;
            c.traceOn = 0;
            return resume();
        case 'J':
            if (length == 1) break;
            if (!readAddress(line, raw, c.pc)) break;
            if (debugAttached()) debugMachineChanged();
            c.traceOn = 0;
            return resume();
        case 'M': {
            uint16_t address = c.pc;
            if (!readAddress(line, raw, address)) break;
            memoryDump(address);
            break;
        }
        case 'D': {
            uint16_t address = c.pc;
            if (!readAddress(line, raw, address)) break;
            disassemblyListing(address);
            break;
        }
        case 'V':
            vectorListing();
            break;
        case '?':
        case 'H':
            helpText();
            break;
        case 'Q':
            return false;  // the audio device stays paused
        case 'B':
            breakCommand(line, raw);
            break;
        case 'O':
        case 'U':
        case 'N':
        case 'F':
            attachDebugger();
            if (line[0] == 'O') debugStepOver();
            else if (line[0] == 'U') debugStepOut();
            else if (line[0] == 'N') debugStepScanline();
            else debugStepFrame();
            c.traceOn = 0;
            return resume();
        case 'K':
            attachDebugger();
            if (debugStepBack()) showState(c);
            else std::printf("\nNo earlier instruction in the history\n");
            break;
        case 'R': {
            attachDebugger();
            const DebugStop stop = debugReverseContinue();
            std::printf("\n%s\n", stop.description.c_str());
            showState(c);
            break;
        }
        case 'P':
            printExpression(raw);
            break;
        case 'I':
            printWriter(line, raw);
            break;
        default:
            break;
        }
    }
}
