// The Salora floppy drive: head stepping and its limits, the turning track,
// the two-step write, the soft switches, loading the disk ROM and the disk,
// and writing a changed disk back without ever losing the old one.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/machine.h"
#include "process.h"
#include "salora/floppy.h"

namespace {

// Drives the floppy code through its soft switches and checks the shared floppyDrive state, the
// bytes returned and the files left on disk. Reads and writes on the disk ROM page act on that one
// global drive, so the fixture clears it before each test and works in a fresh directory. Tests
// often set the head or the dirty flag by hand, then let a switch access or floppyWriteBack do the
// rest. The motor has to be switched on before a step counts, and write mode before a latched byte
// is kept.
constexpr uint16_t kPhaseAddress[kFloppyPhases] = {0x1181, 0x1183, 0x1185, 0x1187};

// Owns the scratch directory, the machine memory and the cleared drive for one test. No disk or
// ROM file exists at the start; a test that needs one makes it.
class FloppyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempDir("floppy");
        diskPath = dir + "/disk.bin";
        settings = Settings{};
        settings.saloraMode = 1;
        ASSERT_TRUE(memoryAllocate());
        // The drive is a global that outlives a test. Zeroing it leaves the motor off, the head on
        // half-track 0 at byte 0, nothing dirty and an image of zeros, which later tells "never
        // loaded" from a blank disk's 0xFF.
        std::memset(&floppyDrive, 0, sizeof floppyDrive);
        previousDirectory = std::filesystem::current_path();
        // The disk ROM is looked for as bios/disk.rom relative to the current directory, so the
        // process has to stand inside the scratch directory.
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        // Leave the scratch directory before it is removed below, so that the process does not
        // stay in a deleted one.
        std::filesystem::current_path(previousDirectory);
        memoryFree();
        settings = Settings{};
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Expects 0 from every step, which holds only with the motor on; with it off a phase switch
    // answers 0x80.
    void stepTo(std::initializer_list<int> phases)
    {
        for (int phase : phases) EXPECT_EQ(diskRomRead(kPhaseAddress[phase]), 0);
    }

    // A disk whose every byte tells its track and position apart.
    static std::string patternedDisk(size_t size)
    {
        // The value is track * 3 + position * 7, cut to eight bits: track 0 starts 0, 7, 14, track
        // 1 starts 3, 10, 17, and track 39 starts with 117. Values repeat every 256 positions in a
        // track.
        std::string disk(size, '\0');
        for (size_t i = 0; i < size; ++i)
            disk[i] = static_cast<char>((i / kFloppyTrackBytes) * 3 + (i % kFloppyTrackBytes) * 7);
        return disk;
    }

    std::string dir;
    std::string diskPath;
    std::filesystem::path previousDirectory;
};

// One head movement: the state before it, the phases switched on in order, and the half-track
// where the head must end.
struct StepCase {
    const char* name;
    int lastPhase;
    int halfTrack;
    std::vector<int> phases;
    int expectedHalfTrack;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// A phase one above the last, counted modulo 4, moves the head one half-track inward; any other
// phase, the same one included, moves it outward. So 3 to 0 is inward and 0 to 3 outward. In the
// case from 77 the five inward steps give 78, 79 and then stay at 79.
const StepCase kStepCases[] = {
    {"inward", 3, 10, {0, 1, 2, 3}, 14},
    {"outward", 0, 10, {3, 2, 1, 0}, 6},
    {"same phase again moves outward", 1, 10, {1, 1}, 8},
    {"outward stops at 0", 1, 1, {0, 3, 2, 1}, 0},
    {"inward stops at 79", 3, 77, {0, 1, 2, 3, 0}, 79},
    {"skipping a phase moves outward", 0, 20, {2}, 19},
};

class FloppyStepping : public FloppyTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FloppyStepping, HeadMovesByHalfTracks)
{
    const StepCase& c = GetParam();
    floppyDrive.lastPhase = c.lastPhase;
    floppyDrive.halfTrack = c.halfTrack;
    // A non-zero start makes the last check meaningful: after stepping, reading begins at byte 0
    // of the track.
    floppyDrive.bytePosition = 100;
    EXPECT_EQ(diskRomRead(kDriveMotorOn), 0);
    for (int phase : c.phases) EXPECT_EQ(diskRomRead(kPhaseAddress[phase]), 0);
    EXPECT_EQ(floppyDrive.halfTrack, c.expectedHalfTrack);
    EXPECT_EQ(floppyDrive.lastPhase, c.phases.back());
    EXPECT_EQ(floppyDrive.bytePosition, 0);
}

INSTANTIATE_TEST_SUITE_P(Sequences, FloppyStepping, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // spaces of the readable case names are replaced.
                             std::string n = info.param.name;
                             for (char& ch : n) if (ch == ' ') ch = '_';
                             return n;
                         });

// SetUp left the motor off, so phase 0, which would be an inward step after phase 3, must change
// neither the head, the last phase nor the byte position.
TEST_F(FloppyTest, StepperDoesNothingWithTheMotorOff)
{
    floppyDrive.halfTrack = 10;
    floppyDrive.lastPhase = 3;
    floppyDrive.bytePosition = 5;
    EXPECT_EQ(diskRomRead(kPhaseAddress[0]), 0x80);
    EXPECT_EQ(floppyDrive.halfTrack, 10);
    EXPECT_EQ(floppyDrive.lastPhase, 3);
    EXPECT_EQ(floppyDrive.bytePosition, 5);
}

TEST_F(FloppyTest, TrackTurnsUnderTheHead)
{
    writeFileBytes(diskPath, patternedDisk(kFloppyImageBytes));
    std::filesystem::create_directory("bios");
    // The ROM's content plays no part here, but floppyLoad returns 0 without the file.
    writeFileBytes("bios/disk.rom", std::string(kDiskRomBytes, '\x60'));
    ASSERT_EQ(floppyLoad(diskPath), 1);
    const std::string disk = patternedDisk(kFloppyImageBytes);

    // Half-track 79 is on track 39, the last one.
    diskRomRead(kDriveMotorOn);
    // With last phase 0, switching on phase 1 is a single inward step, 78 to 79, so the track is
    // reached through the stepper itself.
    floppyDrive.halfTrack = 78;
    floppyDrive.lastPhase = 0;
    stepTo({1});
    ASSERT_EQ(floppyDrive.halfTrack, 79);
    const size_t track = 39 * kFloppyTrackBytes;
    for (int i = 0; i < kFloppyTrackBytes; ++i) {
        // Each data read returns the byte under the head and moves on by one. The loop stops at
        // the first mismatch to avoid thousands of failure messages.
        if (diskRomRead(kDriveData) != static_cast<uint8_t>(disk[track + i])) {
            ADD_FAILURE() << "byte " << i;
            break;
        }
    }
    // After 5632 reads the position is back at 0 of the same track; without the wrap this read
    // would go past the end of the image.
    EXPECT_EQ(diskRomRead(kDriveData), static_cast<uint8_t>(disk[track])) << "first byte again";
    EXPECT_EQ(diskRomRead(kDriveData), static_cast<uint8_t>(disk[track + 1]));
}

TEST_F(FloppyTest, WrittenBytesReadBackAndOnlyLatchedBytesAreWritten)
{
    // Fill with a value that is not written below, so that untouched bytes can be recognised.
    std::memset(floppyDrive.image, 0xFF, sizeof floppyDrive.image);
    diskRomRead(kDriveMotorOn);
    floppyDrive.halfTrack = 6;  // track 3

    diskRomWrite(kDriveLatch, 0x11);  // write mode off: lost
    diskRomWrite(kDriveWriteMode, 0);
    // A data read in write mode with nothing latched returns 0, writes nothing and does not move
    // the head; the check at the end that 0xD5 lies on the first byte of track 3 depends on that.
    EXPECT_EQ(diskRomRead(kDriveData), 0) << "no byte latched";
    EXPECT_FALSE(floppyDrive.dirty);
    for (uint8_t value : {0xD5, 0xAA, 0x96}) {
        // Writing takes two accesses: the latch write only holds the value, and the data read that
        // follows puts it in the image and moves the head on.
        diskRomWrite(kDriveLatch, value);
        EXPECT_EQ(diskRomRead(kDriveData), value);
    }
    EXPECT_TRUE(floppyDrive.dirty);

    diskRomRead(kDriveMotorOff);  // also back to the start of the track
    EXPECT_FALSE(floppyDrive.writeMode);
    diskRomRead(kDriveMotorOn);
    EXPECT_EQ(diskRomRead(kDriveData), 0xD5);
    EXPECT_EQ(diskRomRead(kDriveData), 0xAA);
    EXPECT_EQ(diskRomRead(kDriveData), 0x96);
    EXPECT_EQ(diskRomRead(kDriveData), 0xFF);
    // Half-track 6 is track 3, whose first byte is at 3 * 5632 = 16896 in the image.
    EXPECT_EQ(floppyDrive.image[3 * kFloppyTrackBytes], 0xD5);
    EXPECT_EQ(floppyDrive.image[3 * kFloppyTrackBytes - 1], 0xFF) << "track 2 untouched";
}

TEST_F(FloppyTest, WritingAfterTheLastByteOfTheLastTrackWrapsToItsStart)
{
    std::memset(floppyDrive.image, 0xFF, sizeof floppyDrive.image);
    diskRomRead(kDriveMotorOn);
    floppyDrive.halfTrack = 79;
    // Reading the full track brings the head round to its start, so the first write must land at
    // 39 * 5632 = 219648 and not at 225280, just past the image.
    for (int i = 0; i < kFloppyTrackBytes; ++i) diskRomRead(kDriveData);  // read the whole track
    diskRomWrite(kDriveWriteMode, 0);
    diskRomWrite(kDriveLatch, 0x42);
    EXPECT_EQ(diskRomRead(kDriveData), 0x42);
    EXPECT_EQ(floppyDrive.image[39 * kFloppyTrackBytes], 0x42);
    // These 5631 writes fill positions 1 to 5631, the last being the final byte of the image. The
    // 0x44 after them must then replace the 0x42 at position 0.
    for (int i = 0; i < kFloppyTrackBytes - 1; ++i) {
        diskRomWrite(kDriveLatch, 0x43);
        diskRomRead(kDriveData);
    }
    diskRomWrite(kDriveLatch, 0x44);
    diskRomRead(kDriveData);
    EXPECT_EQ(floppyDrive.image[39 * kFloppyTrackBytes], 0x44) << "wrapped after 5632 writes";
    EXPECT_EQ(floppyDrive.image[kFloppyImageBytes - 1], 0x43);
}

// One access to the disk ROM page; an empty output means that the switch must stay silent.
struct SwitchCase {
    uint16_t address;
    bool write;
    const char* output;  // standard output line
};

TEST_F(FloppyTest, UnlistedSwitchesReportOnTheStandardOutput)
{
    const SwitchCase cases[] = {
        {0x118B, false, "DROM-UR: 118B\n"}, {0x1100, false, "DROM-UR: 1100\n"},
        {0x11FF, false, "DROM-UR: 11FF\n"}, {0x1140, false, ""},
        {0x1180, false, ""},                {0x1189, false, ""},
        {0x118D, false, ""},                {0x1128, false, ""},
        {0x1180, true, "DROM-UW: 1180\n"},  {0x118C, true, "DROM-UW: 118C\n"},
        {0x118D, true, ""},                 {0x118F, true, ""},
    };
    // The drive is not cleared between cases, so switches touched earlier stay in effect. A read
    // must return 0 even when it is reported.
    for (const SwitchCase& c : cases) {
        testing::internal::CaptureStdout();
        if (c.write) {
            diskRomWrite(c.address, 0x00);
        } else {
            EXPECT_EQ(diskRomRead(c.address), 0) << std::hex << c.address;
        }
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << std::hex << c.address;
    }
}

TEST_F(FloppyTest, ReadModeSwitchesLeaveWriteMode)
{
    for (uint16_t address : {kDriveReadMode, kDriveReadModeToo, kDriveMotorOff}) {
        // Write mode is entered again for each address, because the previous read has just left
        // it.
        diskRomWrite(kDriveWriteMode, 0);
        diskRomRead(address);
        EXPECT_FALSE(floppyDrive.writeMode) << std::hex << address;
    }
}

TEST_F(FloppyTest, LoadPutsTheDiskRomAtItsAddressAndPadsAShortDisk)
{
    std::filesystem::create_directory("bios");
    // The ROM is 100 bytes too long on purpose. Its byte 7936 is 0x01, so copying too much would
    // overwrite the 0xFF checked just behind the ROM area.
    std::string rom(kDiskRomBytes + 100, '\0');
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<char>(i * 13 + 1);
    writeFileBytes("bios/disk.rom", rom);
    // 16913 bytes, ending 17 bytes into track 3, so the padding has to start in the middle of a
    // track.
    const std::string shortDisk = patternedDisk(3 * kFloppyTrackBytes + 17);
    writeFileBytes(diskPath, shortDisk);

    ASSERT_EQ(floppyLoad(diskPath), 1);
    EXPECT_EQ(std::memcmp(machineMemory.image + kDiskRomAddress, rom.data(), kDiskRomBytes), 0);
    EXPECT_EQ(machineMemory.image[kDiskRomAddress + kDiskRomBytes], 0xFF) << "7936 bytes at most";
    EXPECT_EQ(std::memcmp(floppyDrive.image, shortDisk.data(), shortDisk.size()), 0);
    for (size_t i = shortDisk.size(); i < sizeof floppyDrive.image; ++i) {
        if (floppyDrive.image[i] != 0xFF) {
            ADD_FAILURE() << "byte " << i << " not padded";
            break;
        }
    }
}

TEST_F(FloppyTest, WithoutADiskRomNothingIsLoaded)
{
    writeFileBytes(diskPath, patternedDisk(kFloppyImageBytes));
    EXPECT_EQ(floppyLoad(diskPath), 0);
    // Zero is what SetUp left. A loaded disk would have 7 here and a blank one 0xFF, so this shows
    // that the image was not touched at all.
    EXPECT_EQ(floppyDrive.image[1], 0x00);
    EXPECT_EQ(machineMemory.image[kDiskRomAddress], 0xFF);
}

TEST_F(FloppyTest, MissingDiskReadsBlankAndIsCreatedOnlyWhenWritten)
{
    std::filesystem::create_directory("bios");
    writeFileBytes("bios/disk.rom", std::string(kDiskRomBytes, '\x60'));
    floppyLoad(diskPath);
    diskRomRead(kDriveMotorOn);
    EXPECT_EQ(diskRomRead(kDriveData), 0xFF);
    // Reading alone does not mark the disk as changed, so this call must do nothing.
    floppyWriteBack(diskPath);
    EXPECT_FALSE(std::filesystem::exists(diskPath)) << "nothing written, nothing created";

    diskRomWrite(kDriveWriteMode, 0);
    diskRomWrite(kDriveLatch, 0x5A);
    diskRomRead(kDriveData);
    floppyWriteBack(diskPath);
    const std::string written = readFileBytes(diskPath);
    ASSERT_EQ(written.size(), static_cast<size_t>(kFloppyImageBytes));
    EXPECT_EQ(written[0], '\xFF');
    EXPECT_EQ(written[1], '\x5A') << "written where the head was, after the byte read";
    EXPECT_EQ(written[2], '\xFF');
    // Makes sure that the loop below has at least one entry to look at.
    EXPECT_EQ(std::filesystem::directory_iterator(dir) != std::filesystem::directory_iterator(), true);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_TRUE(entry.path().filename() == "disk.bin" || entry.path().filename() == "bios")
            << "left behind: " << entry.path();
}

TEST_F(FloppyTest, UnchangedDiskIsNotRewritten)
{
    std::filesystem::create_directory("bios");
    writeFileBytes("bios/disk.rom", std::string(kDiskRomBytes, '\x60'));
    const std::string shortDisk = patternedDisk(1000);
    writeFileBytes(diskPath, shortDisk);
    floppyLoad(diskPath);
    diskRomRead(kDriveMotorOn);
    // In memory the disk is padded to full size, so a needless write-back would show as a file
    // grown from 1000 to 225280 bytes.
    for (int i = 0; i < 20; ++i) diskRomRead(kDriveData);
    floppyWriteBack(diskPath);
    EXPECT_EQ(readFileBytes(diskPath), shortDisk) << "a short disk stays short when unchanged";
}

// Lowers the file size limit for the life of the object, so that writes
// past it fail the way a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Passing the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
        // the write fails with an error that the code under test can handle.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit is lowered; an unprivileged process could not raise the hard limit
        // again.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(FloppyTest, FailedWriteBackLeavesTheOldDiskWhole)
{
    const std::string oldDisk = patternedDisk(kFloppyImageBytes);
    writeFileBytes(diskPath, oldDisk);
    // Zeros differ from the old disk, so even a partly overwritten file would be noticed.
    std::memset(floppyDrive.image, 0x00, sizeof floppyDrive.image);
    floppyDrive.dirty = true;

    testing::internal::CaptureStderr();
    {
        // The limit lies below the 225280 bytes needed, so the write stops part way. The inner
        // scope lifts it before the captured text and the files are read.
        FileSizeLimit limit(100000);
        floppyWriteBack(diskPath);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "*ERROR* bad write to " + diskPath + " needed 225280, got 100000\n");
    EXPECT_EQ(readFileBytes(diskPath), oldDisk);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

TEST_F(FloppyTest, UnwritablePlaceReportsAndKeepsTheOldDisk)
{
    const std::string oldDisk = patternedDisk(kFloppyImageBytes);
    writeFileBytes(diskPath, oldDisk);
    floppyDrive.dirty = true;

    // A directory where no file can be made beside it.
    const std::string nowhere = dir + "/missing/disk.bin";
    testing::internal::CaptureStderr();
    floppyWriteBack(nowhere);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*ERROR* cannot open " + nowhere + " for writing!\n");

    // A disk the user made read-only is not replaced.
    if (geteuid() != 0) {
        // Skipped for root, whom file permissions do not stop. The message expected here also
        // needs the drive to be still dirty after the failed call above, since an unchanged disk
        // is not written.
        std::filesystem::permissions(diskPath, std::filesystem::perms::owner_read);
        testing::internal::CaptureStderr();
        floppyWriteBack(diskPath);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "*ERROR* cannot open " + diskPath + " for writing!\n");
        EXPECT_EQ(readFileBytes(diskPath), oldDisk);
    }
}

TEST_F(FloppyTest, WriteBackKeepsTheFilePermissions)
{
    writeFileBytes(diskPath, patternedDisk(kFloppyImageBytes));
    namespace fs = std::filesystem;
    // Mode 0640 is set explicitly so that the result does not depend on the umask; the write-back
    // has to carry it over to the new content.
    fs::permissions(diskPath, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    floppyDrive.dirty = true;
    floppyWriteBack(diskPath);
    EXPECT_EQ(fs::status(diskPath).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(readFileBytes(diskPath).size(), static_cast<size_t>(kFloppyImageBytes));
}

}  // namespace
