// The Salora model as a user runs it: "quillon -3" with our test BIOS and a
// disk ROM in bios/, a floppy image given with -e. The BIOS writes to the
// disk, then asks for a cassette block that does not exist; the error box
// ends the run, and shutdown writes the changed disk back.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/machine.h"
#include "process.h"
#include "salora/floppy.h"

namespace {

const std::string kPattern = std::string("\xD5\xAA\x96") + "QUILLON FLOPPY" + "\xDE\xAA\xEB";
constexpr char kFormatted = '\xE5';

TEST(SaloraProgram, DiskWrittenDuringARunIsSavedAtExit)
{
    const std::string dir = makeTempDir("salora-run");
    std::filesystem::create_directory(dir + "/bios");
    writeFileBytes(dir + "/bios/saloram.rom", readFileBytes(std::string(SALORA_ASM_DIR) + "/salora_bios.bin"));
    writeFileBytes(dir + "/bios/disk.rom", "DISK" + std::string(kDiskRomBytes - 4, '\x60'));
    const std::string blank(kFloppyImageBytes, kFormatted);
    writeFileBytes(dir + "/disk.img", blank);

    ProcessOptions options;
    options.workingDirectory = dir;
    options.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    const ProcessResult run =
        runProcess({QUILLON_BIN, "-3", "-e", "disk.img", "-c", "missing.cas", "-p", "printer.txt"}, options);

    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string mark(1, kStatusMark);
    EXPECT_NE(run.out.find(mark + " Floppy image disk.img\n"), std::string::npos) << run.out;

    const std::string disk = readFileBytes(dir + "/disk.img");
    ASSERT_EQ(disk.size(), blank.size());
    const size_t track1 = kFloppyTrackBytes;
    EXPECT_EQ(disk.substr(track1, kPattern.size()), kPattern);
    EXPECT_EQ(disk[track1 + kPattern.size()], 'P') << "the BIOS's verdict: R disk ROM, F read-back";
    std::string expected = blank;
    expected.replace(track1, kPattern.size() + 1, kPattern + "P");
    EXPECT_TRUE(disk == expected) << "only the written bytes changed";

    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) entries.insert(entry.path().filename());
    EXPECT_EQ(entries, (std::set<std::string>{"bios", "disk.img"})) << "no temporary file left behind";

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
