// NMOS 6502 interpreter.
//
// What this processor does that a textbook 6502 description leaves open:
//  - Each opcode charges its base cycle count once, at fetch, to the
//    scanline budget and to the cycle clock. Page crossings cost nothing.
//    A taken branch costs one cycle more on the budget, and the clock steps
//    back one cycle at that moment; an interrupt entry costs 7 on the budget
//    and steps the clock back by 7.
//  - Every instruction makes only the bus accesses its operation needs:
//    opcode and operand fetches, pointer fetches, one operand read, one
//    result write. No dummy reads, no double writes in read-modify-write.
//  - JSR fetches the high byte of its target after pushing the return
//    address, as the processor does, so a push onto the operand counts.
//  - JMP (ind) fetches the high byte of the target from the same page as
//    the low byte, and the (zp,X) / (zp),Y pointers wrap inside page zero.
//  - Decimal mode changes only C; N, V and Z keep their values.
//  - An undocumented opcode ends the process with a message.
//
// The instruction code is a template over the bus so that the machine and a
// flat 64 KiB RAM (benchmark, public test programs) run the very same code.
#include "core/cpu6502.h"

#include <cstdio>
#include <cstdlib>

#include "core/bus.h"
#include "core/hook.h"
#include "core/monitor.h"
#include "core/strict.h"

Cpu6502 cpu;

namespace {

constexpr uint16_t kStackBase = 0x0100;      // the stack is page 1
constexpr uint16_t kVectorNmi = 0xFFFA;      // non-maskable interrupt vector
constexpr uint16_t kVectorReset = 0xFFFC;    // reset vector
constexpr uint16_t kVectorIrq = 0xFFFE;      // IRQ and BRK vector
constexpr uint8_t kResetStatus = 0x22;       // R and Z set after reset
constexpr uint8_t kResetStack = 0xFF;        // stack pointer after reset
constexpr int kInterruptCycles = 7;          // cost of an interrupt entry
constexpr int kBranchTakenCycles = 1;        // extra cost of a taken branch
constexpr int kPageCrossCycles = 1;          // what crossing a page adds (not charged)
constexpr uint16_t kPageMask = 0xFF00;       // the page of an address
constexpr uint8_t kStackBottom = 0x00;       // a push here wraps the stack pointer
constexpr uint8_t kStackTop = 0xFF;          // a pull here wraps it

// Base cycles of each opcode on the NMOS 6502. Row: high nibble, column: low
// nibble. Zero marks the undocumented opcodes, which are never executed.
constexpr uint8_t kCycleTable[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 0, 0, 0, 3, 5, 0, 3, 2, 2, 0, 0, 4, 6, 0,  // 0x
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 1x
    6, 6, 0, 0, 3, 3, 5, 0, 4, 2, 2, 0, 4, 4, 6, 0,  // 2x
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 3x
    6, 6, 0, 0, 0, 3, 5, 0, 3, 2, 2, 0, 3, 4, 6, 0,  // 4x
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 5x
    6, 6, 0, 0, 0, 3, 5, 0, 4, 2, 2, 0, 5, 4, 6, 0,  // 6x
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 7x
    0, 6, 0, 0, 3, 3, 3, 0, 2, 0, 2, 0, 4, 4, 4, 0,  // 8x
    2, 6, 0, 0, 4, 4, 4, 0, 2, 5, 2, 0, 0, 5, 0, 0,  // 9x
    2, 6, 2, 0, 3, 3, 3, 0, 2, 2, 2, 0, 4, 4, 4, 0,  // Ax
    2, 5, 0, 0, 4, 4, 4, 0, 2, 4, 2, 0, 4, 4, 4, 0,  // Bx
    2, 6, 0, 0, 3, 3, 5, 0, 2, 2, 2, 0, 4, 4, 6, 0,  // Cx
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // Dx
    2, 6, 0, 0, 3, 3, 5, 0, 2, 2, 2, 0, 4, 4, 6, 0,  // Ex
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // Fx
};

// The read opcodes that take one cycle more when their indexed address lands
// in the next page: abs,X, abs,Y and (zp),Y loads, logic, arithmetic and
// compares. Only the hardware-rules check counts that cycle.
constexpr bool pageCrossCosts(uint8_t opcode)
{
    switch (opcode) {
    case 0x1D: case 0x3D: case 0x5D: case 0x7D: case 0xBC: case 0xBD: case 0xDD: case 0xFD:   // abs,X
    case 0x19: case 0x39: case 0x59: case 0x79: case 0xB9: case 0xBE: case 0xD9: case 0xF9:   // abs,Y
    case 0x11: case 0x31: case 0x51: case 0x71: case 0xB1: case 0xD1: case 0xF1:              // (zp),Y
        return true;
    default:
        return false;
    }
}

// The check's clock for an indexed address `base` + index = `address`.
inline void strictIndexed(uint16_t base, uint16_t address)
{
    if (((base ^ address) & kPageMask) != 0 && pageCrossCosts(strictCheck.opcode))
        strictCheck.clock += kPageCrossCycles;
}

// The machine: every access through the bus map, breakpoints and tracing
// through the monitor.
struct MachineBus {
    static uint8_t read(uint16_t address) { return busRead(address); }
    static void write(uint16_t address, uint8_t value) { busWrite(address, value); }
    static bool monitor(Cpu6502& c) { return monitorEnter(c); }
};

// Flat RAM: no devices, no reports, no monitor.
struct FlatBus {
    uint8_t* memory;
    uint8_t read(uint16_t address) const { return memory[address]; }
    void write(uint16_t address, uint8_t value) const { memory[address] = value; }
    static bool monitor(Cpu6502&) { return true; }
};

[[noreturn]] void illegalOpcode(uint8_t opcode, uint16_t pc)
{
    std::fprintf(stderr, "Illegal Opcode : %02X @ %04X\n", opcode, pc);
    std::exit(-1);
}

inline uint64_t clockNow() { return cycleClock.load(std::memory_order_relaxed); }
inline void clockSet(uint64_t value) { cycleClock.store(value, std::memory_order_relaxed); }

// The run loop. kLimited counts instructions against `limit`;
// kStopOnSelfLoop ends the run when an instruction leaves pc unchanged;
// kStrict runs the hardware-rules check beside the machine (strict.h): the
// console's own cycle count and the stack pointer's wraps, nothing more.
// Registers live in the record itself because devices read it during bus
// accesses (the reports print pc, the cassette recorder reads a).
template <class Bus, bool kLimited, bool kStopOnSelfLoop, bool kStrict = false>
[[gnu::always_inline]] inline uint64_t runLoop(Cpu6502& c, Bus& bus, uint64_t limit, CpuLineHook lineHook)
{
    uint64_t clock = clockNow();
    uint64_t executed = 0;

    auto read = [&](uint16_t address) -> uint8_t { return bus.read(address); };
    auto write = [&](uint16_t address, uint8_t value) { bus.write(address, value); };
    // pc is advanced before the access, so a report made by the access
    // already shows the program counter past the byte.
    auto fetch = [&]() -> uint8_t {
        const uint16_t at = c.pc++;
        return read(at);
    };
    auto fetchWord = [&]() -> uint16_t {
        const uint8_t low = fetch();
        return static_cast<uint16_t>(low | (fetch() << 8));
    };
    auto push = [&](uint8_t value) {
        if constexpr (kStrict) {
            if (c.s == kStackBottom) strictStackWrap(true);
        }
        write(kStackBase + c.s, value);
        --c.s;
    };
    auto pull = [&]() -> uint8_t {
        if constexpr (kStrict) {
            if (c.s == kStackTop) strictStackWrap(false);
        }
        ++c.s;
        return read(kStackBase + c.s);
    };
    auto setNZ = [&](uint8_t value) {
        c.p = static_cast<uint8_t>((c.p & ~(kCpuFlagN | kCpuFlagZ)) | (value & kCpuFlagN) | (value ? 0 : kCpuFlagZ));
    };

    // Effective addresses.
    auto zp = [&]() -> uint16_t { return fetch(); };
    auto zpX = [&]() -> uint16_t { return static_cast<uint8_t>(fetch() + c.x); };
    auto zpY = [&]() -> uint16_t { return static_cast<uint8_t>(fetch() + c.y); };
    auto abs = [&]() -> uint16_t { return fetchWord(); };
    auto indexed = [&](uint16_t base, uint8_t index) -> uint16_t {
        const uint16_t address = static_cast<uint16_t>(base + index);
        if constexpr (kStrict) strictIndexed(base, address);
        return address;
    };
    auto absX = [&]() -> uint16_t { return indexed(fetchWord(), c.x); };
    auto absY = [&]() -> uint16_t { return indexed(fetchWord(), c.y); };
    auto zpPointer = [&](uint8_t at) -> uint16_t {
        const uint8_t low = read(at);
        return static_cast<uint16_t>(low | (read(static_cast<uint8_t>(at + 1)) << 8));
    };
    auto indX = [&]() -> uint16_t { return zpPointer(static_cast<uint8_t>(fetch() + c.x)); };
    auto indY = [&]() -> uint16_t { return indexed(zpPointer(fetch()), c.y); };

    // Operations.
    auto adc = [&](uint8_t m) {
        const unsigned carry = c.p & kCpuFlagC;
        if (c.p & kCpuFlagD) {
            unsigned low = (c.a & 0x0F) + (m & 0x0F) + carry;
            if (low > 9) low += 6;
            unsigned high = (c.a >> 4) + (m >> 4) + (low > 15 ? 1 : 0);
            if (high > 9) high += 6;
            c.a = static_cast<uint8_t>((low & 0x0F) | ((high & 0x0F) << 4));
            c.p = static_cast<uint8_t>((c.p & ~kCpuFlagC) | (high > 15 ? kCpuFlagC : 0));
            return;
        }
        const unsigned sum = c.a + m + carry;
        uint8_t p = c.p & ~(kCpuFlagV | kCpuFlagC);
        if (~(c.a ^ m) & (c.a ^ sum) & 0x80) p |= kCpuFlagV;
        if (sum > 0xFF) p |= kCpuFlagC;
        c.p = p;
        c.a = static_cast<uint8_t>(sum);
        setNZ(c.a);
    };
    auto sbc = [&](uint8_t m) {
        if (c.p & kCpuFlagD) {
            const int borrowIn = 1 - (c.p & kCpuFlagC);
            int low = (c.a & 0x0F) - (m & 0x0F) - borrowIn;
            if (low & 0x10) low -= 6;
            const int borrow = (low & 0x10) ? 1 : 0;
            int high = (c.a >> 4) - (m >> 4) - borrow;
            if (high & 0x10) high -= 6;
            c.a = static_cast<uint8_t>((low & 0x0F) | ((high & 0x0F) << 4));
            c.p = static_cast<uint8_t>((c.p & ~kCpuFlagC) | (static_cast<uint8_t>(high) <= 15 ? kCpuFlagC : 0));
            return;
        }
        // A - M - borrow is A + ~M + C in binary mode.
        const uint8_t n = static_cast<uint8_t>(~m);
        const unsigned sum = c.a + n + (c.p & kCpuFlagC);
        uint8_t p = c.p & ~(kCpuFlagV | kCpuFlagC);
        if (~(c.a ^ n) & (c.a ^ sum) & 0x80) p |= kCpuFlagV;
        if (sum > 0xFF) p |= kCpuFlagC;
        c.p = p;
        c.a = static_cast<uint8_t>(sum);
        setNZ(c.a);
    };
    auto compare = [&](uint8_t reg, uint8_t m) {
        c.p = static_cast<uint8_t>((c.p & ~kCpuFlagC) | (reg >= m ? kCpuFlagC : 0));
        setNZ(static_cast<uint8_t>(reg - m));
    };
    auto bit = [&](uint8_t m) {
        c.p = static_cast<uint8_t>((c.p & ~(kCpuFlagN | kCpuFlagV | kCpuFlagZ)) | (m & (kCpuFlagN | kCpuFlagV)) |
                                   ((c.a & m) ? 0 : kCpuFlagZ));
    };
    auto asl = [&](uint8_t m) -> uint8_t {
        c.p = static_cast<uint8_t>((c.p & ~kCpuFlagC) | (m >> 7));
        const uint8_t r = static_cast<uint8_t>(m << 1);
        setNZ(r);
        return r;
    };
    auto lsr = [&](uint8_t m) -> uint8_t {
        c.p = static_cast<uint8_t>((c.p & ~kCpuFlagC) | (m & kCpuFlagC));
        const uint8_t r = static_cast<uint8_t>(m >> 1);
        setNZ(r);
        return r;
    };
    auto rol = [&](uint8_t m) -> uint8_t {
        const uint8_t r = static_cast<uint8_t>((m << 1) | (c.p & kCpuFlagC));
        c.p = static_cast<uint8_t>((c.p & ~kCpuFlagC) | (m >> 7));
        setNZ(r);
        return r;
    };
    auto ror = [&](uint8_t m) -> uint8_t {
        const uint8_t r = static_cast<uint8_t>((m >> 1) | ((c.p & kCpuFlagC) << 7));
        c.p = static_cast<uint8_t>((c.p & ~kCpuFlagC) | (m & kCpuFlagC));
        setNZ(r);
        return r;
    };
    auto inc = [&](uint8_t m) -> uint8_t {
        const uint8_t r = static_cast<uint8_t>(m + 1);
        setNZ(r);
        return r;
    };
    auto dec = [&](uint8_t m) -> uint8_t {
        const uint8_t r = static_cast<uint8_t>(m - 1);
        setNZ(r);
        return r;
    };
    // The offset is read with pc still on it; a taken branch costs one more
    // cycle on the budget and steps the clock back by one.
    auto branch = [&](bool taken) {
        const int8_t offset = static_cast<int8_t>(read(c.pc));
        ++c.pc;
        if (taken) {
            const uint16_t from = c.pc;
            c.pc = static_cast<uint16_t>(c.pc + offset);
            if constexpr (kStrict) {
                strictCheck.clock += kBranchTakenCycles;
                if ((from ^ c.pc) & kPageMask) strictCheck.clock += kPageCrossCycles;
            }
            c.cyclesLeft -= kBranchTakenCycles;
            clock -= kBranchTakenCycles;
            clockSet(clock);
        }
    };
    // Read-modify-write: one read, one write of the result.
    auto modify = [&](uint16_t address, auto operation) { write(address, operation(read(address))); };

    for (;;) {
        if constexpr (kLimited) {
            if (executed >= limit) break;
        }
        // Monitor check before each instruction.
        if (c.pc == c.trapAddress || c.traceOn) [[unlikely]] {
            if (c.pc == c.trapAddress) c.traceOn = 1;
            if (!Bus::monitor(c)) break;
        }

        const uint16_t opcodePc = c.pc;
        const uint8_t opcode = fetch();
        const int cycles = kCycleTable[opcode];
        c.cyclesLeft -= cycles;
        clock += static_cast<uint64_t>(cycles);
        clockSet(clock);
        if constexpr (kStrict) {
            // Charged at fetch as the budget is: every port access of a load
            // or store falls on its instruction's last cycle.
            strictCheck.clock += static_cast<uint64_t>(cycles);
            strictCheck.opcode = opcode;
            strictCheck.instructionPc = opcodePc;
        }

        switch (opcode) {
        // --- Loads ---
        case 0xA9: c.a = fetch(); setNZ(c.a); break;
        case 0xA5: c.a = read(zp()); setNZ(c.a); break;
        case 0xB5: c.a = read(zpX()); setNZ(c.a); break;
        case 0xAD: c.a = read(abs()); setNZ(c.a); break;
        case 0xBD: c.a = read(absX()); setNZ(c.a); break;
        case 0xB9: c.a = read(absY()); setNZ(c.a); break;
        case 0xA1: c.a = read(indX()); setNZ(c.a); break;
        case 0xB1: c.a = read(indY()); setNZ(c.a); break;
        case 0xA2: c.x = fetch(); setNZ(c.x); break;
        case 0xA6: c.x = read(zp()); setNZ(c.x); break;
        case 0xB6: c.x = read(zpY()); setNZ(c.x); break;
        case 0xAE: c.x = read(abs()); setNZ(c.x); break;
        case 0xBE: c.x = read(absY()); setNZ(c.x); break;
        case 0xA0: c.y = fetch(); setNZ(c.y); break;
        case 0xA4: c.y = read(zp()); setNZ(c.y); break;
        case 0xB4: c.y = read(zpX()); setNZ(c.y); break;
        case 0xAC: c.y = read(abs()); setNZ(c.y); break;
        case 0xBC: c.y = read(absX()); setNZ(c.y); break;

        // --- Stores ---
        case 0x85: write(zp(), c.a); break;
        case 0x95: write(zpX(), c.a); break;
        case 0x8D: write(abs(), c.a); break;
        case 0x9D: write(absX(), c.a); break;
        case 0x99: write(absY(), c.a); break;
        case 0x81: write(indX(), c.a); break;
        case 0x91: write(indY(), c.a); break;
        case 0x86: write(zp(), c.x); break;
        case 0x96: write(zpY(), c.x); break;
        case 0x8E: write(abs(), c.x); break;
        case 0x84: write(zp(), c.y); break;
        case 0x94: write(zpX(), c.y); break;
        case 0x8C: write(abs(), c.y); break;

        // --- Transfers ---
        case 0xAA: c.x = c.a; setNZ(c.x); break;
        case 0xA8: c.y = c.a; setNZ(c.y); break;
        case 0x8A: c.a = c.x; setNZ(c.a); break;
        case 0x98: c.a = c.y; setNZ(c.a); break;
        case 0xBA: c.x = c.s; setNZ(c.x); break;
        case 0x9A: c.s = c.x; break;

        // --- Add and subtract ---
        case 0x69: adc(fetch()); break;
        case 0x65: adc(read(zp())); break;
        case 0x75: adc(read(zpX())); break;
        case 0x6D: adc(read(abs())); break;
        case 0x7D: adc(read(absX())); break;
        case 0x79: adc(read(absY())); break;
        case 0x61: adc(read(indX())); break;
        case 0x71: adc(read(indY())); break;
        case 0xE9: sbc(fetch()); break;
        case 0xE5: sbc(read(zp())); break;
        case 0xF5: sbc(read(zpX())); break;
        case 0xED: sbc(read(abs())); break;
        case 0xFD: sbc(read(absX())); break;
        case 0xF9: sbc(read(absY())); break;
        case 0xE1: sbc(read(indX())); break;
        case 0xF1: sbc(read(indY())); break;

        // --- Logic ---
        case 0x29: c.a &= fetch(); setNZ(c.a); break;
        case 0x25: c.a &= read(zp()); setNZ(c.a); break;
        case 0x35: c.a &= read(zpX()); setNZ(c.a); break;
        case 0x2D: c.a &= read(abs()); setNZ(c.a); break;
        case 0x3D: c.a &= read(absX()); setNZ(c.a); break;
        case 0x39: c.a &= read(absY()); setNZ(c.a); break;
        case 0x21: c.a &= read(indX()); setNZ(c.a); break;
        case 0x31: c.a &= read(indY()); setNZ(c.a); break;
        case 0x09: c.a |= fetch(); setNZ(c.a); break;
        case 0x05: c.a |= read(zp()); setNZ(c.a); break;
        case 0x15: c.a |= read(zpX()); setNZ(c.a); break;
        case 0x0D: c.a |= read(abs()); setNZ(c.a); break;
        case 0x1D: c.a |= read(absX()); setNZ(c.a); break;
        case 0x19: c.a |= read(absY()); setNZ(c.a); break;
        case 0x01: c.a |= read(indX()); setNZ(c.a); break;
        case 0x11: c.a |= read(indY()); setNZ(c.a); break;
        case 0x49: c.a ^= fetch(); setNZ(c.a); break;
        case 0x45: c.a ^= read(zp()); setNZ(c.a); break;
        case 0x55: c.a ^= read(zpX()); setNZ(c.a); break;
        case 0x4D: c.a ^= read(abs()); setNZ(c.a); break;
        case 0x5D: c.a ^= read(absX()); setNZ(c.a); break;
        case 0x59: c.a ^= read(absY()); setNZ(c.a); break;
        case 0x41: c.a ^= read(indX()); setNZ(c.a); break;
        case 0x51: c.a ^= read(indY()); setNZ(c.a); break;
        case 0x24: bit(read(zp())); break;
        case 0x2C: bit(read(abs())); break;

        // --- Compare ---
        case 0xC9: compare(c.a, fetch()); break;
        case 0xC5: compare(c.a, read(zp())); break;
        case 0xD5: compare(c.a, read(zpX())); break;
        case 0xCD: compare(c.a, read(abs())); break;
        case 0xDD: compare(c.a, read(absX())); break;
        case 0xD9: compare(c.a, read(absY())); break;
        case 0xC1: compare(c.a, read(indX())); break;
        case 0xD1: compare(c.a, read(indY())); break;
        case 0xE0: compare(c.x, fetch()); break;
        case 0xE4: compare(c.x, read(zp())); break;
        case 0xEC: compare(c.x, read(abs())); break;
        case 0xC0: compare(c.y, fetch()); break;
        case 0xC4: compare(c.y, read(zp())); break;
        case 0xCC: compare(c.y, read(abs())); break;

        // --- Shifts and rotates ---
        case 0x0A: c.a = asl(c.a); break;
        case 0x06: modify(zp(), asl); break;
        case 0x16: modify(zpX(), asl); break;
        case 0x0E: modify(abs(), asl); break;
        case 0x1E: modify(absX(), asl); break;
        case 0x4A: c.a = lsr(c.a); break;
        case 0x46: modify(zp(), lsr); break;
        case 0x56: modify(zpX(), lsr); break;
        case 0x4E: modify(abs(), lsr); break;
        case 0x5E: modify(absX(), lsr); break;
        case 0x2A: c.a = rol(c.a); break;
        case 0x26: modify(zp(), rol); break;
        case 0x36: modify(zpX(), rol); break;
        case 0x2E: modify(abs(), rol); break;
        case 0x3E: modify(absX(), rol); break;
        case 0x6A: c.a = ror(c.a); break;
        case 0x66: modify(zp(), ror); break;
        case 0x76: modify(zpX(), ror); break;
        case 0x6E: modify(abs(), ror); break;
        case 0x7E: modify(absX(), ror); break;

        // --- Increments and decrements ---
        case 0xE6: modify(zp(), inc); break;
        case 0xF6: modify(zpX(), inc); break;
        case 0xEE: modify(abs(), inc); break;
        case 0xFE: modify(absX(), inc); break;
        case 0xC6: modify(zp(), dec); break;
        case 0xD6: modify(zpX(), dec); break;
        case 0xCE: modify(abs(), dec); break;
        case 0xDE: modify(absX(), dec); break;
        case 0xE8: ++c.x; setNZ(c.x); break;
        case 0xC8: ++c.y; setNZ(c.y); break;
        case 0xCA: --c.x; setNZ(c.x); break;
        case 0x88: --c.y; setNZ(c.y); break;

        // --- Branches ---
        case 0x10: branch(!(c.p & kCpuFlagN)); break;  // BPL
        case 0x30: branch(c.p & kCpuFlagN); break;     // BMI
        case 0x50: branch(!(c.p & kCpuFlagV)); break;  // BVC
        case 0x70: branch(c.p & kCpuFlagV); break;     // BVS
        case 0x90: branch(!(c.p & kCpuFlagC)); break;  // BCC
        case 0xB0: branch(c.p & kCpuFlagC); break;     // BCS
        case 0xD0: branch(!(c.p & kCpuFlagZ)); break;  // BNE
        case 0xF0: branch(c.p & kCpuFlagZ); break;     // BEQ

        // --- Jumps, calls, returns, interrupts ---
        case 0x4C: c.pc = fetchWord(); break;
        case 0x6C: {
            // The pointer's low byte wraps without carrying into its page.
            const uint16_t pointer = fetchWord();
            const uint8_t low = read(pointer);
            const uint16_t highAt = static_cast<uint16_t>((pointer & 0xFF00) | static_cast<uint8_t>(pointer + 1));
            c.pc = static_cast<uint16_t>(low | (read(highAt) << 8));
            break;
        }
        case 0x20: {
            // The processor's order: low byte of the target, the return
            // address (that of the high byte, the instruction's last byte)
            // onto the stack, then the high byte. A push that lands on the
            // operand changes the target.
            const uint8_t low = fetch();
            push(static_cast<uint8_t>(c.pc >> 8));
            push(static_cast<uint8_t>(c.pc));
            c.pc = static_cast<uint16_t>(low | (fetch() << 8));
            break;
        }
        case 0x60: {
            const uint8_t low = pull();
            c.pc = static_cast<uint16_t>((low | (pull() << 8)) + 1);
            break;
        }
        case 0x40: {
            c.p = pull() | kCpuFlagR;
            const uint8_t low = pull();
            c.pc = static_cast<uint16_t>(low | (pull() << 8));
            break;
        }
        case 0x00: {
            ++c.pc;  // the byte after BRK is skipped
            push(static_cast<uint8_t>(c.pc >> 8));
            push(static_cast<uint8_t>(c.pc));
            push(c.p | kCpuFlagB);
            c.p = static_cast<uint8_t>((c.p | kCpuFlagI) & ~kCpuFlagD);
            const uint8_t low = read(kVectorIrq);
            c.pc = static_cast<uint16_t>(low | (read(kVectorIrq + 1) << 8));
            break;
        }

        // --- Stack ---
        case 0x48: push(c.a); break;
        case 0x08: push(c.p); break;
        case 0x68: c.a = pull(); setNZ(c.a); break;
        case 0x28: c.p = pull() | kCpuFlagB | kCpuFlagR; break;

        // --- Flags ---
        case 0x18: c.p &= ~kCpuFlagC; break;
        case 0x38: c.p |= kCpuFlagC; break;
        case 0x58: c.p &= ~kCpuFlagI; break;
        case 0x78: c.p |= kCpuFlagI; break;
        case 0xD8: c.p &= ~kCpuFlagD; break;
        case 0xF8: c.p |= kCpuFlagD; break;
        case 0xB8: c.p &= ~kCpuFlagV; break;

        case 0xEA: break;  // NOP

        default:
            // The opcode is read again through the bus for the message.
            illegalOpcode(read(static_cast<uint16_t>(c.pc - 1)), c.pc);
        }

        ++executed;
        if constexpr (kStopOnSelfLoop) {
            if (c.pc == opcodePc) break;
        }
        if (c.cyclesLeft > 0) [[likely]] continue;

        // Scanline budget used up: the hook's turn. The overrun carries over.
        const HookResult answer = lineHook ? lineHook() : HookNone;
        c.cyclesLeft += c.cyclesPerLine;
        if (answer == HookQuit) break;
        if (answer == HookIrq || answer == HookNmi) cpuInterrupt(c, answer);
        clock = clockNow();  // the hook (snapshot load) or the interrupt moved it
    }
    return executed;
}

}  // namespace

void cpuReset(Cpu6502& c)
{
    c.a = 0;
    c.x = 0;
    c.y = 0;
    c.p = kResetStatus;
    c.s = kResetStack;
    const uint8_t low = busRead(kVectorReset);
    c.pc = static_cast<uint16_t>(low | (busRead(kVectorReset + 1) << 8));
    c.cyclesLeft = c.cyclesPerLine;
}

void cpuInterrupt(Cpu6502& c, HookResult kind)
{
    if (kind == HookIrq) {
        if (c.p & kCpuFlagI) return;  // masked: the request is lost
    } else if (kind != HookNmi) {
        return;
    }
    c.cyclesLeft -= kInterruptCycles;
    clockSet(clockNow() - kInterruptCycles);
    if (strictCheck.on) {
        strictCheck.clock += kInterruptCycles;
        strictCheck.instructionPc = c.pc;
        if (c.s <= kStackBottom + 2) strictStackWrap(true);   // one of the three pushes wraps
    }
    busWrite(kStackBase + c.s, static_cast<uint8_t>(c.pc >> 8));
    --c.s;
    busWrite(kStackBase + c.s, static_cast<uint8_t>(c.pc));
    --c.s;
    busWrite(kStackBase + c.s, c.p & ~kCpuFlagB);
    --c.s;
    c.p &= ~kCpuFlagD;
    uint16_t vector = kVectorNmi;
    if (kind == HookIrq) {
        c.p |= kCpuFlagI;
        vector = kVectorIrq;
    }
    const uint8_t low = busRead(vector);
    c.pc = static_cast<uint16_t>(low | (busRead(vector + 1) << 8));
}

uint16_t cpuRun(Cpu6502& c)
{
    MachineBus bus;
    if (strictCheck.on) [[unlikely]] {
        runLoop<MachineBus, false, false, true>(c, bus, 0, &scanlineHook);
    } else {
        runLoop<MachineBus, false, false>(c, bus, 0, &scanlineHook);
    }
    return c.pc;
}

uint64_t cpuExecute(Cpu6502& c, uint64_t maxInstructions, CpuLineHook lineHook)
{
    MachineBus bus;
    return runLoop<MachineBus, true, false>(c, bus, maxInstructions, lineHook);
}

uint64_t cpuRunFlat(Cpu6502& c, uint8_t* memory, uint64_t maxInstructions)
{
    // A private copy of the record lets the compiler keep the registers in
    // host registers: no device can look at it here.
    Cpu6502 local = c;
    FlatBus bus{memory};
    const uint64_t executed = runLoop<FlatBus, true, true>(local, bus, maxInstructions, nullptr);
    c = local;
    return executed;
}

int cpuOpcodeCycles(uint8_t opcode)
{
    return kCycleTable[opcode];
}
