// The table of the machine's state and the carriers it drives.
//
// Loading never trusts its bytes (a snapshot file or a save state from
// outside): the table is read once into scratch copies of the records, with
// the plain blocks skipped, and every value that the processor loop, the
// line renderers, the sound synthesis or a device uses to index memory or
// tables, or to count, is checked against what the running machine can
// produce. Only bytes that pass are read a second time, into the live
// records, all at once. The rewind reads its own bytes straight back.
#include "snapshot/state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <type_traits>

#include "core/frame.h"
#include "snapshot/snapshot.h"
#include "snapshot/stateio.h"
#include "video/render.h"

namespace {

constexpr size_t kWordBytes = sizeof(uint64_t);
constexpr int kDefaultSampleRate = 44100;        // synthesis rate when none was set up

// --- Values the checks accept ------------------------------------------------
constexpr int32_t kMinCyclesLeft = -kCyclesPerLine;  // an overrun never costs a line
constexpr uint32_t kVdpMaxAddress = kVramAddressMask;
constexpr uint16_t kPsgMaxPeriod = 0x3FF;            // 10-bit tone periods
constexpr double kPsgMaxCounter = kPsgMaxPeriod + 1; // counters stay below a period
constexpr uint8_t kPsgMaxNoiseWidth = 16;            // bits a stored shift register may have
constexpr float kPsgMaxStepTail = 1 << 20;           // far above any band-limiting a render leaves
constexpr uint8_t kPsgMaxAttenuation = 15;
constexpr uint8_t kPsgVolumeLatch = 0x10;
constexpr uint8_t kPsgNoiseControlMask = 0x07;
constexpr int32_t kSampleRateHigh = 44100;           // the two device rates
constexpr int32_t kSampleRateLow = 22050;
constexpr double kPsgTickDivider = 16.0;             // counters run at clock / 16
constexpr double kTicksTolerance = 1e-9;             // relative
constexpr uint32_t kDeckMaxWriteBits = 7;            // a full byte is appended at once
constexpr long kNoTape = -1;                         // deckTapePosition with no image open

// 0x0000-0x03FF on the console, 0x0000-0xBFFF on the CSL and Salora maps.
size_t memoryBytes()
{
    return machineModel() == ModelCreatiVision ? kSnapshotConsoleMemoryBytes : kSnapshotExtendedMemoryBytes;
}

// --- Where the records are ------------------------------------------------------
// The live records, or scratch copies while a load is checked. The scalars
// are copied in and out around the table (the clock is an atomic, the tape
// position the deck's file offset).
struct StateParts {
    Cpu6502* cpu;
    Vdp* vdp;
    Psg* psg;              // the synthesis
    Psg* psgProgrammed;    // the registers as programmed
    KeyMatrix* keys;
    Pia* pia;
    CassetteDeck* deck;
    PrinterPort* printer;
    FloppyDrive* floppy;
    uint8_t* memory;       // null: skipped when read
    uint8_t* vram;
    uint64_t clock = 0;
    int64_t tapePosition = kNoTape;
    int32_t pendingInterrupt = 0;
    HookResult frameInterrupt = HookNone;
};

// --- The records -----------------------------------------------------------------------
struct ProcessorRecord {
    template <class S> static void fields(S& s, StateParts& m) { cpuFields(s, *m.cpu); }
    static void reset()
    {
        Cpu6502 fresh{};
        fresh.cyclesPerLine = kCyclesPerLine;
        fresh.trapAddress = cpu.trapAddress;
        fresh.traceOn = cpu.traceOn;
        cpu = fresh;
    }
};

struct ClockRecord {
    template <class S> static void fields(S& s, StateParts& m) { s(m.clock); }
    static void reset() { cycleClock.store(0); }
};

// The model's RAM, as much of the address space as a snapshot stores. The
// loaders fill the rest of the image (BIOS, cartridge), so a reset leaves it.
struct MemoryRecord {
    template <class S> static void fields(S& s, StateParts& m) { s.bytes(m.memory, memoryBytes()); }
    static void reset() {}
    static StateBlock live() { return {machineMemory.image, memoryBytes()}; }
};

struct VdpRecord {
    template <class S> static void fields(S& s, StateParts& m) { vdpFields(s, *m.vdp); }
    static void reset()
    {
        vdpReset(vdp, nullptr, 0, 0);
        vdpInitPalette(vdp);
    }
};

struct VramRecord {
    template <class S> static void fields(S& s, StateParts& m) { s.bytes(m.vram, kVramSize); }
    static void reset() {}  // cleared with the video processor
    static StateBlock live() { return {vdp.vram, static_cast<size_t>(kVramSize)}; }
};

struct SynthesisRecord {
    template <class S> static void fields(S& s, StateParts& m) { psgFields(s, *m.psg); }
    static void reset()
    {
        const int rate = psg.sampleRate == kSampleRateLow ? kSampleRateLow : kDefaultSampleRate;
        psgInit(kPsgClockHz, rate);
        std::lock_guard<std::mutex> guard(psgQueue.lock);
        psgQueue.count = 0;
        psgQueue.busy = 0;
        psgQueue.lastRenderStamp = 0;
    }
};

struct KeyRecord {
    template <class S> static void fields(S& s, StateParts& m) { keyFields(s, *m.keys); }
    static void reset() { keyMatrixRelease(); }
};

struct ProgrammedRecord {
    template <class S> static void fields(S& s, StateParts& m) { psgFields(s, *m.psgProgrammed); }
    static void reset() {}  // psgInit sets it with the synthesis
};

struct PiaRecord {
    template <class S> static void fields(S& s, StateParts& m) { piaFields(s, *m.pia); }
    static void reset() { pia = Pia{}; }
};

struct DeckRecord {
    template <class S> static void fields(S& s, StateParts& m)
    {
        deckFields(s, *m.deck);
        s(m.tapePosition);
    }
    static void reset()
    {
        if (cassetteDeck.deckFile != nullptr) std::fclose(cassetteDeck.deckFile);
        cassetteDeck = CassetteDeck{};
    }
};

struct PrinterRecord {
    template <class S> static void fields(S& s, StateParts& m) { printerFields(s, *m.printer); }
    static void reset()
    {
        printerClose();
        printerPort = PrinterPort{};
    }
};

struct FloppyRecord {
    template <class S> static void fields(S& s, StateParts& m) { floppyFields(s, *m.floppy); }
    static void reset()
    {
        FloppyDrive& f = floppyDrive;
        f.halfTrack = 0;
        f.lastPhase = 0;
        f.bytePosition = 0;
        f.motorOn = false;
        f.writeMode = false;
        f.pendingByte = 0;
        f.pendingValid = false;
    }
};

// The video processor's pending interrupt request and the interrupt the
// last frame end gives the processor.
struct InterruptRecord {
    template <class S> static void fields(S& s, StateParts& m)
    {
        s(m.pendingInterrupt);
        s(m.frameInterrupt);
    }
    static void reset()
    {
        pendingVdpInterrupt = 0;
        machineFrameClear();
    }
};

// --- The table ----------------------------------------------------------------------
struct StateEntry {
    const char* name;
    uint8_t carriers;
    void (*write)(StateWriter&, StateParts&);
    void (*read)(StateReader&, StateParts&);
    void (*size)(StateSizer&, StateParts&);
    void (*reset)();
    StateBlock (*block)();  // plain bytes the history compares in place, or null
};

template <class R>
constexpr StateEntry entry(const char* name, uint8_t carriers)
{
    StateBlock (*block)() = nullptr;
    if constexpr (requires { R::live(); }) block = &R::live;
    return {name, carriers, &R::template fields<StateWriter>, &R::template fields<StateReader>,
            &R::template fields<StateSizer>, &R::reset, block};
}

// Every record of the machine, in stream order. The first seven are the
// blocks of a snapshot file.
constexpr StateEntry kStateTable[] = {
    entry<ProcessorRecord>("processor", kCarriedEverywhere),
    entry<ClockRecord>("cycle clock", kCarriedEverywhere),
    entry<MemoryRecord>("memory", kCarriedEverywhere),
    entry<VdpRecord>("video processor", kCarriedEverywhere),
    entry<VramRecord>("video RAM", kCarriedEverywhere),
    entry<SynthesisRecord>("sound synthesis", kInFiles | kInSaveStates),
    entry<KeyRecord>("key matrix", kCarriedEverywhere),
    entry<ProgrammedRecord>("sound registers", kNotInFiles),
    entry<PiaRecord>("adapter", kNotInFiles),
    entry<DeckRecord>("cassette deck", kNotInFiles),
    entry<PrinterRecord>("printer port", kNotInFiles),
    entry<FloppyRecord>("disk drive", kNotInFiles),
    entry<InterruptRecord>("interrupts", kNotInFiles),
};

constexpr int historyBlockCount()
{
    int n = 0;
    for (const StateEntry& e : kStateTable)
        if (e.block != nullptr && (e.carriers & kInHistory) != 0) ++n;
    return n;
}
static_assert(historyBlockCount() == kStateHistoryBlocks);

// Runs the table for one carrier; `blocks` false leaves out the plain blocks.
template <class S>
void runTable(S& s, StateParts& m, uint8_t view, bool blocks)
{
    for (const StateEntry& e : kStateTable) {
        if ((e.carriers & view) == 0 || (e.block != nullptr && !blocks)) continue;
        if constexpr (std::is_same_v<S, StateWriter>) e.write(s, m);
        else if constexpr (std::is_same_v<S, StateReader>) e.read(s, m);
        else e.size(s, m);
    }
}

// The live records, their values not taken yet.
StateParts liveRecords()
{
    return {&cpu, &vdp, &psg, &psgProgrammed, &keyMatrix, &pia, &cassetteDeck, &printerPort,
            &floppyDrive, machineMemory.image, vdp.vram};
}

StateSizer measureTable(uint8_t view, bool blocks)
{
    StateParts records = liveRecords();
    StateSizer sizer(view);
    runTable(sizer, records, view, blocks);
    return sizer;
}

size_t tableBytes(uint8_t view, bool blocks) { return measureTable(view, blocks).bytesCounted; }

bool machineCreated() { return machineMemory.image != nullptr && vdp.vram != nullptr; }

StateParts liveParts(HookResult frameInterrupt)
{
    StateParts m = liveRecords();
    m.clock = cycleClock.load();
    m.tapePosition = deckTapePosition();
    m.pendingInterrupt = pendingVdpInterrupt;
    m.frameInterrupt = frameInterrupt;
    return m;
}

// --- Checks ----------------------------------------------------------------------------
// The run loop adds cyclesPerLine at every scanline end and runs while
// cyclesLeft is above zero: anything but the machine's budget would stretch
// or stall every scanline.
bool cpuValid(const Cpu6502& c)
{
    return c.cyclesPerLine == kCyclesPerLine && c.cyclesLeft >= kMinCyclesLeft &&
           c.cyclesLeft <= kCyclesPerLine;
}

// The table offsets and masks the registers give in the record's screen
// mode. The chip computes them only when a register is written, so in any
// state it can reach they equal this; values that differ were not written
// by a running machine, and their offsets could send the renderers past the
// end of video RAM.
bool vdpTablesMatchRegisters(const Vdp& v)
{
    Vdp derived = v;
    vdpUpdateTables(derived);
    return v.nameTable == derived.nameTable && v.colourTable == derived.colourTable &&
           v.patternTable == derived.patternTable &&
           v.spriteAttributeTable == derived.spriteAttributeTable &&
           v.spritePatternTable == derived.spritePatternTable && v.nameMask == derived.nameMask &&
           v.colourMask == derived.colourMask && v.patternMask == derived.patternMask &&
           v.spriteAttributeMask == derived.spriteAttributeMask;
}

// `live` is the running record: the frame geometry must be the one of the
// frame buffer the renderers will keep writing.
bool vdpValid(const Vdp& v, const Vdp& live)
{
    if (v.screenMode >= kScreenModeCount) return false;
    if (v.drawPercent != kDefaultDrawPercent || v.spriteLimit != kDefaultSpriteLimit) return false;
    if (v.linesPerFrame != kLinesPerFrame || v.line < 0 || v.line >= v.linesPerFrame) return false;
    if (v.address < 0 || static_cast<uint32_t>(v.address) > kVdpMaxAddress) return false;
    if (v.frameWidth != live.frameWidth || v.frameHeight != live.frameHeight) return false;
    return vdpTablesMatchRegisters(v);
}

bool isBit(uint8_t v) { return v <= 1; }

// A down-counter of the synthesis: it is refilled by at most one period
// whenever it drops below zero, so it always lies in [0, 1024). A huge or
// negative value would make the refill loop spin for ever.
bool counterValid(double c) { return c >= 0.0 && c < kPsgMaxCounter; }

bool psgValid(const Psg& p)
{
    if (p.clock != kPsgClockHz) return false;
    if (p.sampleRate != kSampleRateHigh && p.sampleRate != kSampleRateLow) return false;
    const double ticks = p.clock / (p.sampleRate * kPsgTickDivider);
    if (!(std::fabs(p.ticksPerSample - ticks) <= ticks * kTicksTolerance)) return false;
    if (p.noiseWidth < 1 || p.noiseWidth > kPsgMaxNoiseWidth) return false;
    if (p.latchedChannel >= kPsgChannels) return false;
    if (p.latchedIsVolume != 0 && p.latchedIsVolume != kPsgVolumeLatch) return false;
    for (uint8_t a : p.attenuation)
        if (a > kPsgMaxAttenuation) return false;
    for (uint16_t period : p.tonePeriod)
        if (period > kPsgMaxPeriod) return false;
    if (p.noiseControl > kPsgNoiseControlMask) return false;
    for (int i = 0; i < kPsgToneChannels; ++i)
        if (!counterValid(p.toneCounter[i]) || !isBit(p.toneOutput[i])) return false;
    for (float v : p.stepTail)
        if (!(std::fabs(v) <= kPsgMaxStepTail)) return false;
    return counterValid(p.noiseCounter) && isBit(p.noiseToggle) && isBit(p.noiseOutput);
}

// The tape goes back to `position` in the image named by the settings: no
// further than the image's end (a recording cut back never grows it).
bool deckValid(const CassetteDeck& d, int64_t position)
{
    if (d.deckMode != DeckIdle && d.deckMode != DeckReading && d.deckMode != DeckWriting) return false;
    if (d.writeCount > kDeckMaxWriteBits) return false;
    if (position == kNoTape) return true;
    struct stat image{};
    const int64_t length = stat(settings.cassettePath.c_str(), &image) == 0 ? image.st_size : 0;
    return position >= 0 && position <= length;
}

// The head indexes the disk image by track and byte.
bool floppyValid(const FloppyDrive& f)
{
    return f.halfTrack >= 0 && f.halfTrack < kFloppyHalfTracks && f.lastPhase >= 0 &&
           f.lastPhase < kFloppyPhases && f.bytePosition >= 0 && f.bytePosition <= kFloppyTrackBytes;
}

bool interruptsValid(const StateParts& m)
{
    return (m.pendingInterrupt == 0 || m.pendingInterrupt == 1) &&
           (m.frameInterrupt == HookNone || m.frameInterrupt == HookIrq || m.frameInterrupt == HookNmi);
}

// --- Loading ---------------------------------------------------------------------------
// Scratch copies of the records for the checking pass. The disk drive's
// record holds the whole disk: only its drive fields are read into it.
struct Scratch {
    Cpu6502 cpu;
    Vdp vdp;
    Psg psg;
    Psg psgProgrammed;
    KeyMatrix keys;
    Pia pia;
    CassetteDeck deck;
    PrinterPort printer;
};
FloppyDrive scratchFloppy;

// The checking pass: true when `in` (exactly `length` bytes of the table for
// `view`) holds a state the running machine can take.
bool checkState(const uint8_t* in, size_t length, uint8_t view)
{
    Scratch s{cpu, vdp, psg, psgProgrammed, keyMatrix, pia, cassetteDeck, printerPort};
    StateParts m{&s.cpu, &s.vdp, &s.psg, &s.psgProgrammed, &s.keys, &s.pia, &s.deck, &s.printer,
                 &scratchFloppy, nullptr, nullptr};
    StateReader reader(in, in + length, view);
    runTable(reader, m, view, true);
    if (!reader.good() || reader.at != in + length) return false;
    if (!cpuValid(s.cpu) || !vdpValid(s.vdp, vdp)) return false;
    if ((view & (kInFiles | kInSaveStates)) && !psgValid(s.psg)) return false;
    if (view & kNotInFiles) {
        if (!psgValid(s.psgProgrammed) || !deckValid(s.deck, m.tapePosition) || !floppyValid(scratchFloppy) ||
            !interruptsValid(m))
            return false;
    }
    return true;
}

// The replacing pass: reads `in` into the live records and puts the values
// kept outside them back. Returns the frame end's interrupt read.
HookResult replaceState(const uint8_t* in, size_t length, uint8_t view, bool blocks)
{
    CassetteDeck restoredDeck = cassetteDeck;
    StateParts m = liveParts(HookNone);
    m.deck = &restoredDeck;
    StateReader reader(in, in + length, view);
    runTable(reader, m, view, blocks);

    cycleClock.store(m.clock);
    if (view == kInFiles) {
        // A file holds the synthesis only: the registers as programmed are its.
        // It has no room for the band-limiting still owed to the next
        // samples: a loaded file owes none, so it always sounds the same.
        psgNoiseRegisterFromFile(psg);
        std::fill(std::begin(psg.stepTail), std::end(psg.stepTail), 0.0f);
        psgProgrammed = psg;
        return HookNone;
    }
    deckRestore(restoredDeck, static_cast<long>(m.tapePosition));
    pendingVdpInterrupt = m.pendingInterrupt;
    // Sound bytes still queued belong to the state left: the synthesis
    // goes on from the registers as programmed.
    psgTakeProgrammedRegisters();
    return m.frameInterrupt;
}

// --- Little-endian header fields -----------------------------------------------------
void put16(uint8_t* b, uint16_t v)
{
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint32_t get32(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

constexpr size_t kHeaderVersionAt = 4;
constexpr size_t kHeaderModelAt = 6;
constexpr size_t kHeaderLengthAt = 8;
constexpr size_t kHeaderLayoutAt = 12;

}  // namespace

// --- Save states ------------------------------------------------------------------------
size_t stateSaveSize() { return kStateHeaderBytes + tableBytes(kInSaveStates, true); }

bool stateSave(uint8_t* out, size_t size)
{
    const StateSizer table = measureTable(kInSaveStates, true);
    const size_t records = table.bytesCounted;
    if (!machineCreated() || out == nullptr || size < kStateHeaderBytes + records) return false;
    std::memset(out, 0, kStateHeaderBytes);
    put32(out, kStateMagic);
    put16(out + kHeaderVersionAt, kStateVersion);
    out[kHeaderModelAt] = static_cast<uint8_t>(machineModel());
    put32(out + kHeaderLengthAt, static_cast<uint32_t>(records));
    put32(out + kHeaderLayoutAt, table.layout);
    StateParts m = liveParts(frameState.endInterrupt);
    StateWriter writer(out + kStateHeaderBytes, kInSaveStates);
    runTable(writer, m, kInSaveStates, true);
    return true;
}

namespace {

// The bytes of the records after a save state's header, 0 when the header
// is not one of the running model's with this layout.
size_t saveStateRecords(const uint8_t* in, size_t size)
{
    if (!machineCreated() || in == nullptr || size < kStateHeaderBytes) return 0;
    const StateSizer table = measureTable(kInSaveStates, true);
    const size_t records = table.bytesCounted;
    if (get32(in) != kStateMagic || get16(in + kHeaderVersionAt) != kStateVersion ||
        in[kHeaderModelAt] != static_cast<uint8_t>(machineModel()) || get32(in + kHeaderLengthAt) != records ||
        get32(in + kHeaderLayoutAt) != table.layout || size - kStateHeaderBytes < records)
        return 0;
    return records;
}

}  // namespace

bool stateLoad(const uint8_t* in, size_t size)
{
    const size_t records = saveStateRecords(in, size);
    if (records == 0) return false;
    const uint8_t* body = in + kStateHeaderBytes;
    if (!checkState(body, records, kInSaveStates)) return false;
    frameState.endInterrupt = replaceState(body, records, kInSaveStates, true);
    return true;
}

bool stateRestore(const uint8_t* in, size_t size)
{
    const size_t records = saveStateRecords(in, size);
    if (records == 0) return false;
    frameState.endInterrupt = replaceState(in + kStateHeaderBytes, records, kInSaveStates, true);
    return true;
}

void stateReset()
{
    for (const StateEntry& e : kStateTable) e.reset();
}

// --- Snapshot files ---------------------------------------------------------------------
size_t stateFileBytes() { return tableBytes(kInFiles, true); }

void stateWriteFile(uint8_t* out)
{
    StateParts m = liveParts(HookNone);
    StateWriter writer(out, kInFiles);
    runTable(writer, m, kInFiles, true);
}

bool stateReadFile(const uint8_t* in)
{
    const size_t length = stateFileBytes();
    if (!machineCreated() || !checkState(in, length, kInFiles)) return false;
    replaceState(in, length, kInFiles, true);
    return true;
}

// --- The rewind --------------------------------------------------------------------------
size_t stateHistoryRecordBytes()
{
    const size_t bytes = tableBytes(kInHistory, false);
    return (bytes + kWordBytes - 1) / kWordBytes * kWordBytes;
}

void stateWriteHistoryRecords(uint8_t* out, HookResult answer)
{
    const size_t padded = stateHistoryRecordBytes();
    StateParts m = liveParts(answer);
    StateWriter writer(out, kInHistory);
    runTable(writer, m, kInHistory, false);
    std::memset(writer.at, 0, static_cast<size_t>(out + padded - writer.at));
}

HookResult stateReadHistoryRecords(const uint8_t* in)
{
    return replaceState(in, tableBytes(kInHistory, false), kInHistory, false);
}

void stateHistoryBlocks(StateBlock (&blocks)[kStateHistoryBlocks])
{
    int n = 0;
    for (const StateEntry& e : kStateTable)
        if (e.block != nullptr && (e.carriers & kInHistory) != 0) blocks[n++] = e.block();
}
