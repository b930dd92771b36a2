// A small 6502 monitor on the console. It keeps no state of its own: the
// breakpoint and the single-step flag live in the processor record, and
// memory is read through the bus so that device registers see the reads
// exactly as processor reads.
#include "core/monitor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "core/bus.h"
#include "core/cpu6502.h"
#include "core/host.h"
#include "core/labels.h"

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
        default:
            break;
        }
    }
}
