// The rewind history: per-frame XOR differences in a ring of bounded memory.
//
// The state is three regions of 64-bit words laid end to end:
//
//   records   the small devices, encoded field by field (kRecordBytes)
//   memory    0x0000-0x03FF on the console, 0x0000-0xBFFF on the CSL and
//             Salora maps (the ranges a snapshot stores)
//   video RAM 16 KiB
//
// `newest` holds the state of the newest frame in that layout. A capture
// compares the live regions with it word by word, writes the runs of changed
// words (XORed with the old value) as one difference and updates `newest`
// in the same pass, so a frame reads its state once and writes only what
// changed. A difference is a list of runs:
//
//   varint  words left unchanged since the previous run
//   varint  changed words n
//   n x 8   the changed words XORed with the frame before (host byte order)
//
// The history lives only in this process's memory, so the words keep the
// host's byte order; the record fields are little-endian as in a snapshot.
#include "snapshot/rewind.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cpu6502.h"
#include "io/deck.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "io/printer.h"
#include "salora/floppy.h"
#include "snapshot/snapshot.h"
#include "sound/psg.h"
#include "video/vdp.h"
#include "video/vdptrace.h"

TimeControl timeControl;

namespace {

constexpr size_t kWordBytes = sizeof(uint64_t);
constexpr size_t kRecordBytes = 384;           // the encoded records, padded to whole words
constexpr size_t kRecordWords = kRecordBytes / kWordBytes;
constexpr size_t kConsoleMemoryBytes = kSnapshotConsoleMemoryBytes;
constexpr size_t kExtendedMemoryBytes = kSnapshotExtendedMemoryBytes;
constexpr size_t kVramBytes = kSnapshotVramBytes;
constexpr size_t kMaxRunHeaderBytes = 6;       // two varints of up to 21 bits
constexpr int kRegionCount = 3;                // records, memory, video RAM
constexpr uint8_t kVarintMore = 0x80;          // another 7 bits follow
constexpr uint8_t kVarintBits = 0x7F;
constexpr int kVarintShift = 7;

static_assert(kConsoleMemoryBytes % kWordBytes == 0 && kExtendedMemoryBytes % kWordBytes == 0);
static_assert(kVramBytes % kWordBytes == 0);

// --- Records, field by field ------------------------------------------------------
struct FieldWriter {
    uint8_t* at;
    void u8(uint8_t v) { *at++ = v; }
    void u16(uint16_t v) { u64(v, 2); }
    void u32(uint32_t v) { u64(v, 4); }
    void u64(uint64_t v, int bytes = 8)
    {
        for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(v >> (8 * i));
    }
    void block(const uint8_t* bytes, size_t n)
    {
        std::memcpy(at, bytes, n);
        at += n;
    }
};

struct FieldReader {
    const uint8_t* at;
    uint8_t u8() { return *at++; }
    uint16_t u16() { return static_cast<uint16_t>(u64(2)); }
    uint32_t u32() { return static_cast<uint32_t>(u64(4)); }
    uint64_t u64(int bytes = 8)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(*at++) << (8 * i);
        return v;
    }
    void block(uint8_t* bytes, size_t n)
    {
        std::memcpy(bytes, at, n);
        at += n;
    }
};

size_t memoryBytes()
{
    return machineModel() == ModelCreatiVision ? kConsoleMemoryBytes : kExtendedMemoryBytes;
}

void encodeRecords(uint8_t* out, HookResult answer)
{
    std::memset(out, 0, kRecordBytes);
    snapshotEncodeCpu(cpu, out);
    snapshotEncodeVdp(vdp, out + kSnapshotCpuBytes);
    snapshotEncodePsg(psgProgrammed, out + kSnapshotCpuBytes + kSnapshotVdpBytes);
    FieldWriter w{out + kSnapshotCpuBytes + kSnapshotVdpBytes + kSnapshotPsgBytes};
    w.u64(cycleClock.load());
    w.block(keyMatrix.rows, kKeyRows);
    w.block(keyMatrix.auxRows, kKeyAuxRows);

    w.u8(pia.outputA);
    w.u8(pia.directionA);
    w.u8(pia.controlA);
    w.u8(pia.outputB);
    w.u8(pia.directionB);
    w.u8(pia.controlB);
    w.u64(pia.portBWriteStamp);

    const CassetteDeck& d = cassetteDeck;
    w.u8(static_cast<uint8_t>(d.deckMode));
    w.u8(d.readByte);
    w.u8(d.readMask);
    w.u8(d.inputLevel);
    w.u32(static_cast<uint32_t>(d.halfPeriod));
    w.u32(d.halfCount);
    w.u64(d.cellStart);
    w.u8(d.writeByte);
    w.u32(d.writeCount);
    w.u64(d.lastReadClock);
    w.u8(d.tapeEnded ? 1 : 0);
    w.u64(static_cast<uint64_t>(static_cast<int64_t>(deckTapePosition())));

    w.u8(printerPort.printerData);
    w.u8(printerPort.printerDirection);
    w.u8(printerPort.printerControl);

    const FloppyDrive& f = floppyDrive;
    w.u32(static_cast<uint32_t>(f.halfTrack));
    w.u32(static_cast<uint32_t>(f.lastPhase));
    w.u32(static_cast<uint32_t>(f.bytePosition));
    w.u8(f.motorOn ? 1 : 0);
    w.u8(f.writeMode ? 1 : 0);
    w.u8(f.pendingByte);
    w.u8(f.pendingValid ? 1 : 0);

    w.u8(static_cast<uint8_t>(pendingVdpInterrupt));
    w.u8(static_cast<uint8_t>(answer));
    assert(w.at <= out + kRecordBytes);
}

// Puts the records back into the live devices; returns the frame end's answer.
HookResult decodeRecords(const uint8_t* in)
{
    // The monitor's breakpoint and single-step switch are the user's, not
    // the machine's: they stay as they are now.
    Cpu6502 restoredCpu = cpu;
    snapshotDecodeCpu(in, restoredCpu);
    restoredCpu.trapAddress = cpu.trapAddress;
    restoredCpu.traceOn = cpu.traceOn;
    cpu = restoredCpu;
    Vdp restoredVdp = vdp;
    snapshotDecodeVdp(in + kSnapshotCpuBytes, restoredVdp);
    vdp = restoredVdp;
    snapshotDecodePsg(in + kSnapshotCpuBytes + kSnapshotVdpBytes, psgProgrammed);
    psgTakeProgrammedRegisters();

    FieldReader r{in + kSnapshotCpuBytes + kSnapshotVdpBytes + kSnapshotPsgBytes};
    cycleClock.store(r.u64());
    r.block(keyMatrix.rows, kKeyRows);
    r.block(keyMatrix.auxRows, kKeyAuxRows);

    pia.outputA = r.u8();
    pia.directionA = r.u8();
    pia.controlA = r.u8();
    pia.outputB = r.u8();
    pia.directionB = r.u8();
    pia.controlB = r.u8();
    pia.portBWriteStamp = r.u64();

    CassetteDeck d = cassetteDeck;
    d.deckMode = static_cast<DeckMode>(r.u8());
    d.readByte = r.u8();
    d.readMask = r.u8();
    d.inputLevel = r.u8();
    d.halfPeriod = static_cast<int32_t>(r.u32());
    d.halfCount = r.u32();
    d.cellStart = r.u64();
    d.writeByte = r.u8();
    d.writeCount = r.u32();
    d.lastReadClock = r.u64();
    d.tapeEnded = r.u8() != 0;
    const long position = static_cast<long>(static_cast<int64_t>(r.u64()));
    deckRestore(d, position);

    printerPort.printerData = r.u8();
    printerPort.printerDirection = r.u8();
    printerPort.printerControl = r.u8();

    FloppyDrive& f = floppyDrive;
    f.halfTrack = static_cast<int>(r.u32());
    f.lastPhase = static_cast<int>(r.u32());
    f.bytePosition = static_cast<int>(r.u32());
    f.motorOn = r.u8() != 0;
    f.writeMode = r.u8() != 0;
    f.pendingByte = r.u8();
    f.pendingValid = r.u8() != 0;

    pendingVdpInterrupt = r.u8();
    return static_cast<HookResult>(r.u8());
}

// --- The regions --------------------------------------------------------------------
struct Region {
    const uint8_t* live;
    size_t words;
};

// --- Varints ----------------------------------------------------------------------------
uint8_t* putVarint(uint8_t* out, size_t v)
{
    while (v >= kVarintMore) {
        *out++ = static_cast<uint8_t>(v | kVarintMore);
        v >>= kVarintShift;
    }
    *out++ = static_cast<uint8_t>(v);
    return out;
}

size_t getVarint(const uint8_t*& in)
{
    size_t v = 0;
    for (int shift = 0;; shift += kVarintShift) {
        const uint8_t byte = *in++;
        v |= static_cast<size_t>(byte & kVarintBits) << shift;
        if ((byte & kVarintMore) == 0) return v;
    }
}

uint64_t loadWord(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, kWordBytes);
    return v;
}

// --- The history ------------------------------------------------------------------------
struct History {
    std::unique_ptr<uint8_t[]> ring;      // kRewindRingBytes, pages touched as it fills
    std::vector<uint64_t> newest;         // the newest frame's state
    std::vector<uint8_t> scratch;         // one difference being written
    size_t stateWords = 0;                // layout of `newest` (0: no state yet)
    size_t memoryBytes = 0;
    bool haveState = false;
    uint8_t records[kRecordBytes];        // the records of the frame being taken

    // Differences, oldest first, in a circular index.
    size_t offset[kRewindFrames];
    size_t length[kRewindFrames];
    int first = 0;
    int count = 0;
    size_t head = 0;                      // where the next difference goes
    size_t bytesHeld = 0;
};

History history;

int slot(int i) { return (history.first + i) % kRewindFrames; }

void dropOldest()
{
    History& h = history;
    h.bytesHeld -= h.length[h.first];
    h.first = (h.first + 1) % kRewindFrames;
    if (--h.count == 0) {
        h.first = 0;
        h.head = 0;
    }
}

void dropNewest()
{
    History& h = history;
    const int newest = slot(h.count - 1);
    h.bytesHeld -= h.length[newest];
    h.head = h.offset[newest];
    if (--h.count == 0) {
        h.first = 0;
        h.head = 0;
    }
}

// Stores one difference after the newest. The ring is used in order, so the
// differences lying right after the write position are the oldest ones: a
// write that does not fit before the ring's end abandons that end (and the
// oldest differences stored there) and starts again at the beginning.
void append(const uint8_t* bytes, size_t n)
{
    History& h = history;
    if (!h.ring) h.ring.reset(new uint8_t[kRewindRingBytes]);
    if (h.count == kRewindFrames) dropOldest();
    if (h.head + n > kRewindRingBytes) {
        while (h.count > 0 && h.offset[h.first] >= h.head) dropOldest();
        h.head = 0;
    }
    while (h.count > 0 && h.offset[h.first] >= h.head && h.offset[h.first] < h.head + n) dropOldest();
    const int at = slot(h.count);
    h.offset[at] = h.head;
    h.length[at] = n;
    std::memcpy(h.ring.get() + h.head, bytes, n);
    h.head += n;
    h.bytesHeld += n;
    ++h.count;
}

// Fixes the layout for the running model; a change of model forgets the history.
void useLayout()
{
    History& h = history;
    const size_t memory = memoryBytes();
    const size_t words = kRecordWords + (memory + kVramBytes) / kWordBytes;
    if (words == h.stateWords && memory == h.memoryBytes) return;
    rewindReset();
    h.stateWords = words;
    h.memoryBytes = memory;
    h.newest.assign(words, 0);
    // Runs are at least one unchanged word apart and end at each region's
    // end: at most half the words plus one per region.
    h.scratch.assign(words * kWordBytes + (words / 2 + kRegionCount) * kMaxRunHeaderBytes, 0);
}

void listRegions(Region (&regions)[kRegionCount])
{
    regions[0] = {history.records, kRecordWords};
    regions[1] = {machineMemory.image, history.memoryBytes / kWordBytes};
    regions[2] = {vdp.vram, kVramBytes / kWordBytes};
}

// Writes the runs of words that differ between `live` and `old` and makes
// `old` equal to `live`. `unchanged` carries the count of equal words from
// one region into the next.
uint8_t* diffRegion(const uint8_t* live, uint64_t* old, size_t words, uint8_t* out, size_t& unchanged)
{
    size_t i = 0;
    while (i < words) {
        if (loadWord(live + i * kWordBytes) == old[i]) {
            ++unchanged;
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < words && loadWord(live + end * kWordBytes) != old[end]) ++end;
        out = putVarint(out, unchanged);
        out = putVarint(out, end - i);
        for (; i < end; ++i) {
            const uint64_t now = loadWord(live + i * kWordBytes);
            const uint64_t change = now ^ old[i];
            std::memcpy(out, &change, kWordBytes);
            out += kWordBytes;
            old[i] = now;
        }
        unchanged = 0;
    }
    return out;
}

// XORs one stored difference into `newest`: the frame before it.
void undoDifference(const uint8_t* bytes, size_t n)
{
    uint64_t* state = history.newest.data();
    const uint8_t* in = bytes;
    const uint8_t* end = bytes + n;
    size_t at = 0;
    while (in < end) {
        at += getVarint(in);
        const size_t run = getVarint(in);
        for (size_t k = 0; k < run; ++k, ++at) {
            state[at] ^= loadWord(in);
            in += kWordBytes;
        }
    }
}

// Copies `newest` into the machine.
HookResult restoreNewest()
{
    const uint8_t* state = reinterpret_cast<const uint8_t*>(history.newest.data());
    const HookResult answer = decodeRecords(state);
    std::memcpy(machineMemory.image, state + kRecordBytes, history.memoryBytes);
    std::memcpy(vdp.vram, state + kRecordBytes + history.memoryBytes, kVramBytes);
    return answer;
}

} // namespace

bool timeControlAllowed()
{
    return settings.playerNumber == 0 && settings.demoRecording == 0 && cpu.traceOn == 0 && vdpTraceStop == 0;
}

void rewindReset()
{
    History& h = history;
    h.haveState = false;
    h.first = 0;
    h.count = 0;
    h.head = 0;
    h.bytesHeld = 0;
}

void rewindRelease()
{
    rewindReset();
    History& h = history;
    h.ring.reset();
    h.newest = {};
    h.scratch = {};
    h.stateWords = 0;
    h.memoryBytes = 0;
}

void rewindCapture(HookResult answer)
{
    if (machineMemory.image == nullptr || vdp.vram == nullptr) return;
    useLayout();
    History& h = history;
    encodeRecords(h.records, answer);
    Region regions[kRegionCount];
    listRegions(regions);
    if (!h.haveState) {
        uint8_t* state = reinterpret_cast<uint8_t*>(h.newest.data());
        for (const Region& region : regions) {
            std::memcpy(state, region.live, region.words * kWordBytes);
            state += region.words * kWordBytes;
        }
        h.haveState = true;
        return;
    }
    uint8_t* out = h.scratch.data();
    uint64_t* old = h.newest.data();
    size_t unchanged = 0;
    for (const Region& region : regions) {
        out = diffRegion(region.live, old, region.words, out, unchanged);
        old += region.words;
    }
    append(h.scratch.data(), static_cast<size_t>(out - h.scratch.data()));
}

int rewindFramesHeld() { return history.count; }

size_t rewindBytesHeld() { return history.bytesHeld; }

int rewindStepBack(int frames, HookResult& answer)
{
    History& h = history;
    if (!h.haveState || machineMemory.image == nullptr || vdp.vram == nullptr) return 0;
    int stepped = 0;
    for (; stepped < frames && h.count > 0; ++stepped) {
        const int newest = slot(h.count - 1);
        undoDifference(h.ring.get() + h.offset[newest], h.length[newest]);
        dropNewest();
    }
    answer = restoreNewest();
    return stepped;
}

size_t rewindStateBytes()
{
    return kRecordBytes + memoryBytes() + kVramBytes;
}

void rewindEncodeState(uint8_t* out, HookResult answer)
{
    encodeRecords(out, answer);
    const size_t memory = memoryBytes();
    std::memcpy(out + kRecordBytes, machineMemory.image, memory);
    std::memcpy(out + kRecordBytes + memory, vdp.vram, kVramBytes);
}
