// Snapshot files: the name rule, the stream's byte layout read back with
// gzip, a round trip of the whole machine state that then runs on exactly
// as before, files that must be rejected without touching the live state,
// and saves that must never destroy an older snapshot.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/cpu6502.h"
#include "core/machine.h"
#include "io/keymatrix.h"
#include "media_support.h"
#include "process.h"
#include "snapshot/snapshot.h"
#include "machine_harness.h"
#include "snapshot_support.h"
#include "sound/psg.h"
#include "video/vdp.h"

namespace {

// Block offsets of a console stream (block 3 is 1024 bytes).
constexpr size_t kCpuAt = 0;
// The processor record takes 36 bytes and the clock 8, so memory starts at 44. The later offsets
// add up the block sizes in the same way.
constexpr size_t kClockAt = 36;
constexpr size_t kMemoryAt = 44;
constexpr size_t kVdpAt = kMemoryAt + 1024;
constexpr size_t kVramAt = kVdpAt + 164;
constexpr size_t kPsgAt = kVramAt + 16384;
constexpr size_t kKeysAt = kPsgAt + 88;
// 44 + 1024 + 164 + 16384 + 88 + 8 key rows = 17712. It is written out as a number, so that a
// block which grows or shrinks is caught.
constexpr size_t kConsoleStreamBytes = 17712;

// Unpacks with the gzip program rather than the zlib calls used elsewhere here, so the file is
// checked by a separate reader, checksum included. A failure is recorded but not fatal; callers
// check the size before they index the result.
std::string gunzip(const std::string& path)
{
    ProcessResult r = runProcess({"/usr/bin/gzip", "-dc", path});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return r.out;
}

// Packs a stream, damaged or not, as a proper gzip file, so that the loader's complaint can only
// be about the contents. A failed assertion leaves just this helper, and the caller carries on.
void writeGzip(const std::string& path, const std::string& bytes)
{
    gzFile out = gzopen(path.c_str(), "wb9");
    ASSERT_NE(out, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(gzwrite(out, bytes.data(), bytes.size()), int(bytes.size()));
    }
    ASSERT_EQ(gzclose(out), Z_OK);
}

// Stores the low byte first whatever the host's byte order: 313 is 0x139 and becomes 39 01 00 00.
// The four bytes must already exist in the string, as the index is not checked.
void set32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void set16(std::string& b, size_t at, uint16_t v)
{
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
void setDouble(std::string& b, size_t at, double v)
{
    // Copying the bit pattern keeps special values intact, so NaN and infinity reach the file as
    // they are.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(bits >> (8 * i));
}
double getDouble(const std::string& b, size_t at)
{
    uint64_t bits = le64(b, at);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Every test starts from the busy program running for a few frames on a
// console, in a scratch working directory.
class SnapshotTest : public testing::Test {
protected:
    // The directory below is a member and is therefore constructed before SetUp runs, so scratch
    // directory and machine memory exist when the machine boots. A failed boot is fatal here and
    // the test body is then not run.
    void SetUp() override { ASSERT_TRUE(bootBusyMachine(ModelCreatiVision, 44100, 8)); }
    void TearDown() override { harnessShutdown(); }
    ScratchDirectory dir{"snapshot"};
};

// Presses a few keys so that the key rows are not all released.
void pressSomeKeys()
{
    // Three rows get three different values, so rows that are swapped or shifted in the file
    // cannot go unnoticed.
    keyMatrix.rows[1] = 0xFE;
    keyMatrix.rows[3] = 0x7F;
    keyMatrix.rows[6] = 0xA5;
}

TEST(SnapshotName, CutsAtTheLastDotOfTheWholePath)
{
    struct Case {
        const char* romPath;
        const char* expected;
    } cases[] = {
        {"roms/cart.bin", "roms/cart.snp"},
        {"games/pac.man.bin", "games/pac.man.snp"},
        {"rom", "rom.snp"},
        {"./rom", ".snp"},
        {"v1.2/game", "v1.snp"},
    };
    // The search for the dot does not stop at a slash. In "./rom" the only dot is the first
    // character, so nothing is left in front of ".snp".
    for (const Case& c : cases) EXPECT_EQ(snapshotFileName(c.romPath), c.expected) << c.romPath;
}

TEST_F(SnapshotTest, StreamHoldsTheSevenBlocksFieldByField)
{
    pressSomeKeys();
    // A distinctive value, so that the check of this field cannot pass on a zero that happens to
    // match.
    cpu.trapAddress = 0xBEEF;
    settings.romPath = "roms/cart.bin";
    // The snapshot goes next to the ROM, and saving does not create a missing directory.
    std::filesystem::create_directory("roms");
    testing::internal::CaptureStdout();
    saveSnapshot();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(1, kStatusMark) + " Snapshot successfully saved to roms/cart.snp\n");

    std::string s = gunzip("roms/cart.snp");
    ASSERT_EQ(s.size(), kConsoleStreamBytes);

    // Processor.
    EXPECT_EQ(uint8_t(s[kCpuAt + 0]), cpu.a);
    EXPECT_EQ(uint8_t(s[kCpuAt + 1]), cpu.p);
    EXPECT_EQ(uint8_t(s[kCpuAt + 2]), cpu.x);
    EXPECT_EQ(uint8_t(s[kCpuAt + 3]), cpu.y);
    EXPECT_EQ(uint8_t(s[kCpuAt + 4]), cpu.s);
    EXPECT_EQ(le16(s, kCpuAt + 6), cpu.pc);
    // Fixed settings such as this one are compared with plain numbers rather than with the live
    // field, which pins the file format even if the emulator's constants change.
    EXPECT_EQ(le32(s, kCpuAt + 8), 127u);
    EXPECT_EQ(int32_t(le32(s, kCpuAt + 12)), cpu.cyclesLeft);
    EXPECT_EQ(le16(s, kCpuAt + 26), cpu.trapAddress);
    EXPECT_EQ(uint8_t(s[kCpuAt + 28]), cpu.traceOn);
    // Clock, memory, video RAM, key rows.
    EXPECT_EQ(le64(s, kClockAt), cycleClock.load());
    EXPECT_EQ(s.substr(kMemoryAt, 1024), std::string(reinterpret_cast<char*>(machineMemory.image), 1024));
    EXPECT_EQ(s.substr(kVramAt, 16384), std::string(reinterpret_cast<char*>(vdp.vram), 16384));
    EXPECT_EQ(s.substr(kKeysAt, 8), std::string(reinterpret_cast<char*>(keyMatrix.rows), 8));
    // Video processor.
    EXPECT_EQ(uint8_t(s[kVdpAt + 0]), 100);
    EXPECT_EQ(uint8_t(s[kVdpAt + 1]), 4);
    EXPECT_EQ(le32(s, kVdpAt + 4), 313u);
    EXPECT_EQ(s.substr(kVdpAt + 12, 16), std::string(reinterpret_cast<char*>(vdp.registers), 16));
    EXPECT_EQ(uint8_t(s[kVdpAt + 28]), vdp.status);
    EXPECT_EQ(uint8_t(s[kVdpAt + 31]), vdp.screenMode);
    EXPECT_EQ(int32_t(le32(s, kVdpAt + 32)), vdp.line);
    EXPECT_EQ(int16_t(le16(s, kVdpAt + 38)), vdp.address);
    // Table references are stored as 32-bit values that include a base, held at offset 8 of the
    // record. Only the difference means anything: a reference of base + 0x2C00 is a table at
    // 0x2C00. Unsigned subtraction gives the right answer even when the sum has wrapped.
    uint32_t base = le32(s, kVdpAt + 8);
    EXPECT_EQ(le32(s, kVdpAt + 40) - base, vdp.nameTable);
    EXPECT_EQ(le32(s, kVdpAt + 44) - base, vdp.patternTable);
    EXPECT_EQ(le32(s, kVdpAt + 48) - base, vdp.spriteAttributeTable);
    EXPECT_EQ(le32(s, kVdpAt + 52) - base, vdp.spritePatternTable);
    EXPECT_EQ(le32(s, kVdpAt + 56) - base, vdp.colourTable);
    EXPECT_EQ(le32(s, kVdpAt + 64), vdp.colourMask);
    EXPECT_EQ(le32(s, kVdpAt + 68), vdp.patternMask);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(le32(s, kVdpAt + 80 + 4 * i), vdp.palette[i]) << i;
    EXPECT_EQ(le32(s, kVdpAt + 148), vdp.backdrop);
    EXPECT_EQ(le32(s, kVdpAt + 156), 278u);
    EXPECT_EQ(le32(s, kVdpAt + 160), 208u);
    // Sound generator.
    EXPECT_EQ(le32(s, kPsgAt + 0), 2000000u);
    EXPECT_EQ(le16(s, kPsgAt + 4), psg.noiseTaps);
    EXPECT_EQ(uint8_t(s[kPsgAt + 6]), kPsgNoiseWidth);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(uint8_t(s[kPsgAt + 9 + i]), psg.attenuation[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(le16(s, kPsgAt + 14 + 2 * i), psg.tonePeriod[i]);
    // The counters are written as complete 8-byte doubles, so they must match exactly, not
    // approximately.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(getDouble(s, kPsgAt + 24 + 8 * i), psg.toneCounter[i]);
    EXPECT_EQ(getDouble(s, kPsgAt + 56), psg.noiseCounter);
    EXPECT_EQ(getDouble(s, kPsgAt + 64), psg.ticksPerSample);
    EXPECT_EQ(le16(s, kPsgAt + 74), psg.lfsr);
    EXPECT_EQ(le32(s, kPsgAt + 80), 44100u);
    // Reserved bytes and the references the loader ignores are zero.
    size_t zeros[] = {kCpuAt + 5, kCpuAt + 18, kCpuAt + 19, kCpuAt + 29, kCpuAt + 31, kVdpAt + 2, kVdpAt + 3,
                      kVdpAt + 153, kVdpAt + 154, kVdpAt + 155, kPsgAt + 13, kPsgAt + 21, kPsgAt + 23,
                      kPsgAt + 51, kPsgAt + 55, kPsgAt + 73, kPsgAt + 77, kPsgAt + 79, kPsgAt + 84, kPsgAt + 87};
    for (size_t at : zeros) EXPECT_EQ(s[at], 0) << "offset " << at;
}

// Does not use the fixture, because that boots a console. Each pass boots its own model, and the
// machine is shut down once after the loop.
TEST(SnapshotModels, TheExtendedMapsStoreFortyEightKilobytesOfMemory)
{
    ScratchDirectory dir("snapshot-model");
    for (MachineModel model : {ModelCsl, ModelSalora}) {
        ASSERT_TRUE(bootBusyMachine(model, 44100, 0));
        // The pattern depends on the page as well as the position in it, so a block stored at the
        // wrong offset is noticed. Byte 1000 is 7000 + 3 = 7003, which leaves 91 in eight bits.
        for (int i = 0; i < 49152; ++i) machineMemory.image[i] = static_cast<uint8_t>(i * 7 + i / 256);
        ASSERT_NE(snapshotSaveTo("m.snp"), 0);
        std::string s = gunzip("m.snp");
        // The console stream with its memory block exchanged: 17712 - 1024 + 49152 = 65840.
        ASSERT_EQ(s.size(), 65840u) << model;
        EXPECT_EQ(s.substr(44, 49152), std::string(reinterpret_cast<char*>(machineMemory.image), 49152));
        // These bytes follow the memory block directly, so finding 100 and 4 here shows that the
        // video record starts where the larger block ends.
        EXPECT_EQ(s.substr(44 + 49152, 4), std::string("\x64\x04\0\0", 4));  // drawPercent, spriteLimit

        // The same file loads back under its own model only.
        std::memset(machineMemory.image, 0, 49152);
        ASSERT_NE(snapshotLoadFrom("m.snp"), 0);
        EXPECT_EQ(machineMemory.image[1000], static_cast<uint8_t>(1000 * 7 + 1000 / 256));
        // With both flags cleared the machine counts as a console, which expects the shorter
        // stream, so the same file must now be refused. The boot in the next pass selects its own
        // model again.
        settings.cslMode = settings.saloraMode = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(snapshotLoadFrom("m.snp"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "!!! Error reading snapshot file\n");
    }
    harnessShutdown();
}

// Frames and sound of the busy program, rendered as the audio device would.
struct Recording {
    std::vector<std::vector<uint32_t>> frames;
    std::vector<std::vector<int16_t>> sound;
};

// Runs the live machine forward by count frames and keeps picture and sound of each. The frame
// buffer is copied every time because the next frame draws over it. 882 samples are 20 ms at 44100
// Hz.
Recording recordBusyFrames(int count)
{
    Recording r;
    for (int f = 0; f < count; ++f) {
        harnessRunFrames(1);
        r.frames.emplace_back(machineMemory.frameBuffer, machineMemory.frameBuffer + kFrameWidth * kFrameHeight);
        std::vector<int16_t> samples(882);
        psgRender(samples.data(), 882);
        r.sound.push_back(samples);
    }
    return r;
}

TEST_F(SnapshotTest, RoundTripRestoresAMachineThatThenRunsOnIdentically)
{
    pressSomeKeys();
    ASSERT_NE(snapshotSaveTo("a.snp"), 0);
    const MachineState saved = machineCapture();
    // Has to be read before the frames below run, since rendering moves the stamp on.
    const uint64_t renderStamp = psgQueue.lastRenderStamp;
    // Recorded after the capture, so the reference run starts from exactly the state that is in
    // the file.
    const Recording reference = recordBusyFrames(6);  // what the machine does next
    const MachineState after = machineCapture();

    // The live key rows now differ from the file, so the rows found after the load must have come
    // from it.
    keyMatrixRelease();
    testing::internal::CaptureStdout();
    ASSERT_NE(snapshotLoadFrom("a.snp"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(1, kStatusMark) + " Snapshot successfully loaded from a.snp\n");
    expectSameState(machineCapture(), saved, "just loaded");

    // The sound queue is not part of a snapshot; put its clock where it was
    // at the save so the renders see the same elapsed cycles.
    psgQueue.lastRenderStamp = renderStamp;
    const Recording again = recordBusyFrames(6);
    for (size_t f = 0; f < reference.frames.size(); ++f) {
        EXPECT_TRUE(again.frames[f] == reference.frames[f]) << "frame " << f;
        EXPECT_TRUE(again.sound[f] == reference.sound[f]) << "sound of frame " << f;
    }
    // Equal pictures and sound could still hide a difference that shows only later, so the whole
    // state is compared once more.
    expectSameState(machineCapture(), after, "six frames later");

    // The busy program really changes picture and sound from frame to frame.
    EXPECT_NE(reference.frames[0], reference.frames[5]);
    EXPECT_NE(reference.sound[0], reference.sound[5]);
}

TEST_F(SnapshotTest, EveryScreenModeAndTableSizeLoadsBack)
{
    struct Case {
        const char* what;
        uint8_t r0, r1;
    } cases[] = {
        {"text", 0x00, 0xD0},        {"text, 4 KiB tables", 0x00, 0x50},
        {"graphics 1", 0x00, 0xC0},  {"graphics 1, 4 KiB tables", 0x00, 0x40},
        {"graphics 2", 0x02, 0xC2},  {"graphics 2, 4 KiB tables", 0x02, 0x43},
        {"multicolour", 0x00, 0xC8}, {"multicolour, 4 KiB tables", 0x00, 0x49},
        {"two mode bits keep the mode", 0x02, 0xD8},
    };
    // There is no reset between cases: each starts from the mode and tables that the load of the
    // case before it restored.
    for (const Case& c : cases) {
        vdpSetRegister(0, c.r0);
        vdpSetRegister(1, c.r1);
        const uint8_t tables[] = {0x0B, 0xA7, 0x35, 0x6D, 0x25};
        // Fills registers 2 to 6, which place the tables, after the mode is chosen. The scattered
        // bits give references that are easily told apart from those of the state set up below.
        for (int n = 0; n < 5; ++n) vdpSetRegister(static_cast<uint8_t>(2 + n), tables[n]);
        ASSERT_NE(snapshotSaveTo("mode.snp"), 0) << c.what;
        const MachineState saved = machineCapture();
        // Moves the machine away from the saved state, so the load has real work to do. Even the
        // graphics 2 case changes: 0xE2 differs from its 0xC2 in bit 0x20, and register 4 goes to
        // 0.
        vdpSetRegister(0, 0x02);
        vdpSetRegister(1, 0xE2);
        vdpSetRegister(4, 0x00);
        testing::internal::CaptureStderr();
        EXPECT_NE(snapshotLoadFrom("mode.snp"), 0) << c.what;
        // An accepted file must also load without any message on stderr.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        expectSameState(machineCapture(), saved, c.what);
    }

    // Straight after a reset the mode index is text while the registers
    // select graphics 1; that state is a real one too.
    vdpReset(vdp, machineMemory.frameBuffer, kFrameWidth, kFrameHeight);
    ASSERT_NE(snapshotSaveTo("reset.snp"), 0);
    EXPECT_NE(snapshotLoadFrom("reset.snp"), 0);
}

TEST_F(SnapshotTest, ASnapshotKeepsItsOwnSampleRate)
{
    // Boots again over the fixture's machine, this time at half the sample rate.
    ASSERT_TRUE(bootBusyMachine(ModelCreatiVision, 22050, 3));
    ASSERT_NE(snapshotSaveTo("low.snp"), 0);
    double lowTicks = psg.ticksPerSample;
    // Goes back to 44100 Hz, so rate and ticks must both be changed by the load. By the formula in
    // the table of bad files, clock / (rate x 16), the ticks are about 5.67 at 22050 Hz and 2.83
    // at 44100 Hz.
    psgInit(kPsgClockHz, 44100);
    ASSERT_NE(snapshotLoadFrom("low.snp"), 0);
    EXPECT_EQ(psg.sampleRate, 22050);
    EXPECT_EQ(psg.ticksPerSample, lowTicks);
}

TEST_F(SnapshotTest, TableReferencesAreReadRelativeToTheirBase)
{
    ASSERT_NE(snapshotSaveTo("a.snp"), 0);
    MachineState saved = machineCapture();
    std::string s = gunzip("a.snp");
    // Another writer may store any base; the offsets are the differences.
    const uint32_t shift = 0xDEADB000;
    // Moves the base at offset 8 and the five table references by the same amount, so their
    // differences stay. A base of 0x30000000 wraps to 0x0EADB000 and a table at +0x2C00 to
    // 0x0EADDC00, still 0x2C00 apart.
    for (size_t at : {size_t(8), size_t(40), size_t(44), size_t(48), size_t(52), size_t(56)})
        set32(s, kVdpAt + at, le32(s, kVdpAt + at) + shift);
    set32(s, kVdpAt + 76, 0x12345678);  // frame buffer reference: ignored
    writeGzip("rebased.snp", s);

    // Lets the machine run on, so that matching the saved state shows the load restored it.
    runBusyFrames(2);
    ASSERT_NE(snapshotLoadFrom("rebased.snp"), 0);
    expectSameState(machineCapture(), saved);
}

// Each case damages a good console stream; the load must fail with the
// read error and leave every part of the live state as it was.
struct BadFile {
    // Names the case in failure messages.
    const char* what;
    // Changes the unpacked stream in place. It is given a fresh copy each time, so damage never
    // adds up across cases.
    std::function<void(std::string&)> damage;
};

const BadFile kBadFiles[] = {
    {"empty", [](std::string& s) { s.clear(); }},
    {"cut inside the processor block", [](std::string& s) { s.resize(20); }},
    {"cut inside memory", [](std::string& s) { s.resize(kMemoryAt + 500); }},
    {"cut inside video RAM", [](std::string& s) { s.resize(kVramAt + 9000); }},
    {"last byte missing", [](std::string& s) { s.pop_back(); }},
    {"one byte too many", [](std::string& s) { s.push_back('\0'); }},
    {"an extended-model stream", [](std::string& s) { s.insert(kMemoryAt + 1024, 48128, '\0'); }},
    {"cycles per line 0", [](std::string& s) { set32(s, kCpuAt + 8, 0); }},
    {"cycles left huge", [](std::string& s) { set32(s, kCpuAt + 12, 0x7FFFFFFF); }},
    {"cycles left far negative", [](std::string& s) { set32(s, kCpuAt + 12, uint32_t(-100000)); }},
    {"screen mode 4", [](std::string& s) { s[kVdpAt + 31] = 4; }},
    {"screen mode 255", [](std::string& s) { s[kVdpAt + 31] = char(255); }},
    {"screen mode other than the tables", [](std::string& s) { s[kVdpAt + 31] = s[kVdpAt + 31] == 2 ? 1 : 2; }},
    {"line 313", [](std::string& s) { set32(s, kVdpAt + 32, 313); }},
    {"line negative", [](std::string& s) { set32(s, kVdpAt + 32, uint32_t(-1)); }},
    {"1000 lines per frame", [](std::string& s) { set32(s, kVdpAt + 4, 1000); }},
    {"address 0x4000", [](std::string& s) { set16(s, kVdpAt + 38, 0x4000); }},
    {"address negative", [](std::string& s) { set16(s, kVdpAt + 38, 0x8001); }},
    {"name table past video RAM", [](std::string& s) { set32(s, kVdpAt + 40, le32(s, kVdpAt + 8) + 0x3FF0); }},
    {"pattern table off its register", [](std::string& s) { set32(s, kVdpAt + 44, le32(s, kVdpAt + 44) + 0x800); }},
    {"sprite attributes below the base", [](std::string& s) { set32(s, kVdpAt + 48, le32(s, kVdpAt + 8) - 4); }},
    {"sprite patterns huge", [](std::string& s) { set32(s, kVdpAt + 52, 0x7FFFFFFF); }},
    {"colour table off its register", [](std::string& s) { set32(s, kVdpAt + 56, le32(s, kVdpAt + 56) ^ 0x40); }},
    {"base moved without the tables", [](std::string& s) { set32(s, kVdpAt + 8, le32(s, kVdpAt + 8) + 0x100); }},
    {"colour mask changed", [](std::string& s) { set32(s, kVdpAt + 64, le32(s, kVdpAt + 64) ^ 0x1000); }},
    {"pattern mask changed", [](std::string& s) { set32(s, kVdpAt + 68, le32(s, kVdpAt + 68) ^ 0x800); }},
    {"frame width 1000", [](std::string& s) { set32(s, kVdpAt + 156, 1000); }},
    {"frame height 0", [](std::string& s) { set32(s, kVdpAt + 160, 0); }},
    {"sprite limit 200", [](std::string& s) { s[kVdpAt + 1] = char(200); }},
    {"psg clock 0", [](std::string& s) { set32(s, kPsgAt + 0, 0); }},
    {"noise width 0", [](std::string& s) { s[kPsgAt + 6] = 0; }},
    {"noise width 17", [](std::string& s) { s[kPsgAt + 6] = 17; }},
    {"latched channel 4", [](std::string& s) { s[kPsgAt + 7] = 4; }},
    {"latched volume flag 0x20", [](std::string& s) { s[kPsgAt + 8] = 0x20; }},
    {"attenuation 16", [](std::string& s) { s[kPsgAt + 12] = 16; }},
    {"tone period 0x400", [](std::string& s) { set16(s, kPsgAt + 16, 0x400); }},
    {"noise control 8", [](std::string& s) { s[kPsgAt + 20] = 8; }},
    {"tone counter far negative", [](std::string& s) { setDouble(s, kPsgAt + 24, -1e300); }},
    {"tone counter NaN", [](std::string& s) { setDouble(s, kPsgAt + 32, std::nan("")); }},
    {"tone counter infinite", [](std::string& s) { setDouble(s, kPsgAt + 40, INFINITY); }},
    {"tone output 2", [](std::string& s) { s[kPsgAt + 49] = 2; }},
    {"noise counter 5000", [](std::string& s) { setDouble(s, kPsgAt + 56, 5000.0); }},
    {"ticks per sample huge", [](std::string& s) { setDouble(s, kPsgAt + 64, 1e300); }},
    {"ticks per sample of another rate", [](std::string& s) { setDouble(s, kPsgAt + 64, 2000000.0 / (22050 * 16)); }},
    {"noise toggle 9", [](std::string& s) { s[kPsgAt + 72] = 9; }},
    {"noise output 3", [](std::string& s) { s[kPsgAt + 76] = 3; }},
    {"sample rate 0", [](std::string& s) { set32(s, kPsgAt + 80, 0); }},
    {"sample rate 48000", [](std::string& s) { set32(s, kPsgAt + 80, 48000); }},
};

TEST_F(SnapshotTest, DamagedFilesAreRejectedAndChangeNothing)
{
    ASSERT_NE(snapshotSaveTo("good.snp"), 0);
    const std::string good = gunzip("good.snp");
    ASSERT_EQ(good.size(), kConsoleStreamBytes);

    runBusyFrames(3);  // the live state differs from the file
    // One capture serves all the cases, because none of them may change the machine. A case that
    // did would also make the following comparisons fail.
    const MachineState before = machineCapture();
    for (const BadFile& bad : kBadFiles) {
        std::string s = good;
        bad.damage(s);
        writeGzip("bad.snp", s);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(snapshotLoadFrom("bad.snp"), 0) << bad.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "!!! Error reading snapshot file\n") << bad.what;
        // No success line may appear for a refused file.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << bad.what;
        // Catches a load that copies some records before it finds the bad one.
        expectSameState(machineCapture(), before, bad.what);
    }

    // The same stream undamaged loads: the cases fail for their damage only.
    writeGzip("bad.snp", good);
    // If this load failed, the refusals above would prove nothing about the damage.
    EXPECT_NE(snapshotLoadFrom("bad.snp"), 0);
}

TEST_F(SnapshotTest, DamagedCompressionIsRejectedAndChangesNothing)
{
    ASSERT_NE(snapshotSaveTo("good.snp"), 0);
    // Works on the packed bytes, one layer below the previous test: here the gzip stream itself is
    // broken.
    const std::string packed = readFileBytes("good.snp");
    runBusyFrames(3);
    const MachineState before = machineCapture();

    // A gzip file ends with 8 bytes, the CRC-32 and then the length, so size - 6 hits the third
    // byte of the checksum. With the trailer damaged or cut off, all the data still unpacks, which
    // means the loader must read through to the end of the stream before it changes anything. Ten
    // bytes are the fixed part of the header, with no data behind it.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"compressed data flipped", [&] { std::string b = packed; b[b.size() / 2] ^= 0x55; return b; }()},
        {"checksum wrong", [&] { std::string b = packed; b[b.size() - 6] ^= 0x01; return b; }()},
        {"trailer cut off", packed.substr(0, packed.size() - 8)},
        {"half the file", packed.substr(0, packed.size() / 2)},
        {"gzip header only", packed.substr(0, 10)},
    };
    for (const Case& c : cases) {
        // Written as raw bytes; writeGzip would pack the damaged file again and hide the damage
        // inside a good stream.
        writeFileBytes("bad.snp", c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(snapshotLoadFrom("bad.snp"), 0) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "!!! Error reading snapshot file\n") << c.what;
        expectSameState(machineCapture(), before, c.what);
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(snapshotLoadFrom("missing.snp"), 0);
    // A file that cannot be opened has its own message, distinct from one that cannot be read
    // properly.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "!!! Cannot open snapshot file\n");
    expectSameState(machineCapture(), before, "missing file");
}

// Random damage to a good stream, many times over: every file is either
// rejected with the live state untouched, or loaded into a machine that can
// then run a whole frame with picture and sound (checked for stray accesses
// by the sanitizer builds).
TEST_F(SnapshotTest, RandomlyDamagedFilesNeverLeaveAnUnsafeMachine)
{
    ASSERT_NE(snapshotSaveTo("good.snp"), 0);
    const std::string good = gunzip("good.snp");
    // A fixed seed makes the 300 rounds the same on every run, so a failure can be repeated.
    uint32_t seed = 2024;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int loaded = 0, rejected = 0;
    for (int round = 0; round < 300; ++round) {
        std::string s = good;
        // Damage the records, where the checks live (video RAM and memory
        // are plain bytes that any value fits).
        const size_t regions[][2] = {{kCpuAt, 36}, {kVdpAt, 164}, {kPsgAt, 88}};
        // Each round damages one to three bytes. Few enough hits leave some files acceptable,
        // which the counts at the end require.
        int hits = 1 + next() % 3;
        for (int h = 0; h < hits; ++h) {
            const size_t* region = regions[next() % 3];
            // Takes the top byte of the generator, because the low bits of such a sequence repeat
            // after a short period. The position is reduced to the length of the record, so a hit
            // stays inside it.
            s[region[0] + next() % region[1]] = static_cast<char>(next() >> 24);
        }
        writeGzip("fuzz.snp", s);
        // Captured anew in each round, as an accepted file from an earlier round has changed the
        // live machine.
        MachineState before = machineCapture();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int ok = snapshotLoadFrom("fuzz.snp");
        // The text is not needed, but the capture has to be ended: googletest allows only one per
        // stream at a time.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        if (ok) {
            ++loaded;
            // The result is dropped; drawing and rendering from the loaded values is the test.
            stepVideoAndSound();
        } else {
            ++rejected;
            expectSameState(machineCapture(), before, "rejected random damage");
        }
    }
    // Both outcomes must occur, or one branch of the loop would never have been tested.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(rejected, 0);
}

TEST_F(SnapshotTest, SavingReplacesTheFileOnlyWhenTheWholeStreamIsWritten)
{
    ASSERT_NE(snapshotSaveTo("keep.snp"), 0);
    // Holds the packed bytes of the first save, against which each failed save is compared.
    const std::string old = readFileBytes("keep.snp");
    runBusyFrames(2);

    struct Case {
        const char* what;
        std::function<void()> prepare;
        // The limit of 200 bytes is far below the size of a packed snapshot, so the write breaks
        // off after it has begun.
        uint64_t sizeLimit;  // 0: none
        std::string target;
        std::string message;
    } cases[] = {
        {"disk full part-way", [] {}, 200, "keep.snp", "!!! Error writing snapshot file\n"},
        {"directory missing", [] {}, 0, "nowhere/keep.snp", "!!! Cannot create snapshot file\n"},
        {"target is a directory", [] { std::filesystem::create_directory("dir.snp"); }, 0, "dir.snp",
         "!!! Error writing snapshot file\n"},
    };
    for (const Case& c : cases) {
        c.prepare();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int ok;
        if (c.sizeLimit != 0) {
            // The limit lasts only for this branch and is gone before the messages and files are
            // read back.
            FileSizeLimit limit(c.sizeLimit);
            ok = snapshotSaveTo(c.target);
        } else {
            ok = snapshotSaveTo(c.target);
        }
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        // Checked in every case, even where the target was a different path.
        EXPECT_EQ(readFileBytes("keep.snp"), old) << c.what;
        // No temporary file is left behind.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            names.push_back(entry.path().filename().string());
        // Directory entries come in no particular order, so they are sorted before the comparison.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"keep.snp"};
        // The last case creates this directory and it stays, so it belongs to the expected names
        // from then on.
        if (std::filesystem::exists("dir.snp")) expected = {"dir.snp", "keep.snp"};
        EXPECT_EQ(names, expected) << c.what;
    }

    // A good save replaces the old file and is readable like any new file.
    ASSERT_NE(snapshotSaveTo("keep.snp"), 0);
    // Two frames have run since the first save, so a successful save must give different bytes.
    EXPECT_NE(readFileBytes("keep.snp"), old);
    struct stat info{};
    ASSERT_EQ(stat("keep.snp", &info), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // The new file must have ordinary permissions: with a mask of 022 that is 0644. A file left
    // with the 0600 that is usual for temporary files would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
