// The bus maps of the three models: where reads and writes land, the
// reports on stderr for unmapped accesses, and the silent cases.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "core/cpu6502.h"
#include "machine_harness.h"
#include "video/vdp.h"

namespace {

constexpr uint16_t kReportPc = 0x1234;  // the processor's pc shown in reports

// A machine of the model with nothing loaded: a one-byte program at 0x0200.
void bootBare(MachineModel model)
{
    ASSERT_TRUE(harnessBootImage(model, {0xEA}, 0x0200));
    // Set after the boot, so the reports show this value and not the pc the boot left behind.
    cpu.pc = kReportPc;
}

// An empty report means the access must be silent; otherwise the text must match stderr exactly,
// newline included.
struct ReadCase {
    const char* name;
    MachineModel model;
    uint16_t address;
    uint8_t expected;
    const char* report;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Shuts the machine down after each case, also when an ASSERT leaves the test early, so the next
// boot does not meet an earlier machine.
class BusRead : public ::testing::TestWithParam<ReadCase> {
protected:
    void TearDown() override { harnessShutdown(); }
};

TEST_P(BusRead, ValueAndReport)
{
    const ReadCase& t = GetParam();
    bootBare(t.model);
    // Marker bytes in the image where the maps serve memory.
    machineMemory.image[0xF800] = 0xA5;
    // Written straight into the image, since the bus refuses writes to some of these addresses.
    // The marker also shows a map that hides memory: the console must give 0xFF and a report at
    // 0x3000 although 0x3C lies there, while the other two models return it.
    machineMemory.image[0x3000] = 0x3C;
    machineMemory.image[0x2100] = 0x21;
    machineMemory.image[0x1200] = 0x12;
    machineMemory.image[0xC000] = 0xC0;
    ::testing::internal::CaptureStderr();
    const uint8_t value = busRead(t.address);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), t.report);
    EXPECT_EQ(value, t.expected);
}

// An unmapped read gives 0xFF and a line with the address and the pc. Since 0xFF can also be a
// plain byte, as in CslRamEverywhere, only the report tells the two apart. The Salora rows test
// both edges of the gap, 0x2002 and 0x20FF, and 0x2100 just past it.
INSTANTIATE_TEST_SUITE_P(
    Maps, BusRead,
    ::testing::Values(
        ReadCase{"ConsoleRamStartsCleared", ModelCreatiVision, 0x0000, 0x00, ""},
        ReadCase{"ConsoleRamHasNoMirror", ModelCreatiVision, 0x0400, 0xFF, "BR: 0400 [1234]\n"},
        ReadCase{"ConsoleVdpPageRestIsUnmapped", ModelCreatiVision, 0x2002, 0xFF, "BR: 2002 [1234]\n"},
        ReadCase{"ConsoleWritePortPageIsNotReadable", ModelCreatiVision, 0x3000, 0xFF, "BR: 3000 [1234]\n"},
        ReadCase{"ConsoleUnloadedCartridgePage", ModelCreatiVision, 0xB000, 0xFF, "BR: B000 [1234]\n"},
        ReadCase{"ConsoleBelowTheBios", ModelCreatiVision, 0xF7FF, 0xFF, "BR: F7FF [1234]\n"},
        ReadCase{"ConsoleBiosFirstByte", ModelCreatiVision, 0xF800, 0xA5, ""},
        ReadCase{"CslRamEverywhere", ModelCsl, 0x0400, 0xFF, ""},
        ReadCase{"CslWritePortPageReadsTheImage", ModelCsl, 0x3000, 0x3C, ""},
        ReadCase{"CslSilentPoll1", ModelCsl, 0x28A9, 0xFF, ""},
        ReadCase{"CslSilentPoll2", ModelCsl, 0x2CA9, 0xFF, ""},
        ReadCase{"CslVdpPageRestIsUnmapped", ModelCsl, 0x2002, 0xFF, "BR: 2002 [1234]\n"},
        ReadCase{"CslBios", ModelCsl, 0xC000, 0xC0, ""},
        ReadCase{"SaloraVdpGapStart", ModelSalora, 0x2002, 0xFF, "BR: 2002 [1234]\n"},
        ReadCase{"SaloraVdpGapEnd", ModelSalora, 0x20FF, 0xFF, "BR: 20FF [1234]\n"},
        ReadCase{"SaloraAfterTheGap", ModelSalora, 0x2100, 0x21, ""},
        ReadCase{"SaloraAboveTheDiskWindow", ModelSalora, 0x1200, 0x12, ""},
        ReadCase{"SaloraWritePortPageReadsTheImage", ModelSalora, 0x3000, 0x3C, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Entries left out of stored become 0, which the test skips, so address 0x0000 itself cannot be
// listed as a place to check.
struct WriteCase {
    const char* name;
    MachineModel model;
    uint16_t address;
    const char* report;
    uint16_t stored[3];   // addresses that must now hold the value (0: unused)
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class BusWrite : public ::testing::TestWithParam<WriteCase> {
protected:
    void TearDown() override { harnessShutdown(); }
};

TEST_P(BusWrite, WhereTheByteLandsAndReport)
{
    const WriteCase& t = GetParam();
    bootBare(t.model);
    // The length is given because the image contains zero bytes, which would otherwise end the
    // string early.
    const std::string before(reinterpret_cast<const char*>(machineMemory.image), kAddressSpaceSize);
    ::testing::internal::CaptureStderr();
    busWrite(t.address, 0x5A);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), t.report);
    std::string after(reinterpret_cast<const char*>(machineMemory.image), kAddressSpaceSize);
    for (uint16_t at : t.stored) {
        if (at == 0) continue;
        EXPECT_EQ(static_cast<uint8_t>(after[at]), 0x5A) << std::hex << at;
        // Puts the old byte back once checked, so the comparison after the loop covers the whole
        // address space and fails on any byte changed beyond those listed.
        after[at] = before[at];
    }
    // Compared inside EXPECT_TRUE so that a failure does not print both images.
    EXPECT_TRUE(after == before) << "the write changed other image bytes";
}

// An empty report with an empty list means the write is dropped quietly, as at 0xC000 on two
// models, though 0xC001 is reported. In the mirrored rows one write must reach three places:
// 0x8FFF also lands at 0x0FFF and 0x4FFF.
INSTANTIATE_TEST_SUITE_P(
    Maps, BusWrite,
    ::testing::Values(
        WriteCase{"ConsoleRam", ModelCreatiVision, 0x03FF, "", {0x03FF}},
        WriteCase{"ConsoleAboveRam", ModelCreatiVision, 0x0400, "BW: 0400 5A [1234]\n", {}},
        WriteCase{"ConsoleReadPortPage", ModelCreatiVision, 0x2000, "BW: 2000 5A [1234]\n", {}},
        WriteCase{"ConsoleWritePortPageRestIsSilent", ModelCreatiVision, 0x3002, "", {}},
        WriteCase{"ConsoleCartridgeIsReadOnly", ModelCreatiVision, 0xA000, "BW: A000 5A [1234]\n", {}},
        WriteCase{"ConsoleBiosIsReadOnly", ModelCreatiVision, 0xF800, "BW: F800 5A [1234]\n", {}},
        WriteCase{"CslRam", ModelCsl, 0x0400, "", {0x0400}},
        WriteCase{"CslRamTop", ModelCsl, 0xBFFF, "", {0xBFFF}},
        WriteCase{"CslReadPortPage", ModelCsl, 0x2000, "BW: 2000 5A [1234]\n", {}},
        WriteCase{"CslWritePortPageRest", ModelCsl, 0x3002, "BW: 3002 5A [1234]\n", {}},
        WriteCase{"CslBiosStartIsSilent", ModelCsl, 0xC000, "", {}},
        WriteCase{"CslBios", ModelCsl, 0xC001, "BW: C001 5A [1234]\n", {}},
        WriteCase{"SaloraLowRamMirrored", ModelSalora, 0x0010, "", {0x0010, 0x4010, 0x8010}},
        WriteCase{"SaloraMiddleRamMirrored", ModelSalora, 0x4010, "", {0x0010, 0x4010, 0x8010}},
        WriteCase{"SaloraHighRamMirrored", ModelSalora, 0x8FFF, "", {0x0FFF, 0x4FFF, 0x8FFF}},
        WriteCase{"SaloraPlainRam", ModelSalora, 0x5000, "", {0x5000}},
        WriteCase{"SaloraPlainRamTop", ModelSalora, 0xBFFF, "", {0xBFFF}},
        WriteCase{"SaloraReadPortPage", ModelSalora, 0x2100, "BW: 2100 5A [1234]\n", {}},
        WriteCase{"SaloraWritePortPageRest", ModelSalora, 0x3002, "BW: 3002 5A [1234]\n", {}},
        WriteCase{"SaloraBiosStartIsSilent", ModelSalora, 0xC000, "", {}},
        WriteCase{"SaloraBios", ModelSalora, 0xFFFF, "BW: FFFF 5A [1234]\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class BusMap : public ::testing::Test {
protected:
    void TearDown() override { harnessShutdown(); }
};

TEST_F(BusMap, SaloraMirrorsReadBackThroughTheBus)
{
    bootBare(ModelSalora);
    busWrite(0x4010, 0x5A);
    EXPECT_EQ(busRead(0x0010), 0x5A);
    EXPECT_EQ(busRead(0x4010), 0x5A);
    EXPECT_EQ(busRead(0x8010), 0x5A);
}

TEST_F(BusMap, CartridgePageMaskMirrorsSmallRoms)
{
    bootBare(ModelCreatiVision);
    // The index is the top four bits of the address, and the mask is applied to the whole address:
    // 0xA812 & 0xF7FF = 0xA012. The 0x00 placed at 0xA812 would show up if the mask were ignored.
    cartridgeMap.pageMapped[0xA] = 1;
    cartridgeMap.pageMask[0xA] = 0xF7FF;
    machineMemory.image[0xA012] = 0x5C;
    machineMemory.image[0xA812] = 0x00;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(busRead(0xA812), 0x5C);
    EXPECT_EQ(busRead(0xA012), 0x5C);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(BusMap, MappedPageOverridesTheBiosRule)
{
    // A page mapped onto another (page 7 shown through page 4's mask) is
    // served without a report even where the image holds 0xFF.
    bootBare(ModelCreatiVision);
    // 0x7123 & 0x4FFF = 0x4123, so page 7 shows the byte stored in page 4. Page 4 itself is not
    // mapped, so reading 0x4123 directly still gives 0xFF and a report.
    cartridgeMap.pageMapped[0x7] = 1;
    cartridgeMap.pageMask[0x7] = 0x4FFF;
    machineMemory.image[0x4123] = 0x77;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(busRead(0x7123), 0x77);
    EXPECT_EQ(busRead(0x4123), 0xFF);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "BR: 4123 [1234]\n");
}

TEST_F(BusMap, ReportShowsTheCurrentProgramCounter)
{
    bootBare(ModelCreatiVision);
    cpu.pc = 0xBEEF;
    ::testing::internal::CaptureStderr();
    // 0x0800 lies above the console's RAM, which ends at 0x03FF, so both accesses are reported.
    busRead(0x0800);
    busWrite(0x0800, 0x01);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "BR: 0800 [BEEF]\nBW: 0800 01 [BEEF]\n");
}

// Enabling the frame interrupt while the frame flag is pending makes the
// control write ask for an interrupt. Only the console map passes it on.
class ControlPortInterrupt : public ::testing::TestWithParam<MachineModel> {
protected:
    void TearDown() override { harnessShutdown(); }
};

TEST_P(ControlPortInterrupt, RaisesPendingOnlyOnTheConsole)
{
    bootBare(GetParam());
    vdp.status = kStatusFrame;
    // The control port takes two writes, the value first and then 0x80 plus the register number.
    busWrite(0x3001, kR1InterruptEnable);
    busWrite(0x3001, 0x81);  // register 1
    // Shows that the register was written on every model, so a missing interrupt on the other two
    // is not due to a lost write.
    EXPECT_EQ(vdp.registers[1], kR1InterruptEnable);
    EXPECT_EQ(pendingVdpInterrupt, GetParam() == ModelCreatiVision ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Models, ControlPortInterrupt,
                         ::testing::Values(ModelCreatiVision, ModelCsl, ModelSalora));

TEST_F(BusMap, VideoPortsReachTheVideoProcessorInEveryModel)
{
    for (MachineModel model : {ModelCreatiVision, ModelCsl, ModelSalora}) {
        bootBare(model);
        // Address 0x0040 for writing, then a data byte.
        busWrite(0x3001, 0x40);
        // The same value twice, with two meanings: first the low address byte 0x40, then 0x40 as
        // the flag for writing with zero high address bits. Below, 0x00 as the second byte selects
        // reading.
        busWrite(0x3001, 0x40);
        busWrite(0x3000, 0x99);
        EXPECT_EQ(vdp.vram[0x0040], 0x99) << model;
        // Address 0x0040 for reading: a data read moves the address on.
        busWrite(0x3001, 0x40);
        busWrite(0x3001, 0x00);
        busRead(0x2000);
        EXPECT_EQ(vdp.address, 0x0041) << model;
        vdp.status = kStatusFrame;
        EXPECT_EQ(busRead(0x2001), kStatusFrame) << model;
        // Reading the status port must also clear the frame flag.
        EXPECT_EQ(vdp.status & kStatusFrame, 0) << model;
        // Each model needs its own shutdown before the next boot. TearDown calls it once more
        // after the loop, so harnessShutdown must bear a second call.
        harnessShutdown();
    }
}

}  // namespace

// --- Direct pages ------------------------------------------------------------------
// The processor reads and writes plain memory through busPages without
// decoding. Every page a table marks direct must behave exactly as the map
// does: each read gives what busRead gives, and each write changes that one
// byte of the image and nothing else, without a report.

struct PagesCase {
    // The cartridge pages are 4 KiB, but the two counts are in the table's smaller pages, 256 to
    // the address space, so one cartridge page covers 16 of them.
    const char* name;
    MachineModel model;
    std::vector<std::pair<int, uint32_t>> cartridgePages;  // mapped 4 KiB page, its mask
    int directReads;                                        // pages the table serves itself
    int directWrites;
};
void PrintTo(const PagesCase& c, std::ostream* os) { *os << c.name; }

class BusPagesAgree : public ::testing::TestWithParam<PagesCase> {
protected:
    void TearDown() override { harnessShutdown(); }
};

// Within a 256-byte page each step adds 7, and the high address byte is mixed in, so the same
// offset differs from page to page and a pointer to the wrong page shows. Address 0x1234 gives
// 0x6C ^ 0x12 = 0x7E.
uint8_t patternByte(int address) { return static_cast<uint8_t>(address * 7 ^ address >> 8); }

TEST_P(BusPagesAgree, WithTheMap)
{
    const PagesCase& c = GetParam();
    bootBare(c.model);
    for (const auto& [page, mask] : c.cartridgePages) {
        cartridgeMap.pageMapped[page] = 1;
        cartridgeMap.pageMask[page] = mask;
    }
    uint8_t* image = machineMemory.image;
    for (int a = 0; a < kAddressSpaceSize; ++a) image[a] = patternByte(a);
    // Must follow the changes to cartridgeMap, which were made by hand, so that the table answers
    // for the pages mapped above.
    busPagesRefresh();

    ::testing::internal::CaptureStderr();
    int directReads = 0;
    int directWrites = 0;
    for (int p = 0; p < kBusPageCount; ++p) {
        const uint16_t first = static_cast<uint16_t>(p << kBusPageShift);
        // The flag must be set exactly when the pointer names the page's own place in the image. A
        // mirrored page has a pointer to another place, and a page left to the bus has a null one;
        // for both the flag is clear.
        ASSERT_EQ(busPages.readIsImage[p] != 0, busPages.read[p] == image + first) << "page " << std::hex << first;
        ASSERT_EQ(busPages.writeIsImage[p] != 0, busPages.write[p] == image + first) << "page " << std::hex << first;
        if (const uint8_t* page = busPages.read[p]) {
            ++directReads;
            for (int i = 0; i <= kBusPageOffsetMask; ++i)
                ASSERT_EQ(page[i], busRead(static_cast<uint16_t>(first + i))) << "read at " << std::hex << first + i;
        }
        if (uint8_t* page = busPages.write[p]) {
            ++directWrites;
            // Copied anew for each page, so it already holds the writes made to earlier pages.
            std::vector<uint8_t> expected(image, image + kAddressSpaceSize);
            for (int i = 0; i <= kBusPageOffsetMask; ++i) {
                // The complement differs from the pattern in every bit, so a write that is lost
                // cannot go unnoticed.
                const uint8_t value = static_cast<uint8_t>(~patternByte(first + i));
                // Worked out from the table's pointer, not from the address, so a page that points
                // elsewhere is expected to change the byte it points to.
                expected[static_cast<size_t>(page + i - image)] = value;
                busWrite(static_cast<uint16_t>(first + i), value);
            }
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), image)) << "writes in page " << std::hex << first;
        }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Without the two counts a table that marks no page direct would pass the loop untested.
    EXPECT_EQ(directReads, c.directReads);
    EXPECT_EQ(directWrites, c.directWrites);
}

// ConsoleBare reads 4 pages of RAM and 8 of BIOS directly, and each mapped cartridge page adds 16.
// In ConsolePortPagesMapped, page 2 adds only 15 because the video ports stay with the bus, and
// page F's 16 take in the 8 of the BIOS. The mask 0xFFF0 repeats bytes inside a page, which no
// single pointer can show, so it adds none. Salora's mirrored RAM is not written directly, since
// one write there changes three bytes.
INSTANTIATE_TEST_SUITE_P(
    Models, BusPagesAgree,
    ::testing::Values(
        PagesCase{"ConsoleBare", ModelCreatiVision, {}, 4 + 8, 4},
        PagesCase{"ConsoleCartridge", ModelCreatiVision, {{0x4, 0xFFFF}, {0x5, 0xFFFF}, {0x6, 0xBFFF}, {0x7, 0xBFFF}},
                  4 + 8 + 64, 4},
        PagesCase{"ConsoleSmallRomMirrored", ModelCreatiVision, {{0xA, 0xF7FF}, {0xB, 0xB7FF}}, 4 + 8 + 32, 4},
        PagesCase{"ConsolePortPagesMapped", ModelCreatiVision, {{0x2, 0xFFFF}, {0x3, 0xFFFF}, {0xF, 0x7FFF}},
                  4 + 15 + 16 + 16, 4},
        PagesCase{"ConsoleMaskFoldsInsidePages", ModelCreatiVision, {{0x8, 0xFFF0}}, 4 + 8, 4},
        PagesCase{"Csl", ModelCsl, {}, 256 - 32, 256 - 48 - 64},
        PagesCase{"Salora", ModelSalora, {}, 256 - 3, 256 - 64 - 48 - 48}),
    [](const auto& info) { return std::string(info.param.name); });
