// BIOS and cartridge loading: where each byte of a file lands, which pages
// answer and how they mirror, the directory search, the Salora and VPOKE
// patches, and the outcome of every kind of bad file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/loader.h"
#include "core/machine.h"
#include "process.h"
#include "startup_support.h"

namespace {

// Each test gets default settings, an empty cartridge map, newly allocated memory and its own
// scratch directory as the working directory. The loaders report through their return value,
// standard error, the path they were handed, the memory image and the cartridge map, and the
// helpers below expose these for checking.
class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = Settings{};
        cartridgeMapClear();
        ASSERT_TRUE(memoryAllocate());
        char buffer[4096];
        // The tests pass relative names, and the loaders' bios/ and roms/ prefixes are relative
        // too, so the search only finds the scratch files from inside that directory. The old
        // directory is kept for TearDown().
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        savedDirectory = buffer;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override
    {
        // Leave the scratch directory first: TearDown() runs before the fixture's members, dir
        // among them, are destroyed.
        EXPECT_EQ(chdir(savedDirectory.c_str()), 0);
        memoryFree();
        settings = Settings{};
    }

    // The raw image byte, with no page mask applied. Use mirrored() for what a mapped page shows.
    uint8_t at(uint16_t address) const { return machineMemory.image[address]; }
    // What a read of `address` in a mapped page sees: the image byte at the
    // address masked by the page's mask.
    uint8_t mirrored(uint16_t address) const
    {
        // The top four address bits choose the mask. With 0xF7FF on page 0xA, 0xA800 becomes
        // 0xA000; with 0x47FF on page 7, 0x7810 becomes 0x4010, so a mask can also lead into
        // another page. Whether the page is mapped is not checked here.
        return machineMemory.image[address & cartridgeMap.pageMask[address >> 12]];
    }
    // Page numbers come out in ascending order, so the expected lists must be sorted as well.
    std::vector<int> mappedPages() const
    {
        std::vector<int> pages;
        for (int page = 0; page < kPageCount; ++page)
            if (cartridgeMap.pageMapped[page]) pages.push_back(page);
        return pages;
    }

    // The path is passed by reference because a successful search rewrites it. err is replaced on
    // each call and is empty when the loader printed nothing.
    int loadCartridgeCapturing(std::string& path, std::string& err)
    {
        ::testing::internal::CaptureStderr();
        const int result = loadCartridge(path);
        err = ::testing::internal::GetCapturedStderr();
        return result;
    }
    int loadBiosCapturing(std::string& path, uint16_t address, std::string& err)
    {
        ::testing::internal::CaptureStderr();
        // loadBios() takes a pointer to the destination and not an address, so the caller chooses
        // where in the image the BIOS starts.
        const int result = loadBios(path, machineMemory.image + address);
        err = ::testing::internal::GetCapturedStderr();
        return result;
    }

    ScratchDir dir;
    std::string savedDirectory;
};

// The cartridge layouts of the console: each piece of the file, in file
// order, goes to its 4 KiB page; smaller boards leave address lines open,
// which the page masks reproduce.
TEST_F(Loader, EveryCartridgeSizeLandsInItsPagesWithItsMasks)
{
    struct Piece {
        int bytes;
        uint16_t address;
    };
    // The pieces are in file order and together make up the whole size. mapped lists the pages
    // that must answer, and masks only those whose mask differs from 0xFFFF.
    struct Row {
        int size;
        std::vector<Piece> pieces;
        std::vector<int> mapped;
        std::vector<std::pair<int, uint16_t>> masks;   // page, mask; others 0xFFFF
    };
    // Masks are checked for unmapped pages too, which is why the 8 KiB row gives page 4 a mask
    // without listing it as mapped. From 8 KiB up the file starts at 0xA000, while the 4 and 6 KiB
    // files start at 0xB000.
    const std::vector<Row> rows = {
        {4096, {{4096, 0xB000}}, {0xB}, {}},
        {6144, {{4096, 0xB000}, {2048, 0xA000}}, {0xA, 0xB}, {{0xA, 0xF7FF}}},
        {8192, {{4096, 0xA000}, {4096, 0xB000}}, {0x7, 0xA, 0xB}, {{0x4, 0x4FFF}, {0x7, 0x4FFF}}},
        {10240, {{4096, 0xA000}, {4096, 0xB000}, {2048, 0x4000}}, {0x4, 0x7, 0xA, 0xB},
         {{0x4, 0x47FF}, {0x7, 0x47FF}}},
        {12288, {{4096, 0xA000}, {4096, 0xB000}, {4096, 0x4000}}, {0x4, 0x7, 0xA, 0xB},
         {{0x4, 0x4FFF}, {0x7, 0x4FFF}}},
        {16384, {{4096, 0xA000}, {4096, 0xB000}, {4096, 0x8000}, {4096, 0x9000}}, {0x8, 0x9, 0xA, 0xB}, {}},
        {18432, {{4096, 0xA000}, {4096, 0xB000}, {4096, 0x8000}, {4096, 0x9000}, {2048, 0x7000}},
         {0x7, 0x8, 0x9, 0xA, 0xB}, {{0x7, 0x77FF}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("cartridge of " + std::to_string(row.size) + " bytes");
        // Start from blank memory, so bytes left by the previous row can't make a misplaced piece
        // look right.
        memoryFree();
        ASSERT_TRUE(memoryAllocate());
        const std::string file = patternBytes(static_cast<size_t>(row.size), static_cast<unsigned>(row.size));
        dir.write("cart.bin", file);
        std::string path = "cart.bin";
        std::string err;
        ASSERT_NE(loadCartridgeCapturing(path, err), 0);
        EXPECT_EQ(err, "");

        // Walks the file alongside its pieces: for 6144 bytes, offset 0 is compared at 0xB000 and
        // then offset 4096 at 0xA000.
        size_t offset = 0;
        for (const Piece& piece : row.pieces) {
            EXPECT_EQ(std::memcmp(machineMemory.image + piece.address, file.data() + offset,
                                  static_cast<size_t>(piece.bytes)), 0)
                << "piece at file offset " << offset << " should be at " << std::hex << piece.address;
            offset += static_cast<size_t>(piece.bytes);
        }
        EXPECT_EQ(mappedPages(), row.mapped);
        // Going through every page, not just the listed ones, catches a mask left over from the
        // previous row.
        for (int page = 0; page < kPageCount; ++page) {
            uint32_t expected = 0xFFFF;
            for (const auto& [maskedPage, mask] : row.masks)
                if (maskedPage == page) expected = mask;
            EXPECT_EQ(cartridgeMap.pageMask[page], expected) << "page " << page;
        }
    }
}

TEST_F(Loader, SmallChipsAreSeenTwiceThroughTheirMasks)
{
    // 6 KiB: the 2 KiB piece (file offset 4096) at 0xA000 and again at 0xA800.
    const std::string six = patternBytes(6144, 1);
    dir.write("six.bin", six);
    std::string path = "six.bin";
    ASSERT_NE(loadCartridge(path), 0);
    // The mask 0xF7FF clears bit 11: 0xA800 becomes 0xA000, and 0xAFFF becomes 0xA7FF, which is
    // file offset 4096 + 2047 = 6143.
    EXPECT_EQ(mirrored(0xA000), static_cast<uint8_t>(six[4096]));
    EXPECT_EQ(mirrored(0xA800), static_cast<uint8_t>(six[4096]));
    EXPECT_EQ(mirrored(0xAFFF), static_cast<uint8_t>(six[6143]));

    // 10 KiB: the 2 KiB piece (offset 8192) four times over pages 4 and 7.
    const std::string ten = patternBytes(10240, 2);
    dir.write("ten.bin", ten);
    path = "ten.bin";
    ASSERT_NE(loadCartridge(path), 0);
    // The mask 0x47FF brings all four addresses to 0x4010; 0x7010, for instance, loses the two
    // bits that set page 7 apart from page 4.
    for (uint16_t address : {0x4010, 0x4810, 0x7010, 0x7810})
        EXPECT_EQ(mirrored(address), static_cast<uint8_t>(ten[8192 + 0x10])) << std::hex << address;

    // 18 KiB: the last 2 KiB at 0x7000 and again at 0x7800.
    const std::string big = patternBytes(18432, 3);
    dir.write("big.bin", big);
    path = "big.bin";
    // This load must replace the masks of the 10 KiB cartridge. If page 7 still had 0x47FF, 0x7123
    // would lead to 0x4123; with 0x77FF it stays put and 0x7923 comes down to it.
    ASSERT_NE(loadCartridge(path), 0);
    EXPECT_EQ(mirrored(0x7123), static_cast<uint8_t>(big[16384 + 0x123]));
    EXPECT_EQ(mirrored(0x7923), static_cast<uint8_t>(big[16384 + 0x123]));

    // 16 KiB: offset 0 at 0xA000, offset 8192 at 0x8000.
    const std::string sixteen = patternBytes(16384, 4);
    dir.write("sixteen.bin", sixteen);
    path = "sixteen.bin";
    ASSERT_NE(loadCartridge(path), 0);
    // These masks are all 0xFFFF, so the raw image shows the layout: the first half of the file
    // sits above the second.
    EXPECT_EQ(at(0xA000), static_cast<uint8_t>(sixteen[0]));
    EXPECT_EQ(at(0x8000), static_cast<uint8_t>(sixteen[8192]));
}

TEST_F(Loader, SizesOutsideTheTableAreRefusedWithTheSizesAcceptedAndMapNothing)
{
    // 4095 and 4097 miss a valid size by one byte, 14336 lies between two valid sizes, and the
    // last two are above the largest. An empty file gets this same message here, whereas a linear
    // load has its own.
    for (int size : {0, 1, 2048, 4095, 4097, 14336, 20000, 32768}) {
        SCOPED_TRACE(size);
        dir.write("odd.bin", patternBytes(static_cast<size_t>(size)));
        // A previous cartridge's map must not survive a failed load.
        cartridgeMap.pageMapped[0xB] = 1;
        cartridgeMap.pageMask[0xA] = 0xF7FF;
        std::string path = "odd.bin";
        std::string err;
        EXPECT_EQ(loadCartridgeCapturing(path, err), 0);
        EXPECT_EQ(err, "Invalid ROM size : odd.bin is " + std::to_string(size) +
                           " bytes; a cartridge is 4096, 6144, 8192, 10240, 12288, 16384 or 18432 bytes\n");
        // The map has to be cleared on the failing path too, or the machine would go on answering
        // for a cartridge that is not there.
        EXPECT_TRUE(mappedPages().empty());
        EXPECT_EQ(cartridgeMap.pageMask[0xA], 0xFFFFu);
    }
}

TEST_F(Loader, LinearLoadEndsAtBFFFWithoutMirrors)
{
    // A linear image is placed so that its last byte is at 0xBFFF, which makes the start 0xC000
    // minus the size. For 5000 bytes (0x1388) that is 0xAC78.
    settings.linearLoad = 1;
    struct Case {
        int size;
        uint16_t start;
        std::vector<int> mapped;
    };
    // A page that is only partly filled is mapped whole. The 8192-byte image maps just pages 0xA
    // and 0xB, without the page 7 that the normal layout adds for this size, and the largest image
    // reaches down to address 0.
    const std::vector<Case> cases = {
        {5000, 0xAC78, {0xA, 0xB}},   // 904 leading bytes, then one page
        {100, 0xBF9C, {0xB}},         // under one page
        {4096, 0xB000, {0xB}},
        {8192, 0xA000, {0xA, 0xB}},
        {kLinearLoadMaxSize, 0x0000, {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        memoryFree();
        ASSERT_TRUE(memoryAllocate());
        const std::string file = patternBytes(static_cast<size_t>(c.size), 9);
        dir.write("dev.bin", file);
        std::string path = "dev.bin";
        std::string err;
        ASSERT_NE(loadCartridgeCapturing(path, err), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(std::memcmp(machineMemory.image + c.start, file.data(), file.size()), 0);
        EXPECT_EQ(mappedPages(), c.mapped);
        for (int page = 0; page < kPageCount; ++page) EXPECT_EQ(cartridgeMap.pageMask[page], 0xFFFFu);
        // Below the image, inside its first page, the image stays blank.
        const uint16_t pageStart = c.start & 0xF000;
        // For 5000 bytes this checks 0xA000 to 0xAC77. The floor of 0x400 keeps the check out of
        // low memory, which is not filled with 0xFF. When the image starts on a page boundary the
        // loop has nothing to do.
        for (uint32_t address = std::max<uint32_t>(pageStart, 0x400); address < c.start; ++address)
            ASSERT_EQ(at(static_cast<uint16_t>(address)), 0xFF) << std::hex << address;
    }
}

TEST_F(Loader, LinearLoadRefusesEmptyAndOversizedImages)
{
    settings.linearLoad = 1;
    dir.write("empty.bin", "");
    std::string path = "empty.bin";
    std::string err;
    EXPECT_EQ(loadCartridgeCapturing(path, err), 0);
    EXPECT_EQ(err, "Empty ROM file : empty.bin\n");

    // One byte more than fits: the image would have to start below address 0.
    dir.write("huge.bin", patternBytes(kLinearLoadMaxSize + 1));
    path = "huge.bin";
    EXPECT_EQ(loadCartridgeCapturing(path, err), 0);
    EXPECT_EQ(err, "Linear ROM image too large : 49153 bytes, at most 49152 fit below 0xC000\n");
    // Neither refusal may leave a page mapped.
    EXPECT_TRUE(mappedPages().empty());
}

TEST_F(Loader, FilesAreLookedForUnderTheirDirectoryAndThePathRewritten)
{
    const std::string bios = patternBytes(kConsoleBiosSize, 5);
    dir.write("bios/mine.rom", bios);
    dir.write("roms/game.bin", patternBytes(4096, 6));
    // The same name exists in both places with different contents, to show which one the search
    // prefers.
    dir.write("here.bin", patternBytes(4096, 7));
    dir.write("roms/here.bin", patternBytes(4096, 8));

    std::string path = "mine.rom";
    std::string err;
    // The caller's string now holds the path that was really opened, not the one that was asked
    // for.
    ASSERT_EQ(loadBiosCapturing(path, 0xF800, err), 1);
    EXPECT_EQ(path, "bios/mine.rom");
    EXPECT_EQ(std::memcmp(machineMemory.image + 0xF800, bios.data(), bios.size()), 0);

    path = "game.bin";
    ASSERT_NE(loadCartridgeCapturing(path, err), 0);
    EXPECT_EQ(path, "roms/game.bin");

    // A file found as given wins over the one under the directory.
    path = "here.bin";
    ASSERT_NE(loadCartridgeCapturing(path, err), 0);
    EXPECT_EQ(path, "here.bin");
    EXPECT_EQ(at(0xB000), static_cast<uint8_t>(patternBytes(4096, 7)[0]));

    // The prefix is added even when the path already has it.
    dir.write("bios/bios/twice.rom", bios);
    // Tried as given, bios/twice.rom does not exist, so the search puts bios/ in front without
    // looking at what is already there.
    path = "bios/twice.rom";
    ASSERT_EQ(loadBiosCapturing(path, 0xF800, err), 1);
    EXPECT_EQ(path, "bios/bios/twice.rom");

    // Found nowhere: the message names the path as given, which stays.
    path = "absent.rom";
    // A failed search must leave the string alone; the rewritten form is kept only when a file was
    // found under it.
    EXPECT_EQ(loadBiosCapturing(path, 0xF800, err), 0);
    EXPECT_EQ(err, "Invalid BIOS file name : absent.rom\n");
    EXPECT_EQ(path, "absent.rom");
    path = "absent.bin";
    EXPECT_EQ(loadCartridgeCapturing(path, err), 0);
    EXPECT_EQ(err, "Invalid ROM file : absent.bin\n");
    EXPECT_EQ(path, "absent.bin");
}

TEST_F(Loader, BiosSizeFollowsTheModel)
{
    struct Case {
        int csl, salora, fileSize;
        uint16_t address;
        int result;
        std::string err;
    };
    // With both flags 0 the BIOS is 2048 bytes at 0xF800; either flag makes it 16384 bytes at
    // 0xC000. Both end exactly at 0xFFFF. The size must match exactly, so one byte less or more is
    // refused.
    const std::vector<Case> cases = {
        {0, 0, 2048, 0xF800, 1, ""},
        {0, 0, 2047, 0xF800, 0, "Invalid BIOS size : 2047 bytes; this model's BIOS is 2048 bytes\n"},
        {0, 0, 16384, 0xF800, 0, "Invalid BIOS size : 16384 bytes; this model's BIOS is 2048 bytes\n"},
        {1, 0, 16384, 0xC000, 1, ""},
        {1, 0, 2048, 0xC000, 0, "Invalid BIOS size : 2048 bytes; this model's BIOS is 16384 bytes\n"},
        {0, 1, 16384, 0xC000, 1, ""},
        {0, 1, 16385, 0xC000, 0, "Invalid BIOS size : 16385 bytes; this model's BIOS is 16384 bytes\n"},
        {0, 0, 0, 0xF800, 0, "Invalid BIOS size : 0 bytes; this model's BIOS is 2048 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "csl " << c.csl << " salora " << c.salora << " size " << c.fileSize);
        memoryFree();
        ASSERT_TRUE(memoryAllocate());
        // The model has to be set before the load, because loadBios() takes the expected size from
        // it.
        settings.cslMode = c.csl;
        settings.saloraMode = c.salora;
        const std::string file = patternBytes(static_cast<size_t>(c.fileSize), 11);
        dir.write("b.rom", file);
        std::string path = "b.rom";
        std::string err;
        EXPECT_EQ(loadBiosCapturing(path, c.address, err), c.result);
        EXPECT_EQ(err, c.err);
        if (c.result) {
            // This holds for the Salora row as well: the pattern does not contain the sequences
            // that the Salora patches look for, so the file arrives unchanged.
            EXPECT_EQ(std::memcmp(machineMemory.image + c.address, file.data(), file.size()), 0);
        } else {
            // 0xFF is the fill of newly allocated memory, so this depends on the fresh allocation
            // at the top of the loop.
            EXPECT_EQ(at(c.address), 0xFF) << "a refused BIOS leaves the image alone";
        }
    }
}

TEST_F(Loader, DirectoriesAreNeverTakenForImages)
{
    // Writing a file inside them is what creates bios/x and roms/y as directories.
    dir.write("bios/x/inner", "x");
    dir.write("roms/y/inner", "y");
    std::string path = "bios";
    std::string err;
    // The name exists as given, but a directory counts as not found. The message is therefore the
    // one for a bad name and not the one for a file that would not open.
    EXPECT_EQ(loadBiosCapturing(path, 0xF800, err), 0);
    EXPECT_EQ(err, "Invalid BIOS file name : bios\n");
    path = "x";   // only bios/x exists, and it is a directory
    EXPECT_EQ(loadBiosCapturing(path, 0xF800, err), 0);
    EXPECT_EQ(err, "Invalid BIOS file name : x\n");
    path = "roms";
    EXPECT_EQ(loadCartridgeCapturing(path, err), 0);
    EXPECT_EQ(err, "Invalid ROM file : roms\n");
    // Linear loading goes through the same search, so a directory is refused there as well.
    settings.linearLoad = 1;
    path = "y";
    EXPECT_EQ(loadCartridgeCapturing(path, err), 0);
    EXPECT_EQ(err, "Invalid ROM file : y\n");
}

// Runs a loader in a child process without the privilege to read files
// whose permissions forbid it (tests may run as root), and returns its
// result and standard error.
std::pair<int, std::string> loadUnprivileged(bool bios, const std::string& path)
{
    // The pipe carries the child's standard error back, and the loader's result travels as the
    // exit status.
    int errPipe[2];
    if (pipe(errPipe) != 0) return {-1, "pipe failed"};
    // The child works on its own copy of memory, so whatever it loads or changes never reaches the
    // parent's image or settings. It inherits the working directory, so relative names still
    // resolve.
    const pid_t pid = fork();
    if (pid == 0) {
        // Once standard error is the pipe, both original descriptors are closed, leaving
        // descriptor 2 as the child's only write end; its exit then ends the stream.
        dup2(errPipe[1], 2);
        close(errPipe[0]);
        close(errPipe[1]);
        constexpr uid_t kNobody = 65534;
        // The group goes first, because after setuid() the process would no longer have the right
        // to change it. Status 100 stands for a failed drop, so it can't be mistaken for a
        // loader's refusal, which is 0.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(100);
        std::string name = path;
        const int result = bios ? loadBios(name, machineMemory.image + 0xF800) : loadCartridge(name);
        // _exit() skips the exit handlers and stdio buffers inherited from the test program, which
        // would otherwise run or be written out a second time.
        _exit(result);
    }
    // While the parent holds this end open, its read below would never see the end of the stream.
    close(errPipe[1]);
    std::string err;
    char buffer[1024];
    ssize_t got;
    while ((got = read(errPipe[0], buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<size_t>(got));
    close(errPipe[0]);
    int status = 0;
    // Wait only after the pipe is drained: a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which can't pass for the expected 0.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST_F(Loader, UnreadableFilesFailWithTheirOpenMessage)
{
    // The unprivileged child must be able to enter the directory. Otherwise the files could not
    // even be found, and the message would be about a bad name instead of a failed open.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    dir.write("locked.rom", patternBytes(kConsoleBiosSize));
    dir.write("locked.bin", patternBytes(4096));
    ASSERT_EQ(chmod(dir.file("locked.rom").c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.file("locked.bin").c_str(), 0), 0);

    // Finding a file needs rights on its directory only, so the search succeeds and the failure
    // comes from opening it.
    const auto [biosResult, biosErr] = loadUnprivileged(true, "locked.rom");
    EXPECT_EQ(biosResult, 0);
    EXPECT_EQ(biosErr, "Unable to open locked.rom\n");
    const auto [romResult, romErr] = loadUnprivileged(false, "locked.bin");
    EXPECT_EQ(romResult, 0);
    EXPECT_EQ(romErr, "Cannot open ROM : locked.bin\n");
}

TEST_F(Loader, ASocketIsFoundButCannotBeOpened)
{
    // Nobody can open a socket as a file, not even root.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.file("sock.bin");
    // sun_path is a small fixed array, and strcpy() also writes the closing zero, so the path must
    // be strictly shorter.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // bind() is what creates the socket's entry in the scratch directory.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string path = "sock.bin";
    std::string err;
    EXPECT_EQ(loadCartridgeCapturing(path, err), 0);
    // The entry is not a directory, so the search accepts it and only the open fails.
    EXPECT_EQ(err, "Cannot open ROM : sock.bin\n");
    close(listener);
}

TEST_F(Loader, CslAndSaloraHaveNoCartridge)
{
    // Turns on one model at a time, CSL first and then Salora.
    for (int model = 0; model < 2; ++model) {
        settings.cslMode = model == 0;
        settings.saloraMode = model == 1;
        cartridgeMap.pageMapped[0xB] = 1;
        cartridgeMap.pageMask[0x7] = 0x77FF;
        std::string path = "nothing-here.bin";
        std::string err;
        // The file doesn't exist, yet the call succeeds without a message: for these models the
        // name is not looked up. The map is still cleared, which the page and mask set above make
        // visible.
        EXPECT_NE(loadCartridgeCapturing(path, err), 0);
        EXPECT_EQ(err, "");
        EXPECT_TRUE(mappedPages().empty());
        EXPECT_EQ(cartridgeMap.pageMask[0x7], 0xFFFFu);
    }
}

// The Salora BIOS's three cassette call sequences, at their addresses.
struct SaloraSite {
    // The address is where the sequence starts in memory. The replacement may be longer than the
    // bytes it is matched against.
    uint16_t address;
    std::vector<uint8_t> original;
    std::vector<uint8_t> patched;
};
// All three originals are nine bytes long and share their first six, so only the last three tell
// them apart. The second replacement is twelve bytes and so also overwrites the three bytes after
// its match.
const std::vector<SaloraSite> kSaloraSites = {
    {0xF188, {0x20, 0xC3, 0xEE, 0x20, 0x46, 0xEE, 0x20, 0x69, 0xF0},
     {0x20, 0x85, 0xEE, 0xA9, 0x5A, 0x8D, 0x5A, 0x1A, 0x60}},
    {0xF048, {0x20, 0xC3, 0xEE, 0x20, 0x46, 0xEE, 0x20, 0x72, 0xF0},
     {0x20, 0x85, 0xEE, 0x20, 0x72, 0xF0, 0xA9, 0xA5, 0x8D, 0x5A, 0x1A, 0x60}},
    {0xCC8B, {0x20, 0xC3, 0xEE, 0x20, 0x46, 0xEE, 0x20, 0x57, 0xF0},
     {0xA9, 0x55, 0x8D, 0x5A, 0x1A, 0xEA, 0xEA, 0xEA, 0xEA}},
};

// Builds a 16 KiB BIOS with the three original sequences in place. spoiltSite is the index of the
// one to damage, or -1 for none.
std::string saloraBios(int spoiltSite)
{
    std::string bios = patternBytes(kLargeBiosSize, 21);
    for (size_t i = 0; i < kSaloraSites.size(); ++i) {
        const SaloraSite& site = kSaloraSites[i];
        // The BIOS is loaded at 0xC000, so subtracting that turns an address into a file offset:
        // 0xF188 becomes 0x3188.
        for (size_t k = 0; k < site.original.size(); ++k)
            bios[site.address - 0xC000 + k] = static_cast<char>(site.original[k]);
        // Flipping one bit of the ninth byte (0xF0 becomes 0xF1) leaves the first eight matching,
        // so a comparison that stopped short would still patch this site.
        if (static_cast<int>(i) == spoiltSite) bios[site.address - 0xC000 + 8] ^= 0x01;   // last byte differs
    }
    return bios;
}

TEST_F(Loader, SaloraPatchesReplaceOnlyExactSequences)
{
    // The first round, -1, expects all three patches. Each later round damages one site and
    // expects the other two to be patched regardless.
    for (int spoilt = -1; spoilt < 3; ++spoilt) {
        SCOPED_TRACE(::testing::Message() << "spoilt site " << spoilt);
        memoryFree();
        ASSERT_TRUE(memoryAllocate());
        settings.saloraMode = 1;
        const std::string bios = saloraBios(spoilt);
        dir.write("s.rom", bios);
        std::string path = "s.rom";
        ASSERT_EQ(loadBios(path, machineMemory.image + 0xC000), 1);
        for (size_t i = 0; i < kSaloraSites.size(); ++i) {
            const SaloraSite& site = kSaloraSites[i];
            // A spoilt site, and the bytes after a nine-byte replacement, keep the BIOS's bytes.
            const size_t span = std::max(site.patched.size(), site.original.size()) + 4;
            // Reads four bytes past the longer sequence, 13 bytes for the first and third sites
            // and 16 for the second, so a patch that writes too far is caught.
            for (size_t k = 0; k < span; ++k) {
                const uint16_t address = static_cast<uint16_t>(site.address + k);
                const uint8_t fromFile = static_cast<uint8_t>(bios[address - 0xC000]);
                const bool replaced = static_cast<int>(i) != spoilt && k < site.patched.size();
                EXPECT_EQ(at(address), replaced ? site.patched[k] : fromFile)
                    << "site " << std::hex << site.address << " byte " << k;
            }
        }
    }
}

TEST_F(Loader, SaloraPatchesNeedTheSaloraModel)
{
    // CSL mode takes a BIOS of the same size at the same address, and this one holds all three
    // sequences intact. Only the model differs, so nothing may be patched.
    settings.cslMode = 1;
    const std::string bios = saloraBios(-1);
    dir.write("c.rom", bios);
    std::string path = "c.rom";
    ASSERT_EQ(loadBios(path, machineMemory.image + 0xC000), 1);
    EXPECT_EQ(std::memcmp(machineMemory.image + 0xC000, bios.data(), bios.size()), 0);
}

TEST_F(Loader, VpokePatchInstallsTheRoutineAndItsReturnAddress)
{
    const uint8_t routine[] = {0x20, 0x74, 0xD8, 0x8A, 0x48, 0xA5, 0x51, 0x09, 0xC0, 0xAA,
                               0xA5, 0x50, 0x20, 0x6F, 0xE9, 0x68, 0x20, 0x63, 0xE9, 0x60};
    // Runs on blank memory with no BIOS loaded, so each byte that isn't the fill value was written
    // by the patch.
    applyVpokePatch();
    EXPECT_EQ(std::memcmp(machineMemory.image + 0x4010, routine, sizeof routine), 0);
    // The two bytes form 0x400F, low byte first, one below the routine at 0x4010: the 6502's RTS
    // adds one to the address it pulls.
    EXPECT_EQ(at(0xC103), 0x0F);
    EXPECT_EQ(at(0xC104), 0x40);
    // Neighbours untouched, and no copy in the Salora RAM mirrors.
    EXPECT_EQ(at(0x400F), 0xFF);
    // The routine is 20 bytes long, 0x4010 to 0x4023, so this is the first address after it.
    EXPECT_EQ(at(0x4024), 0xFF);
    EXPECT_EQ(at(0xC102), 0xFF);
    EXPECT_EQ(at(0xC105), 0xFF);
    // 0x0010 and 0x8010 match 0x4010 in their low 14 bits. Both must still hold their fill, which
    // is 0x00 in low memory and 0xFF higher up.
    EXPECT_EQ(at(0x0010), 0x00);
    EXPECT_EQ(at(0x8010), 0xFF);
}

} // namespace
