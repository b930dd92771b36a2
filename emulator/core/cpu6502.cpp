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
//  - An undocumented opcode ends the process with a message (with a
//    debugger attached that breaks on them, the run stops before it).
//
// The instruction code is a template over the bus so that the machine and a
// flat 64 KiB RAM (benchmark, public test programs) run the very same code.
#include "core/cpu6502.h"

#include <cstdio>
#include <cstdlib>

#include "core/bus.h"
#include "core/debughook.h"
#include "core/hook.h"
#include "core/monitor.h"
#include "core/strict.h"

Cpu6502 cpu;
bool cpuSkipSpins = true;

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
constexpr uint16_t kNegativeBits = 0x180;    // bits of the kept N/Z value that say N
constexpr uint16_t kZeroBits = 0x0FF;        // bits of the kept N/Z value that say not Z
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

// The machine: RAM and ROM straight from the bus map's direct pages, every
// other access through its decoding; breakpoints and tracing through the
// monitor.
struct MachineBus {
    const uint8_t* readImage;   // the image, when the page is the image itself
    uint8_t* writeImage;
    static bool readsImage(uint16_t address) { return busPages.readIsImage[address >> kBusPageShift]; }
    static bool writesImage(uint16_t address) { return busPages.writeIsImage[address >> kBusPageShift]; }
    static const uint8_t* readPage(uint16_t address) { return busPages.read[address >> kBusPageShift]; }
    static uint8_t deviceRead(uint16_t address) { return busRead(address); }
    static void deviceWrite(uint16_t address, uint8_t value) { busWrite(address, value); }
    static bool monitor(Cpu6502& c) { return monitorEnter(c); }
    static bool debugging() { return debugHook.attached; }
    [[gnu::always_inline]] void remapped()
    {
        busPagesRefresh();
        readImage = machineMemory.image;
        writeImage = machineMemory.image;
    }
};

// Flat RAM: no devices, no reports, no monitor.
struct FlatBus {
    uint8_t* readImage;
    uint8_t* writeImage;
    static bool readsImage(uint16_t) { return true; }
    static bool writesImage(uint16_t) { return true; }
    const uint8_t* readPage(uint16_t address) const { return readImage + (address & ~kBusPageOffsetMask); }
    uint8_t deviceRead(uint16_t address) const { return readImage[address]; }
    void deviceWrite(uint16_t address, uint8_t value) const { writeImage[address] = value; }
    static bool monitor(Cpu6502&) { return true; }
    static constexpr bool debugging() { return false; }
    static void remapped() {}
};

// The interpreter's helpers must all melt into its loop: the interpreter is
// a local object, and the compiler keeps its members in host registers only
// while no pointer to it is left behind (helpers that reached each other
// through captured references once kept every register in memory).
#define CPU_INLINE __attribute__((always_inline))

[[noreturn]] void illegalOpcode(uint8_t opcode, uint16_t pc)
{
    std::fprintf(stderr, "Illegal Opcode : %02X @ %04X\n", opcode, pc);
    std::exit(-1);
}

inline uint64_t clockNow() { return cycleClock.load(std::memory_order_relaxed); }
inline void clockSet(uint64_t value) { cycleClock.store(value, std::memory_order_relaxed); }

// Writes the registers back into the record and the clock, out of the
// loop's way: it takes them by value, so they need never leave the host's
// registers in the loop itself.
[[gnu::noinline, gnu::cold]] void publishRegisters(Cpu6502& record, uint8_t a, uint8_t p, uint8_t x, uint8_t y,
                                                   uint8_t s, uint16_t pc, int32_t cyclesLeft, uint16_t trapAddress,
                                                   uint8_t traceOn, uint64_t clock)
{
    record.a = a;
    record.p = p;
    record.x = x;
    record.y = y;
    record.s = s;
    record.pc = pc;
    record.cyclesLeft = cyclesLeft;
    record.trapAddress = trapAddress;
    record.traceOn = traceOn;
    clockSet(clock);
}

// Non-zero for a page whose instructions the run loop may fetch straight
// from the image: plain memory for reads, not the trap address's page, no
// tracing and no debugger attached (it sees every instruction). Rebuilt
// whenever the monitor or a test's hook has had its say.
uint8_t fetchPages[kBusPageCount];

template <class Bus>
[[gnu::noinline]] void fetchPagesFor(uint16_t trapAddress, uint8_t traceOn)
{
    for (int page = 0; page < kBusPageCount; ++page)
        fetchPages[page] = !traceOn && !Bus::debugging() && Bus::readsImage(static_cast<uint16_t>(page << kBusPageShift));
    fetchPages[trapAddress >> kBusPageShift] = 0;
}

// The run loop. kLimited counts instructions against `limit`;
// kStopOnSelfLoop ends the run when an instruction leaves pc unchanged;
// kHookRemaps says the line hook may change the bus map or the monitor
// settings (a test's hook; the scanline hook does neither); kStrict runs the
// hardware-rules check beside the machine (strict.h): the console's own
// cycle count and the stack pointer's wraps, nothing more; kSkipSpins
// passes over the repeats of a wait loop at once (see spinArrive).
//
// The registers, the scanline budget and the clock live in host registers
// during the run. Devices look at the processor record and the clock during
// their accesses (reports print pc, the cassette recorder reads a, the
// sound generator and the adapter stamp bytes with the clock), so both are
// published before every access that is not plain memory, before the line
// hook and the monitor, and when the run ends; the hook, an interrupt entry
// and the monitor may change them, so they are taken back after those.
template <class Bus, bool kLimited, bool kStopOnSelfLoop, bool kHookRemaps, bool kStrict = false,
          bool kSkipSpins = false>
struct Interpreter {
    Interpreter(Cpu6502& record, const Bus& bus) : record(record), bus(bus) {}

    [[gnu::always_inline]] uint64_t run(uint64_t limit, CpuLineHook lineHook);

    Cpu6502& record;
    Bus bus;  // a copy: nothing outside the run holds its address
    uint8_t regA = 0, regP = 0, regX = 0, regY = 0, regS = 0;
    // N and Z are kept as the value that last set them, as most
    // instructions set both from one result: Z is set when the low byte is
    // zero, N when bit 7 or bit 8 is set (bit 8 carries an N that comes
    // with Z, from BIT or a pulled status). regP's own N and Z bits mean
    // nothing during the run.
    uint16_t regNZ = 0;
    uint16_t regPc = 0;
    int32_t cyclesLeft = 0;
    uint16_t trapAddress = 0;
    uint8_t traceOn = 0;
    // The clock is not counted per instruction: an opcode takes from the
    // budget exactly what it adds to the clock, so clock + cyclesLeft only
    // moves when a taken branch or an interrupt charges the budget and steps
    // the clock back. The clock is that sum less the budget.
    uint64_t clockPlusBudget = 0;
    // A wait loop. The program is at spinHead, come back by a jump, in the
    // state spinState; spinClean says that since then nothing was written,
    // no device was touched and nothing stopped the run.
    uint16_t spinHead = 0;
    uint64_t spinState = 0;
    int32_t spinCyclesLeft = 0;
    uint64_t spinClockPlusBudget = 0;
    bool spinClean = false;

    CPU_INLINE void publish() {
        publishRegisters(record, regA, status(), regX, regY, regS, regPc, cyclesLeft, trapAddress, traceOn,
                         clockPlusBudget - static_cast<uint64_t>(static_cast<int64_t>(cyclesLeft)));
    }
    CPU_INLINE void takeBack() {
        regA = record.a;
        setStatus(record.p);
        regX = record.x;
        regY = record.y;
        regS = record.s;
        regPc = record.pc;
        cyclesLeft = record.cyclesLeft;
        trapAddress = record.trapAddress;
        traceOn = record.traceOn;
        clockPlusBudget = clockNow() + static_cast<uint64_t>(static_cast<int64_t>(cyclesLeft));
    }
    CPU_INLINE void fetchPagesBuild() { fetchPagesFor<Bus>(trapAddress, traceOn); }

    // Plain memory first: the image indexed by the address itself, so the
    // value waits on nothing but the address; then folded pages; then the
    // devices.
    CPU_INLINE uint8_t read(uint16_t address) {
        if (bus.readsImage(address)) [[likely]]
            return bus.readImage[address];
        if (const uint8_t* page = bus.readPage(address)) return page[address & kBusPageOffsetMask];
        spinBreak();
        publish();
        return bus.deviceRead(address);
    }
    CPU_INLINE void write(uint16_t address, uint8_t value) {
        spinBreak();
        if (bus.writesImage(address)) [[likely]] {
            bus.writeImage[address] = value;
            return;
        }
        publish();
        bus.deviceWrite(address, value);
    }
    // pc is advanced before the access, so a report made by the access
    // already shows the program counter past the byte.
    CPU_INLINE uint8_t fetch() {
        const uint16_t at = regPc++;
        return read(at);
    }
    // Both bytes from plain memory in one page: one test and one load.
    CPU_INLINE uint16_t fetchWord() {
        const uint16_t at = regPc;
        if (bus.readsImage(at) && (at & kBusPageOffsetMask) != kBusPageOffsetMask) [[likely]] {
            regPc = static_cast<uint16_t>(at + 2);
            return static_cast<uint16_t>(bus.readImage[at] | (bus.readImage[at + 1] << 8));
        }
        const uint8_t low = fetch();
        return static_cast<uint16_t>(low | (fetch() << 8));
    }
    CPU_INLINE void push(uint8_t value) {
        if constexpr (kStrict) {
            if (regS == kStackBottom) strictStackWrap(true);
        }
        write(kStackBase + regS, value);
        --regS;
    }
    CPU_INLINE uint8_t pull() {
        if constexpr (kStrict) {
            if (regS == kStackTop) strictStackWrap(false);
        }
        ++regS;
        return read(kStackBase + regS);
    }
    CPU_INLINE void setNZ(uint8_t value) {
        regNZ = value;
    }
    // The status register as the processor shows it (pushes, the record).
    CPU_INLINE uint8_t status() const {
        return static_cast<uint8_t>((regP & ~(kCpuFlagN | kCpuFlagZ)) | (negative() ? kCpuFlagN : 0) |
                                    (zero() ? kCpuFlagZ : 0));
    }
    CPU_INLINE void setStatus(uint8_t p) {
        regP = p;
        regNZ = static_cast<uint16_t>(((p & kCpuFlagN) << 1) | (~p & kCpuFlagZ));
    }
    CPU_INLINE bool negative() const { return regNZ & kNegativeBits; }
    CPU_INLINE bool zero() const { return (regNZ & kZeroBits) == 0; }

    // Effective addresses.
    CPU_INLINE uint16_t zp() { return fetch(); }
    CPU_INLINE uint16_t zpX() { return static_cast<uint8_t>(fetch() + regX); }
    CPU_INLINE uint16_t zpY() { return static_cast<uint8_t>(fetch() + regY); }
    CPU_INLINE uint16_t abs() { return fetchWord(); }
    CPU_INLINE uint16_t indexed(uint16_t base, uint8_t index) {
        const uint16_t address = static_cast<uint16_t>(base + index);
        if constexpr (kStrict) strictIndexed(base, address);
        return address;
    }
    CPU_INLINE uint16_t absX() { return indexed(fetchWord(), regX); }
    CPU_INLINE uint16_t absY() { return indexed(fetchWord(), regY); }
    CPU_INLINE uint16_t zpPointer(uint8_t at) {
        const uint8_t low = read(at);
        return static_cast<uint16_t>(low | (read(static_cast<uint8_t>(at + 1)) << 8));
    }
    CPU_INLINE uint16_t indX() { return zpPointer(static_cast<uint8_t>(fetch() + regX)); }
    CPU_INLINE uint16_t indY() { return indexed(zpPointer(fetch()), regY); }

    // Operations.
    CPU_INLINE void adc(uint8_t m) {
        const unsigned carry = regP & kCpuFlagC;
        if (regP & kCpuFlagD) {
            unsigned low = (regA & 0x0F) + (m & 0x0F) + carry;
            if (low > 9) low += 6;
            unsigned high = (regA >> 4) + (m >> 4) + (low > 15 ? 1 : 0);
            if (high > 9) high += 6;
            regA = static_cast<uint8_t>((low & 0x0F) | ((high & 0x0F) << 4));
            regP = static_cast<uint8_t>((regP & ~kCpuFlagC) | (high > 15 ? kCpuFlagC : 0));
            return;
        }
        const unsigned sum = regA + m + carry;
        uint8_t p = regP & ~(kCpuFlagV | kCpuFlagC);
        if (~(regA ^ m) & (regA ^ sum) & 0x80) p |= kCpuFlagV;
        if (sum > 0xFF) p |= kCpuFlagC;
        regP = p;
        regA = static_cast<uint8_t>(sum);
        setNZ(regA);
    }
    CPU_INLINE void sbc(uint8_t m) {
        if (regP & kCpuFlagD) {
            const int borrowIn = 1 - (regP & kCpuFlagC);
            int low = (regA & 0x0F) - (m & 0x0F) - borrowIn;
            if (low & 0x10) low -= 6;
            const int borrow = (low & 0x10) ? 1 : 0;
            int high = (regA >> 4) - (m >> 4) - borrow;
            if (high & 0x10) high -= 6;
            regA = static_cast<uint8_t>((low & 0x0F) | ((high & 0x0F) << 4));
            regP = static_cast<uint8_t>((regP & ~kCpuFlagC) | (static_cast<uint8_t>(high) <= 15 ? kCpuFlagC : 0));
            return;
        }
        // A - M - borrow is A + ~M + C in binary mode.
        const uint8_t n = static_cast<uint8_t>(~m);
        const unsigned sum = regA + n + (regP & kCpuFlagC);
        uint8_t p = regP & ~(kCpuFlagV | kCpuFlagC);
        if (~(regA ^ n) & (regA ^ sum) & 0x80) p |= kCpuFlagV;
        if (sum > 0xFF) p |= kCpuFlagC;
        regP = p;
        regA = static_cast<uint8_t>(sum);
        setNZ(regA);
    }
    CPU_INLINE void compare(uint8_t reg, uint8_t m) {
        regP = static_cast<uint8_t>((regP & ~kCpuFlagC) | (reg >= m ? kCpuFlagC : 0));
        setNZ(static_cast<uint8_t>(reg - m));
    }
    CPU_INLINE void bit(uint8_t m) {
        regP = static_cast<uint8_t>((regP & ~kCpuFlagV) | (m & kCpuFlagV));
        regNZ = static_cast<uint16_t>(((m & kCpuFlagN) << 1) | (regA & m));
    }
    CPU_INLINE uint8_t asl(uint8_t m) {
        regP = static_cast<uint8_t>((regP & ~kCpuFlagC) | (m >> 7));
        const uint8_t r = static_cast<uint8_t>(m << 1);
        setNZ(r);
        return r;
    }
    CPU_INLINE uint8_t lsr(uint8_t m) {
        regP = static_cast<uint8_t>((regP & ~kCpuFlagC) | (m & kCpuFlagC));
        const uint8_t r = static_cast<uint8_t>(m >> 1);
        setNZ(r);
        return r;
    }
    CPU_INLINE uint8_t rol(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>((m << 1) | (regP & kCpuFlagC));
        regP = static_cast<uint8_t>((regP & ~kCpuFlagC) | (m >> 7));
        setNZ(r);
        return r;
    }
    CPU_INLINE uint8_t ror(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>((m >> 1) | ((regP & kCpuFlagC) << 7));
        regP = static_cast<uint8_t>((regP & ~kCpuFlagC) | (m & kCpuFlagC));
        setNZ(r);
        return r;
    }
    CPU_INLINE uint8_t inc(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>(m + 1);
        setNZ(r);
        return r;
    }
    CPU_INLINE uint8_t dec(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>(m - 1);
        setNZ(r);
        return r;
    }
    // The offset is read with pc still on it; a taken branch costs one more
    // cycle on the budget and steps the clock back by one.
    CPU_INLINE void branch(bool taken) {
        const int8_t offset = static_cast<int8_t>(read(regPc));
        ++regPc;
        if (taken) {
            const uint16_t from = regPc;
            regPc = static_cast<uint16_t>(regPc + offset);
            if constexpr (kStrict) {
                strictCheck.clock += kBranchTakenCycles;
                if ((from ^ regPc) & kPageMask) strictCheck.clock += kPageCrossCycles;
            }
            cyclesLeft -= kBranchTakenCycles;
            clockPlusBudget -= 2 * kBranchTakenCycles;  // budget charged, clock stepped back
            if (offset < 0) spinArrive(regPc);
        }
    }
    // The program has jumped back to `head`. Waiting for the next frame,
    // a program spins in a loop that only reads: two arrivals at the same
    // head in the same state, with nothing written, no device touched and no
    // line end between them, mean every pass from here repeats that one
    // exactly until the line ends, since within a line only the processor
    // changes memory. Those passes are charged to the budget and the clock
    // in one step; the line's end falls where it would, at the same
    // instruction with the same budget, in the pass that is run.
    CPU_INLINE void spinArrive(uint16_t head) {
        if constexpr (kSkipSpins) {
            const uint64_t state = regA | (uint64_t(regX) << 8) | (uint64_t(regY) << 16) | (uint64_t(regS) << 24) |
                                   (uint64_t(regP) << 32) | (uint64_t(regNZ) << 40);
            if (spinClean && head == spinHead && state == spinState) {
                const int32_t passCycles = spinCyclesLeft - cyclesLeft;
                if (passCycles > 0 && cyclesLeft > passCycles) {
                    const int32_t passes = (cyclesLeft - 1) / passCycles;
                    cyclesLeft -= passes * passCycles;
                    clockPlusBudget -= uint64_t(passes) * (spinClockPlusBudget - clockPlusBudget);
                }
            }
            spinHead = head;
            spinState = state;
            spinCyclesLeft = cyclesLeft;
            spinClockPlusBudget = clockPlusBudget;
            spinClean = true;
        }
    }
    // Anything that may change what the next pass of a loop does.
    CPU_INLINE void spinBreak() {
        if constexpr (kSkipSpins) spinClean = false;
    }
    // Read-modify-write: one read, one write of the result.
    template <uint8_t (Interpreter::*kOperation)(uint8_t)>
    CPU_INLINE void modify(uint16_t address) { write(address, (this->*kOperation)(read(address))); }

};

template <class Bus, bool kLimited, bool kStopOnSelfLoop, bool kHookRemaps, bool kStrict, bool kSkipSpins>
[[gnu::always_inline]] inline uint64_t
Interpreter<Bus, kLimited, kStopOnSelfLoop, kHookRemaps, kStrict, kSkipSpins>::run(uint64_t limit, CpuLineHook lineHook)
{
    uint64_t executed = 0;
    takeBack();
    fetchPagesBuild();
    for (;;) {
        if constexpr (kLimited) {
            if (executed >= limit) break;
        }
        // One test per instruction: a page of plain memory that holds
        // neither the trap nor a traced instruction gives its opcode at once.
        uint16_t opcodePc = regPc;
        uint8_t opcode;
        if (fetchPages[opcodePc >> kBusPageShift]) [[likely]] {
            regPc = static_cast<uint16_t>(opcodePc + 1);
            opcode = bus.readImage[opcodePc];
        } else {
            spinBreak();  // the monitor may watch, or a device answer
            // The monitor wants the trap address, and every instruction
            // while tracing.
            if (traceOn || regPc == trapAddress) {
                if (regPc == trapAddress) traceOn = 1;
                publish();
                const bool goOn = Bus::monitor(record);
                bus.remapped();
                takeBack();
                fetchPagesBuild();
                if (!goOn) break;
            }
            if (Bus::debugging()) [[unlikely]] {
                // The debugger sees every instruction; it is asked about
                // marked addresses, while stepping and at a counted stop.
                if (debugHook.askEvery || (debugHook.pcMarks[regPc >> 3] & (1u << (regPc & 7))) ||
                    debugHook.instructions == debugHook.stopAtCount) {
                    publish();
                    const DebugAnswer answer = debugHookInstruction();
                    if (answer == DebugAnswerStop) {
                        takeBack();   // the debugger may have put another state in
                        break;
                    }
                    if (answer == DebugAnswerChanged) {
                        bus.remapped();
                        takeBack();
                        fetchPagesBuild();
                    }
                }
                debugHook.instructionPc = regPc;
                ++debugHook.instructions;
            }
            opcodePc = regPc;
            opcode = fetch();
            if (Bus::debugging() && kCycleTable[opcode] == 0) [[unlikely]] {
                // An undocumented opcode: the debugger may stop before it
                // (pc back on it) or go on from what a person changed;
                // otherwise it ends the process below, as without one.
                regPc = opcodePc;
                publish();
                const DebugAnswer answer = debugHookIllegalOpcode(opcode, opcodePc);
                if (answer == DebugAnswerStop) {
                    takeBack();
                    break;
                }
                if (answer == DebugAnswerChanged) {
                    bus.remapped();
                    takeBack();
                    fetchPagesBuild();
                    debugHook.instructionPc = regPc;
                    ++debugHook.instructions;
                    opcodePc = regPc;
                }
                regPc = opcodePc;
                opcode = fetch();
            }
        }
        const int cycles = kCycleTable[opcode];
        cyclesLeft -= cycles;  // and the clock goes forward as much
        if constexpr (kStrict) {
            // Charged at fetch as the budget is: every port access of a load
            // or store falls on its instruction's last cycle.
            strictCheck.clock += static_cast<uint64_t>(cycles);
            strictCheck.opcode = opcode;
            strictCheck.instructionPc = opcodePc;
        }

        switch (opcode) {
        // --- Loads ---
        case 0xA9: regA = fetch(); setNZ(regA); break;
        case 0xA5: regA = read(zp()); setNZ(regA); break;
        case 0xB5: regA = read(zpX()); setNZ(regA); break;
        case 0xAD: regA = read(abs()); setNZ(regA); break;
        case 0xBD: regA = read(absX()); setNZ(regA); break;
        case 0xB9: regA = read(absY()); setNZ(regA); break;
        case 0xA1: regA = read(indX()); setNZ(regA); break;
        case 0xB1: regA = read(indY()); setNZ(regA); break;
        case 0xA2: regX = fetch(); setNZ(regX); break;
        case 0xA6: regX = read(zp()); setNZ(regX); break;
        case 0xB6: regX = read(zpY()); setNZ(regX); break;
        case 0xAE: regX = read(abs()); setNZ(regX); break;
        case 0xBE: regX = read(absY()); setNZ(regX); break;
        case 0xA0: regY = fetch(); setNZ(regY); break;
        case 0xA4: regY = read(zp()); setNZ(regY); break;
        case 0xB4: regY = read(zpX()); setNZ(regY); break;
        case 0xAC: regY = read(abs()); setNZ(regY); break;
        case 0xBC: regY = read(absX()); setNZ(regY); break;

        // --- Stores ---
        case 0x85: write(zp(), regA); break;
        case 0x95: write(zpX(), regA); break;
        case 0x8D: write(abs(), regA); break;
        case 0x9D: write(absX(), regA); break;
        case 0x99: write(absY(), regA); break;
        case 0x81: write(indX(), regA); break;
        case 0x91: write(indY(), regA); break;
        case 0x86: write(zp(), regX); break;
        case 0x96: write(zpY(), regX); break;
        case 0x8E: write(abs(), regX); break;
        case 0x84: write(zp(), regY); break;
        case 0x94: write(zpX(), regY); break;
        case 0x8C: write(abs(), regY); break;

        // --- Transfers ---
        case 0xAA: regX = regA; setNZ(regX); break;
        case 0xA8: regY = regA; setNZ(regY); break;
        case 0x8A: regA = regX; setNZ(regA); break;
        case 0x98: regA = regY; setNZ(regA); break;
        case 0xBA: regX = regS; setNZ(regX); break;
        case 0x9A: regS = regX; break;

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
        case 0x29: regA &= fetch(); setNZ(regA); break;
        case 0x25: regA &= read(zp()); setNZ(regA); break;
        case 0x35: regA &= read(zpX()); setNZ(regA); break;
        case 0x2D: regA &= read(abs()); setNZ(regA); break;
        case 0x3D: regA &= read(absX()); setNZ(regA); break;
        case 0x39: regA &= read(absY()); setNZ(regA); break;
        case 0x21: regA &= read(indX()); setNZ(regA); break;
        case 0x31: regA &= read(indY()); setNZ(regA); break;
        case 0x09: regA |= fetch(); setNZ(regA); break;
        case 0x05: regA |= read(zp()); setNZ(regA); break;
        case 0x15: regA |= read(zpX()); setNZ(regA); break;
        case 0x0D: regA |= read(abs()); setNZ(regA); break;
        case 0x1D: regA |= read(absX()); setNZ(regA); break;
        case 0x19: regA |= read(absY()); setNZ(regA); break;
        case 0x01: regA |= read(indX()); setNZ(regA); break;
        case 0x11: regA |= read(indY()); setNZ(regA); break;
        case 0x49: regA ^= fetch(); setNZ(regA); break;
        case 0x45: regA ^= read(zp()); setNZ(regA); break;
        case 0x55: regA ^= read(zpX()); setNZ(regA); break;
        case 0x4D: regA ^= read(abs()); setNZ(regA); break;
        case 0x5D: regA ^= read(absX()); setNZ(regA); break;
        case 0x59: regA ^= read(absY()); setNZ(regA); break;
        case 0x41: regA ^= read(indX()); setNZ(regA); break;
        case 0x51: regA ^= read(indY()); setNZ(regA); break;
        case 0x24: bit(read(zp())); break;
        case 0x2C: bit(read(abs())); break;

        // --- Compare ---
        case 0xC9: compare(regA, fetch()); break;
        case 0xC5: compare(regA, read(zp())); break;
        case 0xD5: compare(regA, read(zpX())); break;
        case 0xCD: compare(regA, read(abs())); break;
        case 0xDD: compare(regA, read(absX())); break;
        case 0xD9: compare(regA, read(absY())); break;
        case 0xC1: compare(regA, read(indX())); break;
        case 0xD1: compare(regA, read(indY())); break;
        case 0xE0: compare(regX, fetch()); break;
        case 0xE4: compare(regX, read(zp())); break;
        case 0xEC: compare(regX, read(abs())); break;
        case 0xC0: compare(regY, fetch()); break;
        case 0xC4: compare(regY, read(zp())); break;
        case 0xCC: compare(regY, read(abs())); break;

        // --- Shifts and rotates ---
        case 0x0A: regA = asl(regA); break;
        case 0x06: modify<&Interpreter::asl>(zp()); break;
        case 0x16: modify<&Interpreter::asl>(zpX()); break;
        case 0x0E: modify<&Interpreter::asl>(abs()); break;
        case 0x1E: modify<&Interpreter::asl>(absX()); break;
        case 0x4A: regA = lsr(regA); break;
        case 0x46: modify<&Interpreter::lsr>(zp()); break;
        case 0x56: modify<&Interpreter::lsr>(zpX()); break;
        case 0x4E: modify<&Interpreter::lsr>(abs()); break;
        case 0x5E: modify<&Interpreter::lsr>(absX()); break;
        case 0x2A: regA = rol(regA); break;
        case 0x26: modify<&Interpreter::rol>(zp()); break;
        case 0x36: modify<&Interpreter::rol>(zpX()); break;
        case 0x2E: modify<&Interpreter::rol>(abs()); break;
        case 0x3E: modify<&Interpreter::rol>(absX()); break;
        case 0x6A: regA = ror(regA); break;
        case 0x66: modify<&Interpreter::ror>(zp()); break;
        case 0x76: modify<&Interpreter::ror>(zpX()); break;
        case 0x6E: modify<&Interpreter::ror>(abs()); break;
        case 0x7E: modify<&Interpreter::ror>(absX()); break;

        // --- Increments and decrements ---
        case 0xE6: modify<&Interpreter::inc>(zp()); break;
        case 0xF6: modify<&Interpreter::inc>(zpX()); break;
        case 0xEE: modify<&Interpreter::inc>(abs()); break;
        case 0xFE: modify<&Interpreter::inc>(absX()); break;
        case 0xC6: modify<&Interpreter::dec>(zp()); break;
        case 0xD6: modify<&Interpreter::dec>(zpX()); break;
        case 0xCE: modify<&Interpreter::dec>(abs()); break;
        case 0xDE: modify<&Interpreter::dec>(absX()); break;
        case 0xE8: ++regX; setNZ(regX); break;
        case 0xC8: ++regY; setNZ(regY); break;
        case 0xCA: --regX; setNZ(regX); break;
        case 0x88: --regY; setNZ(regY); break;

        // --- Branches ---
        case 0x10: branch(!negative()); break;          // BPL
        case 0x30: branch(negative()); break;           // BMI
        case 0x50: branch(!(regP & kCpuFlagV)); break;  // BVC
        case 0x70: branch(regP & kCpuFlagV); break;     // BVS
        case 0x90: branch(!(regP & kCpuFlagC)); break;  // BCC
        case 0xB0: branch(regP & kCpuFlagC); break;     // BCS
        case 0xD0: branch(!zero()); break;              // BNE
        case 0xF0: branch(zero()); break;               // BEQ

        // --- Jumps, calls, returns, interrupts ---
        case 0x4C:
            regPc = fetchWord();
            if (regPc <= opcodePc) spinArrive(regPc);
            break;
        case 0x6C: {
            // The pointer's low byte wraps without carrying into its page.
            const uint16_t pointer = fetchWord();
            const uint8_t low = read(pointer);
            const uint16_t highAt = static_cast<uint16_t>((pointer & 0xFF00) | static_cast<uint8_t>(pointer + 1));
            regPc = static_cast<uint16_t>(low | (read(highAt) << 8));
            break;
        }
        case 0x20: {
            // The processor's order: low byte of the target, the return
            // address (that of the high byte, the instruction's last byte)
            // onto the stack, then the high byte. A push that lands on the
            // operand changes the target.
            const uint8_t low = fetch();
            push(static_cast<uint8_t>(regPc >> 8));
            push(static_cast<uint8_t>(regPc));
            regPc = static_cast<uint16_t>(low | (fetch() << 8));
            break;
        }
        case 0x60: {
            const uint8_t low = pull();
            regPc = static_cast<uint16_t>((low | (pull() << 8)) + 1);
            break;
        }
        case 0x40: {
            setStatus(pull() | kCpuFlagR);
            const uint8_t low = pull();
            regPc = static_cast<uint16_t>(low | (pull() << 8));
            break;
        }
        case 0x00: {
            ++regPc;  // the byte after BRK is skipped
            push(static_cast<uint8_t>(regPc >> 8));
            push(static_cast<uint8_t>(regPc));
            push(status() | kCpuFlagB);
            regP = static_cast<uint8_t>((regP | kCpuFlagI) & ~kCpuFlagD);
            const uint8_t low = read(kVectorIrq);
            regPc = static_cast<uint16_t>(low | (read(kVectorIrq + 1) << 8));
            break;
        }

        // --- Stack ---
        case 0x48: push(regA); break;
        case 0x08: push(status()); break;
        case 0x68: regA = pull(); setNZ(regA); break;
        case 0x28: setStatus(pull() | kCpuFlagB | kCpuFlagR); break;

        // --- Flags ---
        case 0x18: regP &= ~kCpuFlagC; break;
        case 0x38: regP |= kCpuFlagC; break;
        case 0x58: regP &= ~kCpuFlagI; break;
        case 0x78: regP |= kCpuFlagI; break;
        case 0xD8: regP &= ~kCpuFlagD; break;
        case 0xF8: regP |= kCpuFlagD; break;
        case 0xB8: regP &= ~kCpuFlagV; break;

        case 0xEA: break;  // NOP

        case 0xFF:
            // Undocumented too; a case of its own so that the jump table
            // covers every byte and the dispatch needs no range check.
            illegalOpcode(0xFF, static_cast<uint16_t>(opcodePc + 1));
        default:
            // The opcode is read again through the bus for the message.
            illegalOpcode(read(static_cast<uint16_t>(regPc - 1)), regPc);
        }

        ++executed;
        if constexpr (kStopOnSelfLoop) {
            if (regPc == opcodePc) break;
        }
        if (cyclesLeft > 0) [[likely]] continue;

        // Scanline budget used up: the hook's turn. The overrun carries over.
        publish();
        const HookResult answer = lineHook ? lineHook() : HookNone;
        record.cyclesLeft += record.cyclesPerLine;
        if (answer == HookIrq || answer == HookNmi) cpuInterrupt(record, answer);
        if constexpr (kHookRemaps) bus.remapped();
        takeBack();
        if constexpr (kHookRemaps) fetchPagesBuild();
        spinBreak();
        if (answer == HookQuit) break;
    }
    publish();
    return executed;
}

template <class Bus, bool kLimited, bool kStopOnSelfLoop, bool kHookRemaps, bool kStrict = false,
          bool kSkipSpins = false>
[[gnu::always_inline]] inline uint64_t runLoop(Cpu6502& record, const Bus& bus, uint64_t limit, CpuLineHook lineHook)
{
    Interpreter<Bus, kLimited, kStopOnSelfLoop, kHookRemaps, kStrict, kSkipSpins> interpreter(record, bus);
    return interpreter.run(limit, lineHook);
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
    const uint16_t from = c.pc;
    if (debugHook.attached) [[unlikely]] debugHook.instructionPc = from;  // the pushes' writer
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
    if (debugHook.attached) [[unlikely]] debugHookInterrupt(from, kind == HookNmi);
}

uint16_t cpuRun(Cpu6502& c)
{
    MachineBus bus{};
    bus.remapped();
    if (strictCheck.on) [[unlikely]] {
        runLoop<MachineBus, false, false, false, true>(c, bus, 0, &scanlineHook);
    } else if (cpuSkipSpins && !debugHook.attached) {
        runLoop<MachineBus, false, false, false, false, true>(c, bus, 0, &scanlineHook);
    } else {
        runLoop<MachineBus, false, false, false>(c, bus, 0, &scanlineHook);
    }
    return c.pc;
}

uint64_t cpuExecute(Cpu6502& c, uint64_t maxInstructions, CpuLineHook lineHook)
{
    MachineBus bus{};
    bus.remapped();
    return runLoop<MachineBus, true, false, true>(c, bus, maxInstructions, lineHook);
}

uint64_t cpuRunFlat(Cpu6502& c, uint8_t* memory, uint64_t maxInstructions)
{
    FlatBus bus{memory, memory};
    return runLoop<FlatBus, true, true, false>(c, bus, maxInstructions, nullptr);
}

int cpuOpcodeCycles(uint8_t opcode)
{
    return kCycleTable[opcode];
}
