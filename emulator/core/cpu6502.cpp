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
//
// How the loop is kept short (host instructions per 6502 instruction are
// counted by bench_cpu_count):
//  - The interpreter is a local object whose helpers are all inlined, so
//    its registers, flags, budget and pc live in host registers.
//  - N and Z are kept as the last result, C on its own; the status byte is
//    put together only when it is read (pushes, interrupts, the record).
//  - One test before each instruction: a byte per address (fetchAddresses)
//    says the opcode and its operand bytes are plain memory and nothing
//    watches there. The trap address's page and, while tracing or while
//    a debugger is attached, every page are left out of it, so they lead
//    to the slow way, where alone the monitor and the debugger are asked;
//    the instruction limit rides on the budget test, the jump-to-itself
//    stop on the jumps.
//  - Operand bytes of the fast way come straight from the image; each
//    opcode's entry charges a constant cycle count.
//  - Dispatch is a switch: GCC and Clang inline no function with a computed
//    goto, and the loop must be inlined into its caller for its state to
//    stay in host registers, so a table of label addresses would cost more
//    in memory traffic than it saves in jumps. The same switch compiles for
//    WebAssembly.
// The instruction set itself is in cpu6502_ops.inc, included once for the
// fast way and once for the slow way.
#include "core/cpu6502.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
constexpr uint64_t kMinimumCycles = 2;       // the fewest cycles an opcode takes
constexpr uint8_t kSpinDirty = 0;            // a wait loop's pass touched something
constexpr uint8_t kSpinHead = 1;             // a clean arrival at the loop head noted
constexpr uint8_t kSpinState = 2;            // and the state of the next one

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
    uint8_t* image;   // the image, for the pages that are the image itself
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
        image = machineMemory.image;
    }
};

// Flat RAM: no devices, no reports, no monitor.
struct FlatBus {
    uint8_t* image;
    static bool readsImage(uint16_t) { return true; }
    static bool writesImage(uint16_t) { return true; }
    const uint8_t* readPage(uint16_t address) const { return image + (address & ~kBusPageOffsetMask); }
    uint8_t deviceRead(uint16_t address) const { return image[address]; }
    void deviceWrite(uint16_t address, uint8_t value) const { image[address] = value; }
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

// The part of `cyclesLeft` to hold back so that a run with `limit -
// executed` instructions left stops for its limit check in time (see
// holdBudget). Out of line: the run loop keeps no count of its own.
[[gnu::noinline]] int32_t budgetToHold(uint64_t limit, uint64_t executed, int32_t cyclesLeft)
{
    if (executed >= limit || cyclesLeft <= 0) return 0;
    const uint64_t left = limit - executed;
    if (left >= static_cast<uint64_t>(cyclesLeft) / kMinimumCycles) return 0;
    return cyclesLeft - static_cast<int32_t>(left * kMinimumCycles);
}

// Non-zero for a page whose instructions the run loop may take straight
// from the image, opcode and operand bytes alike: the page and the next are
// plain memory for reads, the page is not the trap address's, nothing is
// traced and no debugger is attached (it sees every instruction). The last
// page is never one: its operands would wrap to page zero. Rebuilt whenever
// the monitor, a test's hook or the debugger has had its say.
uint8_t fetchPages[kBusPageCount];
// The same for every address, so the test before each instruction is one
// load at pc itself. Kept in step with fetchPages page by page.
uint8_t fetchAddresses[kAddressSpaceSize];

template <class Bus>
[[gnu::noinline]] void fetchPagesFor(uint16_t trapAddress, uint8_t traceOn)
{
    uint8_t pages[kBusPageCount];
    const bool direct = !traceOn && !Bus::debugging();
    for (int page = 0; page < kBusPageCount - 1; ++page)
        pages[page] = direct && Bus::readsImage(static_cast<uint16_t>(page << kBusPageShift)) &&
                      Bus::readsImage(static_cast<uint16_t>((page + 1) << kBusPageShift));
    pages[kBusPageCount - 1] = 0;
    pages[trapAddress >> kBusPageShift] = 0;
    for (int page = 0; page < kBusPageCount; ++page) {
        if (pages[page] == fetchPages[page]) continue;
        fetchPages[page] = pages[page];
        std::memset(fetchAddresses + (page << kBusPageShift), pages[page], std::size_t{1} << kBusPageShift);
    }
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
    // C on its own, 0 or 1, as the additions, shifts and compares make and
    // use it; regP's C bit means nothing during the run either.
    uint8_t regC = 0;
    // pc in a host word, always below 0x10000: the fast way's operand
    // fetches never wrap (fetchPages leaves out the last page), so only the
    // slow way and the jumps keep it to 16 bits.
    std::size_t regPc = 0;
    int32_t cyclesLeft = 0;
    uint16_t trapAddress = 0;
    uint8_t traceOn = 0;
    // The clock is not counted per instruction: an opcode takes from the
    // budget exactly what it adds to the clock, so clock + cyclesLeft only
    // moves when a taken branch or an interrupt charges the budget and steps
    // the clock back. The clock is that sum less the budget.
    uint64_t clockPlusBudget = 0;
    // A wait loop. The program is at spinHead, come back by a jump. Since
    // then nothing was written, no device was touched and nothing stopped
    // the run when spinStage is not kSpinDirty; at kSpinState it arrived
    // there in the state spinState.
    uint16_t spinHead = 0;
    uint64_t spinState = 0;
    int32_t spinCyclesLeft = 0;
    uint64_t spinClockPlusBudget = 0;
    uint8_t spinStage = kSpinDirty;

    // Under an instruction limit: the budget the run may not use before it
    // next checks the limit (holdBudget). It is out of both cyclesLeft and
    // clockPlusBudget, so the clock reads the same.
    int32_t held = 0;
    uint64_t executed = 0;
    uint64_t limit = 0;

    CPU_INLINE void publish() {
        publishRegisters(record, regA, status(), regX, regY, regS, static_cast<uint16_t>(regPc), cyclesLeft + held, trapAddress, traceOn,
                         clockPlusBudget - static_cast<uint64_t>(static_cast<int64_t>(cyclesLeft)));
    }
    // Every documented opcode takes at least two cycles, so a budget of
    // twice the instructions left runs out before the limit can be passed:
    // the limit needs no test of its own per instruction. The rest of the
    // budget is held back until this part is used up.
    CPU_INLINE void holdBudget() {
        if constexpr (kLimited) {
            held = budgetToHold(limit, executed, cyclesLeft);
            cyclesLeft -= held;
            clockPlusBudget -= static_cast<uint64_t>(held);
        }
    }
    CPU_INLINE void releaseBudget() {
        cyclesLeft += held;
        clockPlusBudget += static_cast<uint64_t>(held);
        held = 0;
    }
    // An opcode's cycles, taken from the budget at its fetch.
    CPU_INLINE void charge(uint8_t opcode, std::size_t opcodePc) {
        const int cycles = kCycleTable[opcode];
        cyclesLeft -= cycles;  // and the clock goes forward as much
        if constexpr (kStrict) {
            // Charged at fetch as the budget is: every port access of a load
            // or store falls on its instruction's last cycle.
            strictCheck.clock += static_cast<uint64_t>(cycles);
            strictCheck.opcode = opcode;
            strictCheck.instructionPc = static_cast<uint16_t>(opcodePc);
        }
    }
    // The one way out for every undocumented opcode: the byte is read again
    // for the message, which names pc after the fetch.
    [[noreturn]] CPU_INLINE void undocumented() {
        illegalOpcode(read(static_cast<uint16_t>(regPc - 1)), regPc);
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
        held = 0;
        holdBudget();
    }
    CPU_INLINE void fetchPagesBuild() { fetchPagesFor<Bus>(trapAddress, traceOn); }

    // Plain memory first: the image indexed by the address itself, so the
    // value waits on nothing but the address; then folded pages; then the
    // devices.
    CPU_INLINE uint8_t read(uint16_t address) {
        if (bus.readsImage(address)) [[likely]]
            return bus.image[address];
        if (const uint8_t* page = bus.readPage(address)) return page[address & kBusPageOffsetMask];
        spinBreak();
        publish();
        return bus.deviceRead(address);
    }
    CPU_INLINE void write(uint16_t address, uint8_t value) {
        spinBreak();
        if (bus.writesImage(address)) [[likely]] {
            bus.image[address] = value;
            return;
        }
        publish();
        bus.deviceWrite(address, value);
    }
    // pc is advanced before the access, so a report made by the access
    // already shows the program counter past the byte. kDirect: the
    // instruction began in a page whose bytes and the next page's are plain
    // memory (fetchPages), so its operand bytes are the image's.
    template <bool kDirect>
    CPU_INLINE uint8_t fetch() {
        const std::size_t at = regPc;
        if constexpr (kDirect) {
            regPc = at + 1;
            return bus.image[at];
        }
        regPc = static_cast<uint16_t>(at + 1);
        return read(static_cast<uint16_t>(at));
    }
    // Both bytes from plain memory in one page: one test and one load.
    template <bool kDirect>
    CPU_INLINE uint16_t fetchWord() {
        const std::size_t at = regPc;
        if (kDirect || (bus.readsImage(static_cast<uint16_t>(at)) && (at & kBusPageOffsetMask) != kBusPageOffsetMask)) [[likely]] {
            regPc = kDirect ? at + 2 : static_cast<uint16_t>(at + 2);
            return loadWord(bus.image + at);
        }
        const uint8_t low = fetch<false>();
        return static_cast<uint16_t>(low | (fetch<false>() << 8));
    }
    static CPU_INLINE uint16_t loadWord(const uint8_t* at) {
        if constexpr (std::endian::native == std::endian::little) {
            uint16_t word;
            std::memcpy(&word, at, sizeof word);
            return word;
        }
        return static_cast<uint16_t>(at[0] | (at[1] << 8));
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
        return static_cast<uint8_t>((regP & ~(kCpuFlagN | kCpuFlagZ | kCpuFlagC)) | (negative() ? kCpuFlagN : 0) |
                                    (zero() ? kCpuFlagZ : 0) | regC);
    }
    CPU_INLINE void setStatus(uint8_t p) {
        regP = p;
        regC = p & kCpuFlagC;
        regNZ = static_cast<uint16_t>(((p & kCpuFlagN) << 1) | (~p & kCpuFlagZ));
    }
    CPU_INLINE bool negative() const { return regNZ & kNegativeBits; }
    CPU_INLINE bool zero() const { return (regNZ & kZeroBits) == 0; }

    // Effective addresses.
    template <bool kDirect> CPU_INLINE uint16_t zp() { return fetch<kDirect>(); }
    template <bool kDirect> CPU_INLINE uint16_t zpX() { return static_cast<uint8_t>(fetch<kDirect>() + regX); }
    template <bool kDirect> CPU_INLINE uint16_t zpY() { return static_cast<uint8_t>(fetch<kDirect>() + regY); }
    template <bool kDirect> CPU_INLINE uint16_t abs() { return fetchWord<kDirect>(); }
    CPU_INLINE uint16_t indexed(uint16_t base, uint8_t index) {
        const uint16_t address = static_cast<uint16_t>(base + index);
        if constexpr (kStrict) strictIndexed(base, address);
        return address;
    }
    template <bool kDirect> CPU_INLINE uint16_t absX() { return indexed(fetchWord<kDirect>(), regX); }
    template <bool kDirect> CPU_INLINE uint16_t absY() { return indexed(fetchWord<kDirect>(), regY); }
    CPU_INLINE uint16_t zpPointer(uint8_t at) {
        const uint8_t low = read(at);
        return static_cast<uint16_t>(low | (read(static_cast<uint8_t>(at + 1)) << 8));
    }
    template <bool kDirect> CPU_INLINE uint16_t indX() { return zpPointer(static_cast<uint8_t>(fetch<kDirect>() + regX)); }
    template <bool kDirect> CPU_INLINE uint16_t indY() { return indexed(zpPointer(fetch<kDirect>()), regY); }

    // Operations.
    CPU_INLINE void adc(uint8_t m) {
        const unsigned carry = regC;
        if (regP & kCpuFlagD) {
            unsigned low = (regA & 0x0F) + (m & 0x0F) + carry;
            if (low > 9) low += 6;
            unsigned high = (regA >> 4) + (m >> 4) + (low > 15 ? 1 : 0);
            if (high > 9) high += 6;
            regA = static_cast<uint8_t>((low & 0x0F) | ((high & 0x0F) << 4));
            regC = high > 15;
            return;
        }
        const unsigned sum = regA + m + carry;
        uint8_t p = regP & ~kCpuFlagV;
        if (~(regA ^ m) & (regA ^ sum) & 0x80) p |= kCpuFlagV;
        regP = p;
        regC = static_cast<uint8_t>(sum >> 8);
        regA = static_cast<uint8_t>(sum);
        setNZ(regA);
    }
    CPU_INLINE void sbc(uint8_t m) {
        if (regP & kCpuFlagD) {
            const int borrowIn = 1 - regC;
            int low = (regA & 0x0F) - (m & 0x0F) - borrowIn;
            if (low & 0x10) low -= 6;
            const int borrow = (low & 0x10) ? 1 : 0;
            int high = (regA >> 4) - (m >> 4) - borrow;
            if (high & 0x10) high -= 6;
            regA = static_cast<uint8_t>((low & 0x0F) | ((high & 0x0F) << 4));
            regC = static_cast<uint8_t>(high) <= 15;
            return;
        }
        // A - M - borrow is A + ~M + C in binary mode.
        const uint8_t n = static_cast<uint8_t>(~m);
        const unsigned sum = regA + n + regC;
        uint8_t p = regP & ~kCpuFlagV;
        if (~(regA ^ n) & (regA ^ sum) & 0x80) p |= kCpuFlagV;
        regP = p;
        regC = static_cast<uint8_t>(sum >> 8);
        regA = static_cast<uint8_t>(sum);
        setNZ(regA);
    }
    CPU_INLINE void compare(uint8_t reg, uint8_t m) {
        regC = reg >= m;
        setNZ(static_cast<uint8_t>(reg - m));
    }
    CPU_INLINE void bit(uint8_t m) {
        regP = static_cast<uint8_t>((regP & ~kCpuFlagV) | (m & kCpuFlagV));
        regNZ = static_cast<uint16_t>(((m & kCpuFlagN) << 1) | (regA & m));
    }
    CPU_INLINE uint8_t asl(uint8_t m) {
        regC = static_cast<uint8_t>(m >> 7);
        const uint8_t r = static_cast<uint8_t>(m << 1);
        setNZ(r);
        return r;
    }
    CPU_INLINE uint8_t lsr(uint8_t m) {
        regC = m & kCpuFlagC;
        const uint8_t r = static_cast<uint8_t>(m >> 1);
        setNZ(r);
        return r;
    }
    CPU_INLINE uint8_t rol(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>((m << 1) | regC);
        regC = static_cast<uint8_t>(m >> 7);
        setNZ(r);
        return r;
    }
    CPU_INLINE uint8_t ror(uint8_t m) {
        const uint8_t r = static_cast<uint8_t>((m >> 1) | (regC << 7));
        regC = m & kCpuFlagC;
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
    template <bool kDirect>
    CPU_INLINE void branch(bool taken) {
        const int8_t offset = static_cast<int8_t>(kDirect ? bus.image[regPc] : read(static_cast<uint16_t>(regPc)));
        regPc = static_cast<uint16_t>(regPc + 1);
        if (taken) {
            const std::size_t from = regPc;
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
    //
    // A loop that writes arrives dirty every time, and then only its head is
    // noted: the state is taken at the second clean arrival and compared at
    // the third, so a busy loop pays for no more than a few stores.
    CPU_INLINE void spinArrive(uint16_t head) {
        if constexpr (kSkipSpins) {
            if (spinStage == kSpinDirty || head != spinHead) [[likely]] {
                spinHead = head;
                spinStage = kSpinHead;
                return;
            }
            const uint64_t state = regA | (uint64_t(regX) << 8) | (uint64_t(regY) << 16) | (uint64_t(regS) << 24) |
                                   (uint64_t(regP) << 32) | (uint64_t(regNZ) << 40) | (uint64_t(regC) << 56);
            if (spinStage == kSpinState && state == spinState) {
                const int32_t passCycles = spinCyclesLeft - cyclesLeft;
                if (passCycles > 0 && cyclesLeft > passCycles) {
                    const int32_t passes = (cyclesLeft - 1) / passCycles;
                    cyclesLeft -= passes * passCycles;
                    clockPlusBudget -= uint64_t(passes) * (spinClockPlusBudget - clockPlusBudget);
                }
            }
            spinState = state;
            spinCyclesLeft = cyclesLeft;
            spinClockPlusBudget = clockPlusBudget;
            spinStage = kSpinState;
        }
    }
    // Anything that may change what the next pass of a loop does.
    CPU_INLINE void spinBreak() {
        if constexpr (kSkipSpins) spinStage = kSpinDirty;
    }
    // Read-modify-write: one read, one write of the result.
    template <uint8_t (Interpreter::*kOperation)(uint8_t)>
    CPU_INLINE void modify(uint16_t address) { write(address, (this->*kOperation)(read(address))); }

};

// The run. Instructions come two ways. The fast way: the opcode's address
// is marked in fetchAddresses, and its operand bytes are taken straight
// from the image. Everything else (the monitor's trap and trace, every
// instruction while a debugger is attached, code in folded or device pages
// or in the last page) takes the slow way: one instruction fetched through
// the bus, then the fast way again. The
// instruction limit rides on the budget test (holdBudget), the
// jump-to-itself stop on the jumps, so the fast way tests only the
// opcode's address and the budget.
template <class Bus, bool kLimited, bool kStopOnSelfLoop, bool kHookRemaps, bool kStrict, bool kSkipSpins>
[[gnu::always_inline]] inline uint64_t
Interpreter<Bus, kLimited, kStopOnSelfLoop, kHookRemaps, kStrict, kSkipSpins>::run(uint64_t limit, CpuLineHook lineHook)
{
    static_assert(!(kLimited && kSkipSpins), "a wait loop passed over would run past the instruction limit");
    executed = 0;
    this->limit = limit;
    std::size_t opcodePc;
    std::size_t opcode;
    takeBack();
    fetchPagesBuild();
    if (kLimited && limit == 0) goto stop;

// The fast way's fetch: one test at the opcode's address, the opcode from
// the image. Each opcode's entry charges its cycles.
#define CPU_FAST_FETCH()                                                   \
    opcodePc = regPc;                                                      \
    if (!fetchAddresses[opcodePc]) [[unlikely]] goto slow;                 \
    regPc = opcodePc + 1;                                                  \
    opcode = bus.image[opcodePc]

#define CPU_OP(code) case 0x##code: charge(0x##code, opcodePc);
#define CPU_UNDOCUMENTED(code) case 0x##code:
#define CPU_END goto fastDone;
#define CPU_END_JUMP                                                       \
    {                                                                      \
        if constexpr (kStopOnSelfLoop) {                                   \
            if (regPc == opcodePc) {                                       \
                if constexpr (kLimited) ++executed;                        \
                goto stop;                                                 \
            }                                                              \
        }                                                                  \
        CPU_END                                                            \
    }

next:
    CPU_FAST_FETCH();
    {
        static constexpr bool kDirect = true;
        switch (opcode) {
#include "core/cpu6502_ops.inc"
        }
    fastDone:
        if constexpr (kLimited) ++executed;
        if (cyclesLeft > 0) [[likely]] goto next;
        goto lineEnd;
    }
#undef CPU_OP
#undef CPU_UNDOCUMENTED
#undef CPU_END

slow:
    spinBreak();  // the monitor may watch, or a device answer
    // The monitor wants the trap address, and every instruction while
    // tracing.
    if (traceOn || regPc == trapAddress) {
        if (regPc == trapAddress) traceOn = 1;
        publish();
        const bool goOn = Bus::monitor(record);
        bus.remapped();
        takeBack();
        fetchPagesBuild();
        if (!goOn) goto stop;
    }
    if (Bus::debugging()) [[unlikely]] {
        // The debugger sees every instruction; it is asked about marked
        // addresses, while stepping and at a counted stop.
        if (debugHook.askEvery || (debugHook.pcMarks[regPc >> 3] & (1u << (regPc & 7))) ||
            debugHook.instructions == debugHook.stopAtCount) {
            publish();
            const DebugAnswer answer = debugHookInstruction();
            if (answer == DebugAnswerStop) {
                takeBack();   // the debugger may have put another state in
                goto stop;
            }
            if (answer == DebugAnswerChanged) {
                bus.remapped();
                takeBack();
                fetchPagesBuild();
            }
        }
        debugHook.instructionPc = static_cast<uint16_t>(regPc);
        ++debugHook.instructions;
    }
    opcodePc = regPc;
    opcode = fetch<false>();
    if (Bus::debugging() && kCycleTable[opcode] == 0) [[unlikely]] {
        // An undocumented opcode: the debugger may stop before it (pc back
        // on it) or go on from what a person changed; otherwise it ends the
        // process in the dispatch below, as without one.
        regPc = opcodePc;
        publish();
        const DebugAnswer answer = debugHookIllegalOpcode(static_cast<uint8_t>(opcode), static_cast<uint16_t>(opcodePc));
        if (answer == DebugAnswerStop) {
            takeBack();
            goto stop;
        }
        if (answer == DebugAnswerChanged) {
            bus.remapped();
            takeBack();
            fetchPagesBuild();
            debugHook.instructionPc = static_cast<uint16_t>(regPc);
            ++debugHook.instructions;
            opcodePc = regPc;
        }
        regPc = opcodePc;
        opcode = fetch<false>();
    }
    {
        static constexpr bool kDirect = false;
#define CPU_OP(code) case 0x##code: charge(0x##code, opcodePc);
#define CPU_UNDOCUMENTED(code) case 0x##code:
#define CPU_END goto slowDone;
        switch (opcode) {
#include "core/cpu6502_ops.inc"
        }
#undef CPU_OP
#undef CPU_UNDOCUMENTED
#undef CPU_END
#undef CPU_END_JUMP
#undef CPU_FAST_FETCH
    }
slowDone:
    if constexpr (kLimited) ++executed;
    if (cyclesLeft > 0) [[likely]] goto next;

lineEnd:
    // The budget is used up. When it is only the part let out for the
    // instruction limit, the rest comes back and the run goes on, or stops
    // at the limit.
    if constexpr (kLimited) {
        if (held != 0) {
            releaseBudget();
            if (cyclesLeft > 0) {
                if (executed >= limit) goto stop;
                holdBudget();
                goto next;
            }
        }
    }
    if (!lineHook) {
        // No hook: nothing but the processor runs between two lines, so the
        // next line's budget is all there is to do. The overrun carries over.
        cyclesLeft += record.cyclesPerLine;
        clockPlusBudget += static_cast<uint64_t>(static_cast<int64_t>(record.cyclesPerLine));
        spinBreak();
        holdBudget();
    } else {
        // Scanline budget used up: the hook's turn. The overrun carries over.
        publish();
        const HookResult answer = lineHook ? lineHook() : HookNone;
        record.cyclesLeft += record.cyclesPerLine;
        if (answer == HookIrq || answer == HookNmi) cpuInterrupt(record, answer);
        if constexpr (kHookRemaps) bus.remapped();
        takeBack();
        if constexpr (kHookRemaps) fetchPagesBuild();
        spinBreak();
        if (answer == HookQuit) goto stop;
    }
    if (kLimited && executed >= limit) goto stop;
    goto next;

stop:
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
    FlatBus bus{memory};
    return runLoop<FlatBus, true, true, false>(c, bus, maxInstructions, nullptr);
}

int cpuOpcodeCycles(uint8_t opcode)
{
    return kCycleTable[opcode];
}
