// The rewind history: per-frame XOR differences in a ring of bounded memory.
//
// The state is three regions of 64-bit words laid end to end:
//
//   records   every record the state table (state.h) lists for the
//             history, field by field, padded to whole words; its length
//             is the table's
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
#include <cstring>
#include <memory>
#include <vector>

#include "core/cpu6502.h"
#include "snapshot/state.h"
#include "video/vdp.h"
#include "video/vdptrace.h"

TimeControl timeControl;

namespace {

constexpr size_t kWordBytes = sizeof(uint64_t);
constexpr size_t kMaxRunHeaderBytes = 6;       // two varints of up to 21 bits
constexpr int kRegionCount = 1 + kStateHistoryBlocks;  // records, memory, video RAM
constexpr uint8_t kVarintMore = 0x80;          // another 7 bits follow
constexpr uint8_t kVarintBits = 0x7F;
constexpr int kVarintShift = 7;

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
    std::vector<uint64_t> records;        // the records of the frame being taken
    size_t stateWords = 0;                // layout of `newest` (0: no state yet)
    size_t recordBytes = 0;               // whole words
    size_t blockBytes[kStateHistoryBlocks] = {};
    bool haveState = false;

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
    StateBlock blocks[kStateHistoryBlocks];
    stateHistoryBlocks(blocks);
    const size_t records = stateHistoryRecordBytes();
    bool same = records == h.recordBytes;
    size_t words = records / kWordBytes;
    for (int i = 0; i < kStateHistoryBlocks; ++i) {
        same = same && blocks[i].length == h.blockBytes[i];
        words += blocks[i].length / kWordBytes;
    }
    if (same && words == h.stateWords) return;
    rewindReset();
    h.stateWords = words;
    h.recordBytes = records;
    for (int i = 0; i < kStateHistoryBlocks; ++i) h.blockBytes[i] = blocks[i].length;
    h.records.assign(records / kWordBytes, 0);
    h.newest.assign(words, 0);
    // Runs are at least one unchanged word apart and end at each region's
    // end: at most half the words plus one per region.
    h.scratch.assign(words * kWordBytes + (words / 2 + kRegionCount) * kMaxRunHeaderBytes, 0);
}

// The records, then the blocks; each a whole number of words.
void listRegions(Region (&regions)[kRegionCount])
{
    regions[0] = {reinterpret_cast<const uint8_t*>(history.records.data()), history.recordBytes / kWordBytes};
    StateBlock blocks[kStateHistoryBlocks];
    stateHistoryBlocks(blocks);
    for (int i = 0; i < kStateHistoryBlocks; ++i) regions[1 + i] = {blocks[i].bytes, blocks[i].length / kWordBytes};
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
    const HookResult answer = stateReadHistoryRecords(state);
    state += history.recordBytes;
    StateBlock blocks[kStateHistoryBlocks];
    stateHistoryBlocks(blocks);
    for (const StateBlock& block : blocks) {
        std::memcpy(block.bytes, state, block.length);
        state += block.length;
    }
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
    h.records = {};
    h.stateWords = 0;
    h.recordBytes = 0;
    for (size_t& bytes : h.blockBytes) bytes = 0;
}

void rewindCapture(HookResult answer)
{
    if (machineMemory.image == nullptr || vdp.vram == nullptr) return;
    useLayout();
    History& h = history;
    stateWriteHistoryRecords(reinterpret_cast<uint8_t*>(h.records.data()), answer);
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
    StateBlock blocks[kStateHistoryBlocks];
    stateHistoryBlocks(blocks);
    size_t bytes = stateHistoryRecordBytes();
    for (const StateBlock& block : blocks) bytes += block.length;
    return bytes;
}

void rewindEncodeState(uint8_t* out, HookResult answer)
{
    stateWriteHistoryRecords(out, answer);
    out += stateHistoryRecordBytes();
    StateBlock blocks[kStateHistoryBlocks];
    stateHistoryBlocks(blocks);
    for (const StateBlock& block : blocks) {
        std::memcpy(out, block.bytes, block.length);
        out += block.length;
    }
}
