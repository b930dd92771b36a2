// Every failure of the deck: its line on the standard error stream, its
// error box, and whether a repeat reports again. errorCount only grows.
#include <gtest/gtest.h>

#include <functional>

#include "core/cpu6502.h"
#include "deck_fixture.h"

using namespace decktest;

namespace {

// With 0x70 in the accumulator each handshake is a 1 bit, so the eighth completes 0xFF and makes
// the deck append it. The image is first opened by that append, so open and write failures need
// all eight.
void recordByte()
{
    cpu.a = 0x70;
    for (int k = 0; k < 8; ++k) deckPortAWrite(kDeckHandshakeValue);
}

// A block whose header promises 100 data bytes of which 10 are present.
std::vector<uint8_t> truncatedBlock()
{
    std::vector<uint8_t> image(20, 0x00);
    // Marker, load address, then the length with its low byte first: 100, 0x00 promises 100 bytes
    // and the next line supplies 10.
    image.insert(image.end(), {0x01, 0xA5, 0x99, 0x5A, 0x00, 0x60, 100, 0x00});
    image.insert(image.end(), 10, 0x42);
    return image;
}

struct FailureRow {
    const char* name;
    std::function<void(DeckTest&, std::string& path)> arrange;  // may change the cassette path
    std::function<void()> act;         // the failing operation
    std::function<void()> actAgain;    // the same failure once more
    const char* stderrFormat;          // with "%s" for the path; "" for nothing
    bool stderrEveryTime;
    const char* box;                   // null: no box
    bool boxEveryTime;
    // Counted even when the line and the box are held back: with 1, errorCount must be 1 after the
    // first attempt and 2 after the repeat.
    uint32_t errorsPerFailure;
};

void PrintTo(const FailureRow& c, std::ostream* os) { *os << c.name; }

class DeckFailure : public DeckTest, public ::testing::WithParamInterface<FailureRow> {};

// The player row arranges nothing because SetUp names a tape file without creating it. On Linux
// /dev/full can be opened but refuses written data, so only the append fails. The second row
// repeats through a different loader function and still expects no second box. The short read
// rewinds first because its first attempt has consumed the block.
const FailureRow kRows[] = {
    {"player_cannot_open", [](DeckTest&, std::string&) {},
     [] { deckInput(); }, [] { setClock(900000); deckInput(); },
     "\xFE Cannot open %s for reading\n", false, "LOAD FILE DOES NOT EXIST", false, 1},
    {"block_loader_cannot_open", [](DeckTest&, std::string&) { settings.saloraMode = 1; },
     [] { deckLoadProgramBlock(); }, [] { deckLoadBlockAtPointer(); },
     "", false, "LOAD FILE DOES NOT EXIST", false, 1},
    {"recorder_cannot_create", [](DeckTest& t, std::string& path) { path = t.dir + "/no/such/dir/tape.cas"; },
     recordByte, recordByte,
     "\xFE Cannot open %s for writing\n", false, "CANNOT CREATE OUTPUT FILE", false, 1},
    {"byte_cannot_be_appended", [](DeckTest&, std::string& path) { path = "/dev/full"; },
     recordByte, recordByte,
     "", false, "CANNOT WRITE TO OUTPUT", true, 1},
    {"block_loader_reads_short",
     [](DeckTest& t, std::string&) { settings.saloraMode = 1; t.writeTape(truncatedBlock()); },
     [] { deckLoadBlock(); }, [] { deckRewind(); deckLoadBlock(); },
     "", false, "BAD READ FROM INPUT FILE", false, 1},
    {"stray_handshake", [](DeckTest&, std::string&) {},
     [] { cpu.a = 0x12; deckPortAWrite(kDeckHandshakeValue); },
     [] { cpu.a = 0x13; deckPortAWrite(kDeckHandshakeValue); },
     "Sorry, the droids are not with us today!\n", true, nullptr, false, 0},
};

std::string format(const char* f, const std::string& path)
{
    char buffer[512];
    // A format without %s ignores the extra argument. Text beyond 511 characters is cut, so a very
    // long scratch path would break the comparison.
    std::snprintf(buffer, sizeof buffer, f, path.c_str());
    return buffer;
}

TEST_P(DeckFailure, ReportsAsTabled)
{
    const FailureRow& row = GetParam();
    std::string path = tapePath;
    row.arrange(*this, path);
    settings.cassettePath = path;

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Wipes the pixels and quitRequested of the previous attempt, so a box seen now was drawn
        // now. The deck is not reset, so its once-only reports and errorCount carry over.
        clearFrame();
        testing::internal::CaptureStderr();
        (attempt == 1 ? row.act : row.actAgain)();
        const std::string err = testing::internal::GetCapturedStderr();

        const bool expectLine = attempt == 1 || row.stderrEveryTime;
        EXPECT_EQ(err, expectLine ? format(row.stderrFormat, path) : "");
        const bool expectBox = row.box != nullptr && (attempt == 1 || row.boxEveryTime);
        if (expectBox) {
            EXPECT_TRUE(boxShown(row.box)) << "box " << row.box;
        } else {
            EXPECT_FALSE(anyBoxShown());
        }
        EXPECT_EQ(cassetteDeck.errorCount, row.errorsPerFailure * attempt);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeckFailure, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The missing directory makes the eighth handshake fail. The snapshot takes its place and name
// from romPath, game.rom giving game.snp, so it does not depend on the cassette path.
TEST_F(DeckTest, FailingToCreateTheImageSavesASnapshotFirst)
{
    settings.cassettePath = dir + "/no/such/dir/tape.cas";
    testing::internal::CaptureStderr();
    recordByte();
    testing::internal::GetCapturedStderr();
    const std::string snapshot = readFileBytes(dir + "/game.snp");
    ASSERT_GE(snapshot.size(), 2u) << "snapshot beside the cartridge";
    EXPECT_EQ(snapshot.substr(0, 2), "\x1F\x8B") << "a gzip stream";
    // The byte that could not be saved is dropped, so the next handshake begins a new byte.
    EXPECT_EQ(cassetteDeck.writeCount, 0u);
    EXPECT_EQ(cassetteDeck.writeByte, 0u);
}

TEST_F(DeckTest, ShortHeaderLeavesMemoryAloneAndReportsOnce)
{
    settings.saloraMode = 1;
    // Marker, a whole load address, then half a length word.
    writeTape({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xA5, 0x99, 0x5A, 0x00, 0x60, 0x05});
    // Copied before the load, so the last check catches a store at any address, not only at the
    // load address.
    const std::vector<uint8_t> before(machineMemory.image, machineMemory.image + kAddressSpaceSize);
    deckLoadBlock();
    EXPECT_TRUE(boxShown("BAD READ FROM INPUT FILE"));
    // The length word and then the data: two short reads, one box.
    EXPECT_EQ(cassetteDeck.errorCount, 2u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machineMemory.image));
}

}  // namespace
