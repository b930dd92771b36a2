// The table of the machine's state.
//
// Every member of every record is named by its record's function and every
// carried member goes through each carrier whole; save states give the same
// bytes for the same state, a run loaded from one goes on exactly as the run
// that was saved, damaged buffers are refused without touching anything;
// snapshot files written before the table existed still load; the reset
// puts every record back whatever ran before.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <type_traits>
#include <memory>
#include <string>
#include <vector>

#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/machine.h"
#include "io/deck.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "io/printer.h"
#include "machine_harness.h"
#include "media_support.h"
#include "process.h"
#include "salora/floppy.h"
#include "snapshot/snapshot.h"
#include "snapshot/state.h"
#include "snapshot/stateio.h"
#include "snapshot_support.h"
#include "sound/psg.h"
#include "video/vdp.h"

namespace {

constexpr int kFrameSamples = 882;   // 20 ms at 44100 Hz
constexpr uint8_t kPatternA = 0x01;  // both patterns are valid bools
constexpr uint8_t kPatternB = 0x00;

// --- Every member of every record --------------------------------------------------------
// Marks the bytes of the record's members that a record function names
// (`named`) and that it carries in one carrier (`carried`). It runs on the
// record whose bytes are then written.
struct Coverage {
    const uint8_t* base;
    size_t size;
    uint8_t view;
    std::vector<bool> named;
    std::vector<bool> carried;
    std::vector<bool> defaulted;  // set to a default when a file is read

    template <class T>
    void mark(const T& v, bool isCarried, bool isDefaulted = false)
    {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(&v);
        if (at < base || at >= base + size) return;  // a local of the function
        for (size_t i = 0; i < sizeof v; ++i) {
            named[at - base + i] = true;
            if (isCarried) carried[at - base + i] = true;
            if (isDefaulted) defaulted[at - base + i] = true;
        }
    }
    // An enumeration may only hold its own values: it gets 1 instead of
    // the byte pattern.
    template <class T>
    void operator()(T& v, uint8_t in = kCarriedEverywhere)
    {
        if constexpr (std::is_enum_v<T>) v = static_cast<T>(1);
        mark(v, (in & view) != 0);
    }
    template <class T, class D>
    void notInFiles(const T& v, D)
    {
        mark(v, view != kInFiles, view == kInFiles);
    }
    void reference(const uint32_t& v, uint32_t) { mark(v, true); }
    void pad(size_t) {}
    void bytes(const uint8_t*, size_t) {}
    template <class T>
    void notCarried(const T& v)
    {
        mark(v, false);
    }
    bool files() const { return view == kInFiles; }
};

// The bytes of T that belong to no member, as the compiler lays T out.
// A compiler that cannot say leaves only the round trips to be checked.
template <class T>
std::vector<bool> paddingOf(const std::vector<bool>& named)
{
#if __has_builtin(__builtin_clear_padding)
    (void)named;
    auto probe = std::make_unique<T>();
    std::memset(static_cast<void*>(probe.get()), 0xFF, sizeof(T));
    __builtin_clear_padding(probe.get());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(probe.get());
    std::vector<bool> padding(sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) padding[i] = bytes[i] == 0;
    return padding;
#else
    std::vector<bool> padding(named.size());
    for (size_t i = 0; i < named.size(); ++i) padding[i] = !named[i];
    return padding;
#endif
}

// Runs the checks on one record type with its function `fields`.
template <class T, class Fields>
void expectEveryMemberCarried(const char* name, Fields fields)
{
    SCOPED_TRACE(name);
    for (uint8_t view : {kInFiles, kInHistory, kInSaveStates}) {
        auto a = std::make_unique<T>();
        auto b = std::make_unique<T>();
        std::memset(static_cast<void*>(a.get()), kPatternA, sizeof(T));
        std::memset(static_cast<void*>(b.get()), kPatternB, sizeof(T));
        const uint8_t* aBytes = reinterpret_cast<const uint8_t*>(a.get());
        const uint8_t* bBytes = reinterpret_cast<const uint8_t*>(b.get());

        Coverage cover{aBytes, sizeof(T), view, std::vector<bool>(sizeof(T)), std::vector<bool>(sizeof(T)),
                       std::vector<bool>(sizeof(T))};
        fields(cover, *a);
        const std::vector<bool> padding = paddingOf<T>(cover.named);
        for (size_t i = 0; i < sizeof(T); ++i)
            EXPECT_TRUE(cover.named[i] || padding[i]) << "byte " << i << " belongs to a member the table does not name";

        StateSizer sizer(view);
        fields(sizer, *a);
        std::vector<uint8_t> bytes(sizer.bytesCounted);
        StateWriter writer(bytes.data(), view);
        fields(writer, *a);
        EXPECT_EQ(writer.at, bytes.data() + bytes.size()) << "view " << int(view);
        StateReader reader(bytes.data(), bytes.data() + bytes.size(), view);
        fields(reader, *b);
        EXPECT_TRUE(reader.good()) << "view " << int(view);
        for (size_t i = 0; i < sizeof(T); ++i) {
            if (padding[i] || !cover.named[i] || cover.defaulted[i]) continue;
            const uint8_t want = cover.carried[i] ? aBytes[i] : kPatternB;
            EXPECT_EQ(bBytes[i], want) << "byte " << i << " in view " << int(view)
                                       << (cover.carried[i] ? ": carried but not brought back" : ": not carried but written");
        }
    }
}

TEST(StateTable, EveryMemberOfEveryRecordIsCarriedOrNamedAsTheHostsOwn)
{
    expectEveryMemberCarried<Cpu6502>("processor", [](auto& s, auto& r) { cpuFields(s, r); });
    expectEveryMemberCarried<Vdp>("video processor", [](auto& s, auto& r) { vdpFields(s, r); });
    expectEveryMemberCarried<Psg>("sound generator", [](auto& s, auto& r) { psgFields(s, r); });
    expectEveryMemberCarried<KeyMatrix>("key matrix", [](auto& s, auto& r) { keyFields(s, r); });
    expectEveryMemberCarried<Pia>("adapter", [](auto& s, auto& r) { piaFields(s, r); });
    expectEveryMemberCarried<CassetteDeck>("cassette deck", [](auto& s, auto& r) { deckFields(s, r); });
    expectEveryMemberCarried<PrinterPort>("printer port", [](auto& s, auto& r) { printerFields(s, r); });
    expectEveryMemberCarried<FloppyDrive>("disk drive", [](auto& s, auto& r) { floppyFields(s, r); });
}

// The file layout the table writes is the documented one, block for block.
TEST(StateTable, SnapshotStreamsKeepTheirBlockLengths)
{
    ScratchDirectory dir("state-lengths");
    const size_t blocks = kSnapshotCpuBytes + kSnapshotClockBytes + kSnapshotVdpBytes + kSnapshotVramBytes +
                          kSnapshotPsgBytes + kSnapshotKeyRowBytes;
    ASSERT_TRUE(bootBusyMachine(ModelCreatiVision, 44100, 0));
    EXPECT_EQ(stateFileBytes(), blocks + kSnapshotConsoleMemoryBytes);
    ASSERT_TRUE(bootBusyMachine(ModelSalora, 44100, 0));
    EXPECT_EQ(stateFileBytes(), blocks + kSnapshotExtendedMemoryBytes);
    harnessShutdown();
}

// --- Save states -------------------------------------------------------------------------
std::vector<uint8_t> saveState()
{
    std::vector<uint8_t> bytes(stateSaveSize());
    EXPECT_TRUE(stateSave(bytes.data(), bytes.size()));
    return bytes;
}

// Frames, sound and the whole state after each of `count` frames.
struct Recorded {
    std::vector<std::vector<uint32_t>> frames;
    std::vector<std::vector<int16_t>> sound;
    std::vector<std::vector<uint8_t>> states;
};

Recorded runFrames(int count)
{
    Recorded r;
    for (int f = 0; f < count; ++f) {
        harnessRunFrames(1);
        r.frames.emplace_back(machineMemory.frameBuffer, machineMemory.frameBuffer + kFrameWidth * kFrameHeight);
        std::vector<int16_t> samples(kFrameSamples);
        psgRender(samples.data(), kFrameSamples);
        r.sound.push_back(samples);
        r.states.push_back(saveState());
    }
    return r;
}

class SaveState : public testing::TestWithParam<MachineModel> {
protected:
    void TearDown() override { harnessShutdown(); }
    ScratchDirectory dir{"state"};
};

TEST_P(SaveState, ALoadedRunGoesOnExactlyAsTheRunThatWasSaved)
{
    ASSERT_TRUE(bootBusyMachine(GetParam(), 44100, 6));
    keyMatrix.rows[2] = 0xF0;
    const size_t size = stateSaveSize();
    const std::vector<uint8_t> saved = saveState();
    EXPECT_EQ(saveState(), saved) << "the same state gives the same bytes";
    const Recorded reference = runFrames(8);
    EXPECT_EQ(stateSaveSize(), size) << "the size is fixed for the model";

    // Something else happens before the load.
    keyMatrixRelease();
    pia.outputA = 0x12;
    floppyDrive.halfTrack = 33;
    runBusyFrames(3);

    ASSERT_TRUE(stateLoad(saved.data(), saved.size()));
    EXPECT_EQ(saveState(), saved) << "a load gives back the bytes saved";
    const Recorded again = runFrames(8);
    for (size_t f = 0; f < reference.frames.size(); ++f) {
        EXPECT_TRUE(again.frames[f] == reference.frames[f]) << "frame " << f;
        EXPECT_TRUE(again.sound[f] == reference.sound[f]) << "sound of frame " << f;
        EXPECT_TRUE(again.states[f] == reference.states[f]) << "state after frame " << f;
    }
    EXPECT_NE(reference.states.front(), reference.states.back()) << "the busy program changes the state";
}

INSTANTIATE_TEST_SUITE_P(Models, SaveState, testing::Values(ModelCreatiVision, ModelSalora),
                         [](const auto& info) { return info.param == ModelSalora ? "salora" : "console"; });

// Everything a refused load must leave as it was.
struct LiveCopy {
    std::vector<uint8_t> state;
    std::vector<uint8_t> image;
    Cpu6502 cpu;
    long tape;
    HookResult held;
};

LiveCopy liveCopy()
{
    return {saveState(), std::vector<uint8_t>(machineMemory.image, machineMemory.image + kAddressSpaceSize), cpu,
            deckTapePosition(), frameState.endInterrupt};
}

void expectUnchanged(const LiveCopy& before, const std::string& what)
{
    const LiveCopy now = liveCopy();
    EXPECT_TRUE(now.state == before.state) << what << ": the state changed";
    EXPECT_TRUE(now.image == before.image) << what << ": the memory image changed";
    EXPECT_EQ(0, std::memcmp(&now.cpu, &before.cpu, sizeof now.cpu)) << what;
    EXPECT_EQ(now.tape, before.tape) << what;
    EXPECT_EQ(now.held, before.held) << what;
}

// A state saved while `spoil` holds an impossible value, and `mend` puts
// the good one back.
struct SpoiltCase {
    const char* what;
    std::function<void()> spoil;
    std::function<void()> mend;
};

// The offset of the first byte that differs between two states.
size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return i;
    return a.size();
}

TEST_F(SaveState, DamagedOrShortBuffersAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(bootBusyMachine(ModelSalora, 44100, 5));
    // A tape image open at byte 5 of 10.
    settings.cassettePath = dir.path() + "/tape.cas";
    writeFileBytes(settings.cassettePath, "0123456789");
    cassetteDeck.deckFile = std::fopen(settings.cassettePath.c_str(), "rb");
    ASSERT_NE(cassetteDeck.deckFile, nullptr);
    std::fseek(cassetteDeck.deckFile, 5, SEEK_SET);
    cassetteDeck.deckMode = DeckReading;

    const std::vector<uint8_t> good = saveState();
    Cpu6502 goodCpu = cpu;
    Vdp goodVdp = vdp;
    Psg goodPsg = psg, goodProgrammed = psgProgrammed;
    CassetteDeck goodDeck = cassetteDeck;
    FloppyDrive& f = floppyDrive;
    const int goodHalfTrack = f.halfTrack;

    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    auto header = [&](const char* what, size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        bad.emplace_back(what, b);
    };
    header("magic", 0, 'X');
    header("version", 4, kStateVersion + 1);
    header("model", 6, ModelCsl);
    header("length", 8, static_cast<uint8_t>(good[8] + 1));
    header("layout of another table", 12, static_cast<uint8_t>(good[12] ^ 1));
    bad.emplace_back("empty", std::vector<uint8_t>{});
    bad.emplace_back("header only", std::vector<uint8_t>(good.begin(), good.begin() + kStateHeaderBytes));
    bad.emplace_back("last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1));

    const SpoiltCase spoilt[] = {
        {"cycles per line 0", [] { cpu.cyclesPerLine = 0; }, [&] { cpu = goodCpu; }},
        {"cycles left huge", [] { cpu.cyclesLeft = 100000; }, [&] { cpu = goodCpu; }},
        {"screen mode 4", [] { vdp.screenMode = 4; }, [&] { vdp = goodVdp; }},
        {"line 313", [] { vdp.line = 313; }, [&] { vdp = goodVdp; }},
        {"address 0x4000", [] { vdp.address = 0x4000; }, [&] { vdp = goodVdp; }},
        {"name table off its register", [] { vdp.nameTable += 0x400; }, [&] { vdp = goodVdp; }},
        {"synthesis attenuation 16", [] { psg.attenuation[1] = 16; }, [&] { psg = goodPsg; }},
        {"synthesis counter NaN", [] { psg.toneCounter[2] = std::nan(""); }, [&] { psg = goodPsg; }},
        {"programmed period 0x400", [] { psgProgrammed.tonePeriod[0] = 0x400; },
         [&] { psgProgrammed = goodProgrammed; }},
        {"programmed latch channel 4", [] { psgProgrammed.latchedChannel = 4; },
         [&] { psgProgrammed = goodProgrammed; }},
        {"deck mode 3", [] { cassetteDeck.deckMode = static_cast<DeckMode>(3); },
         [&] { cassetteDeck.deckMode = goodDeck.deckMode; }},
        {"deck write count 8", [] { cassetteDeck.writeCount = 8; },
         [&] { cassetteDeck.writeCount = goodDeck.writeCount; }},
        {"tape past the image's end", [] { std::fseek(cassetteDeck.deckFile, 11, SEEK_SET); },
         [] { std::fseek(cassetteDeck.deckFile, 5, SEEK_SET); }},
        {"half track 80", [&] { f.halfTrack = kFloppyHalfTracks; }, [&] { f.halfTrack = goodHalfTrack; }},
        {"half track negative", [&] { f.halfTrack = -1; }, [&] { f.halfTrack = goodHalfTrack; }},
        {"phase 4", [&] { f.lastPhase = 4; }, [&] { f.lastPhase = 0; }},
        {"byte position past the track", [&] { f.bytePosition = kFloppyTrackBytes + 1; },
         [&] { f.bytePosition = 0; }},
        {"pending interrupt 2", [] { pendingVdpInterrupt = 2; }, [] { pendingVdpInterrupt = 0; }},
        {"held interrupt HookQuit", [] { frameState.endInterrupt = HookQuit; },
         [held = frameState.endInterrupt] { frameState.endInterrupt = held; }},
    };
    for (const SpoiltCase& c : spoilt) {
        c.spoil();
        bad.emplace_back(c.what, saveState());
        c.mend();
        ASSERT_EQ(saveState(), good) << c.what << " was not mended";
    }
    // A bool that is neither 0 nor 1: the motor flag, found by switching it.
    f.motorOn = !f.motorOn;
    const size_t motorAt = firstDifference(good, saveState());
    f.motorOn = !f.motorOn;
    ASSERT_LT(motorAt, good.size());
    header("motor flag 2", motorAt, 2);

    runBusyFrames(2);  // the live state differs from every buffer
    const LiveCopy before = liveCopy();
    for (const auto& [what, bytes] : bad) {
        EXPECT_FALSE(stateLoad(bytes.data(), bytes.size())) << what;
        expectUnchanged(before, what);
    }
    EXPECT_FALSE(stateLoad(nullptr, good.size()));
    expectUnchanged(before, "null buffer");

    // The good buffer loads: the cases fail for their damage only. A save
    // state of one model does not load into another.
    EXPECT_TRUE(stateLoad(good.data(), good.size()));
    EXPECT_EQ(deckTapePosition(), 5);
    ASSERT_TRUE(bootBusyMachine(ModelCsl, 44100, 1));
    EXPECT_EQ(stateSaveSize(), good.size()) << "the CSL map stores as much memory as the Salora's";
    EXPECT_FALSE(stateLoad(good.data(), good.size()));
}

TEST_F(SaveState, SavingNeedsRoomAndAMachine)
{
    ASSERT_TRUE(bootBusyMachine(ModelCreatiVision, 44100, 1));
    std::vector<uint8_t> bytes(stateSaveSize() - 1);
    EXPECT_FALSE(stateSave(bytes.data(), bytes.size()));
    harnessShutdown();
    bytes.resize(bytes.size() + 1);
    EXPECT_FALSE(stateSave(bytes.data(), bytes.size()));
    EXPECT_FALSE(stateLoad(bytes.data(), bytes.size()));
}

// --- The reset ---------------------------------------------------------------------------
TEST_F(SaveState, TheResetGivesOneStateWhateverRanBefore)
{
    // A machine that ran, with every device touched.
    ASSERT_TRUE(bootBusyMachine(ModelSalora, 44100, 7));
    const std::vector<uint8_t> image(machineMemory.image, machineMemory.image + kAddressSpaceSize);
    keyMatrix.rows[0] = keyMatrix.auxRows[1] = 0x3C;
    pia = Pia{1, 2, 3, 4, 5, 6, 7};
    printerPort.printerData = 'A';
    floppyDrive.halfTrack = 40;
    floppyDrive.motorOn = true;
    cassetteDeck.readByte = 0x99;
    pendingVdpInterrupt = 1;
    frameState.endInterrupt = HookIrq;
    stateReset();
    const std::vector<uint8_t> afterRun = saveState();

    // A machine that never ran, with the same memory.
    ASSERT_TRUE(bootBusyMachine(ModelSalora, 44100, 0));
    std::memcpy(machineMemory.image, image.data(), image.size());
    stateReset();
    const std::vector<uint8_t> fresh = saveState();
    EXPECT_TRUE(fresh == afterRun) << "first difference at byte " << firstDifference(fresh, afterRun) << " of "
                                   << fresh.size();
    EXPECT_EQ(cpu.cyclesPerLine, kCyclesPerLine);
    EXPECT_EQ(cycleClock.load(), 0u);
    EXPECT_EQ(keyMatrix.auxRows[1], kKeyReleased);
    EXPECT_EQ(vdp.vram[100], 0);
}

// --- Snapshot files of earlier builds -------------------------------------------------------
std::string gunzipFile(const std::string& path)
{
    gzFile in = gzopen(path.c_str(), "rb");
    EXPECT_NE(in, nullptr) << path;
    std::string out;
    char buffer[4096];
    int n;
    while (in != nullptr && (n = gzread(in, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    if (in != nullptr) gzclose(in);
    return out;
}

struct FixtureCase {
    const char* file;
    MachineModel model;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

// The fixtures were saved by the program before the state table (commit
// 50968ca) with snapshotSaveTo: the busy program booted as bootBusyMachine
// does and run for eight frames (sound rendered after each), then keys
// pressed in rows 1, 3 and 6.
constexpr uint8_t kFixtureVdpStatus = 0xA0;  // frame and coincidence flags

class OldSnapshot : public testing::TestWithParam<FixtureCase> {
protected:
    void TearDown() override { harnessShutdown(); }
    ScratchDirectory dir{"state-fixture"};
};

TEST_P(OldSnapshot, LoadsIntoTheStateItWasSavedFromAndIsWrittenAgainByteForByte)
{
    const FixtureCase& c = GetParam();
    const std::string fixture = std::string(STATE_FIXTURE_DIR) + "/" + c.file;
    ASSERT_TRUE(bootBusyMachine(c.model, 44100, 8));
    keyMatrix.rows[1] = 0xFE;
    keyMatrix.rows[3] = 0x7F;
    keyMatrix.rows[6] = 0xA5;
    // The earlier build's renderer dropped the fifth-sprite flag again on
    // the next line with fewer sprites; the chip holds it until a status
    // read, so the busy program (which never reads it) now ends its eighth
    // frame with it set. The file keeps the status the earlier build had.
    vdp.status = kFixtureVdpStatus;
    MachineState saved = machineCapture();
    ASSERT_NE(snapshotSaveTo("again.snp"), 0);
    const std::string again = gunzipFile("again.snp");
    const std::string old = gunzipFile(fixture);
    ASSERT_EQ(again.size(), old.size());
    // The sound generator's noise now comes from the documented 15-bit
    // register, and its counter is advanced a span at a time (its last bits
    // may round the other way): those bytes of the sound block are the
    // earlier build's only by chance. Every other byte is the same.
    const size_t psgAt = old.size() - kSnapshotKeyRowBytes - kSnapshotPsgBytes;
    const std::vector<size_t> noiseBytes = {4, 5, 6, 56, 57, 58, 59, 60, 61, 62, 63, 72, 74, 75, 76};
    std::string oldKept = old, againKept = again;
    for (size_t at : noiseBytes) oldKept[psgAt + at] = againKept[psgAt + at] = 0;
    EXPECT_TRUE(againKept == oldKept) << "the stream differs from the earlier build's";
    EXPECT_EQ(static_cast<uint8_t>(again[psgAt + 4]) | static_cast<uint8_t>(again[psgAt + 5]) << 8, kPsgNoiseTaps);
    EXPECT_EQ(static_cast<uint8_t>(again[psgAt + 6]), kPsgNoiseWidth);
    EXPECT_EQ(static_cast<uint8_t>(old[psgAt + 6]), 14) << "the fixture holds the earlier register";
    const uint16_t oldRegister =
        static_cast<uint16_t>(static_cast<uint8_t>(old[psgAt + 74]) | static_cast<uint8_t>(old[psgAt + 75]) << 8);

    runBusyFrames(3);
    keyMatrixRelease();
    pia.outputB = 0x5A;
    testing::internal::CaptureStdout();
    ASSERT_NE(snapshotLoadFrom(fixture), 0);
    testing::internal::GetCapturedStdout();
    // The earlier register is taken into the documented one.
    EXPECT_EQ(psg.noiseTaps, kPsgNoiseTaps);
    EXPECT_EQ(psg.noiseWidth, kPsgNoiseWidth);
    EXPECT_EQ(psg.lfsr, oldRegister & 0x7FFF);
    saved.psg.lfsr = psg.lfsr;
    saved.psg.noiseOutput = psg.noiseOutput;
    saved.psg.noiseCounter = psg.noiseCounter;
    saved.psg.noiseToggle = psg.noiseToggle;
    expectSameState(machineCapture(), saved, c.file);
    EXPECT_EQ(pia.outputB, 0x5A) << "what files do not hold stays as it is";
    EXPECT_EQ(0, std::memcmp(psgProgrammed.attenuation, psg.attenuation, sizeof psg.attenuation));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OldSnapshot,
                         testing::Values(FixtureCase{"console.snp", ModelCreatiVision},
                                         FixtureCase{"salora.snp", ModelSalora}),
                         [](const auto& info) { return info.param.model == ModelSalora ? "salora" : "console"; });

}  // namespace
