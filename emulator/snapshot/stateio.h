// How each record of the machine is written and read, field by field.
//
// One function per record lists its members in order. It is driven by a
// serializer: StateWriter takes each field from the record into bytes,
// StateReader puts the bytes back into the record, StateSizer counts them.
// Every value is little-endian, as wide as the member (bool one byte 0 or 1,
// float and double their IEEE bits), arrays element by element.
//
// The same functions serve three carriers, and a field says which ones hold
// it (kCarriedEverywhere when nothing is said):
//
//   snapshot files   the seven blocks of the old .snp format, byte for
//                    byte: the record functions also hold the files' padding
//                    and reserved bytes, which every carrier keeps
//   rewind history   the records of every frame end, in this process
//   save states      stateSave / stateLoad (state.h)
//
// A new member is one line in its record's function. When it is not in
// snapshot files (their format is frozen) it is written
//     s.notInFiles(record.member, valueAfterLoadingAFile);
// so the history and save states carry it and loading a file sets the
// value given. Members that belong to the host, not the machine (pointers,
// open files, counts of reported failures, the disk's contents) are named
// with s.notCarried(...), so the table test knows every member was thought
// of (tests/state).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/cpu6502.h"
#include "io/deck.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "io/printer.h"
#include "salora/floppy.h"
#include "sound/psg.h"
#include "video/vdp.h"

// --- Carriers ----------------------------------------------------------------------
constexpr uint8_t kInFiles = 1;        // snapshot files
constexpr uint8_t kInHistory = 2;      // the rewind history
constexpr uint8_t kInSaveStates = 4;   // save states in memory
constexpr uint8_t kCarriedEverywhere = kInFiles | kInHistory | kInSaveStates;
constexpr uint8_t kNotInFiles = kInHistory | kInSaveStates;
constexpr uint8_t kFilesOnly = kInFiles;

constexpr uint32_t kVramReferenceBase = 0;  // base of the video table references written

// --- Serializers ---------------------------------------------------------------------
// Widths and byte order of one value.
template <class T>
constexpr size_t stateWidth()
{
    if constexpr (std::is_same_v<T, bool>) return 1;
    else return sizeof(T);
}

template <class T>
uint64_t stateBits(const T& v)
{
    if constexpr (std::is_same_v<T, bool>) {
        return v ? 1 : 0;
    } else if constexpr (std::is_same_v<T, double>) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<uint64_t>(static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(v));
    } else {
        return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(v));
    }
}

// The largest value each enumeration in a record takes: a reader refuses
// anything above it (an enumeration may not hold a value outside its
// range). A record gaining an enumeration adds its line here.
constexpr uint64_t stateEnumMax(DeckMode) { return DeckWriting; }
constexpr uint64_t stateEnumMax(HookResult) { return HookQuit; }

template <class T>
T stateValue(uint64_t bits)
{
    if constexpr (std::is_same_v<T, bool>) {
        return bits != 0;
    } else if constexpr (std::is_same_v<T, double>) {
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    } else if constexpr (std::is_same_v<T, float>) {
        const uint32_t narrow = static_cast<uint32_t>(bits);
        float v;
        std::memcpy(&v, &narrow, sizeof v);
        return v;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(static_cast<std::underlying_type_t<T>>(bits));
    } else {
        return static_cast<T>(bits);
    }
}

class StateWriter {
public:
    StateWriter(uint8_t* out, uint8_t view) : at(out), view(view) {}

    template <class T>
    void operator()(const T& v, uint8_t in = kCarriedEverywhere)
    {
        if (in & view) put(v);
    }
    template <class T, size_t N>
    void operator()(const T (&a)[N], uint8_t in = kCarriedEverywhere)
    {
        if (in & view)
            for (const T& v : a) put(v);
    }
    template <class T, class D>
    void notInFiles(const T& v, D)
    {
        (*this)(v, kNotInFiles);
    }
    // A table offset stored as a reference: base + offset.
    void reference(const uint32_t& v, uint32_t base) { put(base + v); }
    // Padding and reserved space: zeros written, ignored when read.
    void pad(size_t n)
    {
        std::memset(at, 0, n);
        at += n;
    }
    // A plain block of bytes (memory, video RAM).
    void bytes(const uint8_t* p, size_t n)
    {
        std::memcpy(at, p, n);
        at += n;
    }
    template <class T>
    void notCarried(const T&)
    {
    }
    bool good() const { return true; }
    bool files() const { return view == kInFiles; }

    uint8_t* at;

private:
    template <class T>
    void put(const T& v)
    {
        const uint64_t bits = stateBits(v);
        for (size_t i = 0; i < stateWidth<T>(); ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
        at += stateWidth<T>();
    }
    uint8_t view;
};

// Reads within [at, end); a read past the end, a bool that is neither 0
// nor 1 or an enumeration past its largest value makes good() false (the
// value read is then 0).
class StateReader {
public:
    StateReader(const uint8_t* in, const uint8_t* end, uint8_t view) : at(in), end(end), view(view) {}

    template <class T>
    void operator()(T& v, uint8_t in = kCarriedEverywhere)
    {
        if (in & view) v = get<T>();
    }
    template <class T, size_t N>
    void operator()(T (&a)[N], uint8_t in = kCarriedEverywhere)
    {
        if (in & view)
            for (T& v : a) v = get<T>();
    }
    template <class T, class D>
    void notInFiles(T& v, D fileDefault)
    {
        if (view == kInFiles) v = static_cast<T>(fileDefault);
        else (*this)(v, kNotInFiles);
    }
    void reference(uint32_t& v, uint32_t base) { v = get<uint32_t>() - base; }
    void pad(size_t n) { take(n); }
    // A null block is skipped (the loader's checking pass).
    void bytes(uint8_t* p, size_t n)
    {
        const uint8_t* from = take(n);
        if (p != nullptr && from != nullptr) std::memcpy(p, from, n);
    }
    template <class T>
    void notCarried(T&)
    {
    }
    bool good() const { return ok; }
    bool files() const { return view == kInFiles; }

    const uint8_t* at;

private:
    const uint8_t* take(size_t n)
    {
        if (static_cast<size_t>(end - at) < n) {
            ok = false;
            at = end;
            return nullptr;
        }
        const uint8_t* from = at;
        at += n;
        return from;
    }
    template <class T>
    T get()
    {
        const uint8_t* b = take(stateWidth<T>());
        uint64_t bits = 0;
        if (b != nullptr)
            for (size_t i = 0; i < stateWidth<T>(); ++i) bits |= static_cast<uint64_t>(b[i]) << (8 * i);
        if constexpr (std::is_same_v<T, bool>) {
            if (bits > 1) ok = false;
        } else if constexpr (std::is_enum_v<T>) {
            if (bits > stateEnumMax(T{})) {
                ok = false;
                bits = 0;
            }
        }
        return stateValue<T>(bits);
    }
    const uint8_t* end;
    uint8_t view;
    bool ok = true;
};

// Counts the bytes, and folds every field's width into a signature of the
// layout (FNV-1a), so a buffer written by another layout of the table is
// told apart from one of this layout.
class StateSizer {
public:
    explicit StateSizer(uint8_t view) : view(view) {}

    template <class T>
    void operator()(const T&, uint8_t in = kCarriedEverywhere)
    {
        if (in & view) count(stateWidth<T>());
    }
    template <class T, size_t N>
    void operator()(const T (&)[N], uint8_t in = kCarriedEverywhere)
    {
        if (in & view) count(N * stateWidth<T>());
    }
    template <class T, class D>
    void notInFiles(const T& v, D)
    {
        (*this)(v, kNotInFiles);
    }
    void reference(const uint32_t&, uint32_t) { count(sizeof(uint32_t)); }
    void pad(size_t n) { count(n); }
    void bytes(const uint8_t*, size_t n) { count(n); }
    template <class T>
    void notCarried(const T&)
    {
    }
    bool good() const { return true; }
    bool files() const { return view == kInFiles; }

    size_t bytesCounted = 0;
    uint32_t layout = kLayoutBasis;

private:
    static constexpr uint32_t kLayoutBasis = 2166136261u;  // FNV-1a offset basis
    static constexpr uint32_t kLayoutPrime = 16777619u;    // FNV-1a prime
    void count(size_t n)
    {
        bytesCounted += n;
        layout = (layout ^ static_cast<uint32_t>(n)) * kLayoutPrime;
    }
    uint8_t view;
};

// --- The records, field by field ----------------------------------------------------
// Block 1 of a snapshot file, 36 bytes. The monitor's breakpoint and
// single-step switch are the user's: files keep them, the history and save
// states leave them as they are.
template <class S, class C>
void cpuFields(S& s, C& c)
{
    s(c.a);
    s(c.p);
    s(c.x);
    s(c.y);
    s(c.s);
    s.pad(1);
    s(c.pc);
    s(c.cyclesPerLine);
    s(c.cyclesLeft);
    s(c.reserved8a);
    s(c.reserved8b);
    s.pad(2);
    s(c.reserved32a);
    s(c.reservedFlagA);
    s(c.reservedFlagB);
    s(c.trapAddress, kFilesOnly);
    s(c.traceOn, kFilesOnly);
    s.pad(3);
    s(c.reserved32b);
}

// Block 4, 164 bytes. The five table offsets are references against a base
// written at offset 8 (a reader takes the differences); video RAM is its own
// block, and the frame buffer belongs to the host.
template <class S, class V>
void vdpFields(S& s, V& v)
{
    s(v.drawPercent);
    s(v.spriteLimit);
    s.pad(2);
    s(v.linesPerFrame);
    s.notCarried(v.vram);
    uint32_t base = kVramReferenceBase;
    s(base);
    s(v.registers);
    s(v.status);
    s(v.controlLatchEmpty);
    s(v.writeMode);
    s(v.screenMode);
    s(v.line);
    s(v.controlFirstByte);
    s(v.dataLatch);
    s(v.address);
    s.reference(v.nameTable, base);
    s.reference(v.patternTable, base);
    s.reference(v.spriteAttributeTable, base);
    s.reference(v.spritePatternTable, base);
    s.reference(v.colourTable, base);
    s(v.nameMask);
    s(v.colourMask);
    s(v.patternMask);
    s(v.spriteAttributeMask);
    s.notCarried(v.frameBuffer);
    s.pad(4);  // where the frame buffer's reference was
    s(v.palette);
    s(v.foreground);
    s(v.backdrop);
    s(v.drawAccumulator);
    s.notCarried(v.ownsFrameBuffer);
    s.pad(3);
    s(v.frameWidth);
    s(v.frameHeight);
}

// Block 6, 88 bytes: the synthesis in files, the registers as programmed in
// the history; save states hold both. The band-limiting a render leaves for
// the next one (stepTail) is carried by save states only, so a loaded run
// sounds exactly as the saved one; loading a file clears it (state.cpp), a
// rewind leaves it.
template <class S, class P>
void psgFields(S& s, P& p)
{
    s(p.clock);
    s(p.noiseTaps);
    s(p.noiseWidth);
    s(p.latchedChannel);
    s(p.latchedIsVolume);
    s(p.attenuation);
    s.pad(1);
    s(p.tonePeriod);
    s(p.noiseControl);
    s.pad(3);
    s(p.toneCounter);
    s(p.toneOutput);
    s.pad(5);
    s(p.noiseCounter);
    s(p.ticksPerSample);
    s(p.noiseToggle);
    s.pad(1);
    s(p.lfsr);
    s(p.noiseOutput);
    s.pad(3);
    s(p.sampleRate);
    s.pad(4);
    s(p.stepTail, kInSaveStates);
}

// Block 7, 8 bytes: the console rows. The Salora's two extra rows are not
// in files; loading one leaves them as they are.
template <class S, class K>
void keyFields(S& s, K& k)
{
    s(k.rows);
    s(k.auxRows, kNotInFiles);
}

template <class S, class A>
void piaFields(S& s, A& a)
{
    s(a.outputA);
    s(a.directionA);
    s(a.controlA);
    s(a.outputB);
    s(a.directionB);
    s(a.controlB);
    s(a.portBWriteStamp);
}

// The image file and the count of reported failures stay the deck's own.
template <class S, class D>
void deckFields(S& s, D& d)
{
    s.notCarried(d.deckFile);
    s(d.deckMode);
    s(d.readByte);
    s(d.readMask);
    s(d.inputLevel);
    s(d.halfPeriod);
    s(d.halfCount);
    s(d.cellStart);
    s(d.writeByte);
    s(d.writeCount);
    s.notCarried(d.errorCount);
    s(d.lastReadClock);
    s(d.tapeEnded);
}

// Characters already printed stay in the printer file.
template <class S, class P>
void printerFields(S& s, P& p)
{
    s(p.printerData);
    s(p.printerDirection);
    s(p.printerControl);
    s.notCarried(p.printerFile);
}

// The disk keeps what was written to it: only the drive goes back.
template <class S, class F>
void floppyFields(S& s, F& f)
{
    s.notCarried(f.image);
    s(f.halfTrack);
    s(f.lastPhase);
    s(f.bytePosition);
    s(f.motorOn);
    s(f.writeMode);
    s(f.pendingByte);
    s(f.pendingValid);
    s.notCarried(f.dirty);
}
