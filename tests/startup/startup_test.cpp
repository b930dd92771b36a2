// Start-up pieces inside the process: what the options leave in the
// settings, what machine creation sets up, and a shutdown that tolerates
// anything never created.
#include <gtest/gtest.h>

#include <SDL.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cpu6502.h"
#include "core/machine.h"
#include "desktop/display.h"
#include "desktop/startup.h"
#include "startup_support.h"
#include "video/vdp.h"

namespace {

// Builds a C-style argument vector from `args`, runs optionsParse on it and returns its status,
// discarding what it prints. The global `settings` is not reset here, so values from an earlier
// parse remain unless the caller assigns Settings{} first.
int parse(std::vector<std::string> args)
{
    // The program name must go in before the pointers are taken, since an insertion can move the
    // strings they point at.
    args.insert(args.begin(), "quillon");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // The closing null is not counted in argc: {"-m", "3"} gives argc 3 and four pointers.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int status = optionsParse(static_cast<int>(args.size()), argv.data());
    ::testing::internal::GetCapturedStdout();
    return status;
}

TEST(Options, LeaveTheirValuesInTheSettings)
{
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const Settings&)> holds;
        const char* what;
    };
    // Long enough to expose an option value cut to a fixed-size buffer.
    const std::string longPath(4000, 'p');
    const std::vector<Case> cases = {
        {{}, [](const Settings& s) {
             return s.biosPath == "bios/bioscv.rom" && s.romPath == "roms/cart.bin" &&
                    s.cassettePath == "csave.cas" && s.printerPath == "printer.txt" &&
                    s.floppyPath == "floppy.bin" && s.remoteHost.empty() && s.fullscreen == 0 &&
                    s.magnification == 0 && s.soundQuality == 1 && s.playerNumber == 0;
         }, "defaults"},
        {{"-f"}, [](const Settings& s) { return s.fullscreen == SDL_WINDOW_FULLSCREEN_DESKTOP; }, "-f"},
        {{"-v", "-v", "-v"}, [](const Settings& s) { return s.vdpTraceLevel == 3; }, "-v counts"},
        {{"-m", "3", "-m", "9"}, [](const Settings& s) { return s.magnification == 0; }, "-m out of range resets"},
        {{"-n", "2", "-n", "5"}, [](const Settings& s) { return s.playerNumber == 0; }, "-n other resets"},
        {{"-2", "-3"}, [](const Settings& s) {
             // Both mode flags stay set, while the BIOS path is the one left after the last
             // option, -3.
             return s.cslMode == 1 && s.saloraMode == 1 && s.biosPath == "bios/saloram.rom";
         }, "-2 -3"},
        {{"-s", "-l", "-d", "-t", "-g", "-k"}, [](const Settings& s) {
             return s.soundQuality == 0 && s.fastLoad == 1 && s.demoRecording == 1 && s.debuggerEnabled == 1 &&
                    s.linearLoad == 1 && s.vpokePatch == 1;
         }, "flags"},
        {{"-c", longPath, "-i", longPath, "-e", "f.dsk"}, [longPath](const Settings& s) {
             return s.cassettePath == longPath && s.remoteHost == longPath && s.floppyPath == "f.dsk";
         }, "long arguments kept whole"},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults; otherwise the full-screen flag set by "-f" would
        // still be there in the cases after it.
        settings = Settings{};
        EXPECT_EQ(parse(c.args), kOptionsContinue) << c.what;
        EXPECT_TRUE(c.holds(settings)) << c.what;
    }
    settings = Settings{};
}

// `settings` is reset only before the first parse, so parser state left behind by the missing
// argument of -r or by -h would show up in the parse of -s.
TEST(Options, ParsingCanBeRepeated)
{
    settings = Settings{};
    EXPECT_EQ(parse({"-r"}), kExitMissingRomName);
    EXPECT_EQ(parse({"-h"}), 0);
    EXPECT_EQ(parse({"-s"}), kOptionsContinue);
    EXPECT_EQ(settings.soundQuality, 0);
    settings = Settings{};
}

TEST(Machine, CreationSetsUpProcessorVideoAndMemory)
{
    settings = Settings{};
    settings.debuggerEnabled = 1;
    // Nonzero values are planted so that the zeros expected below prove that creation clears them.
    cpu.pc = 0x1234;
    cpu.trapAddress = 0x4321;
    ASSERT_NE(machineCreate(), 0);
    EXPECT_EQ(cpu.cyclesPerLine, kCyclesPerLine);
    EXPECT_EQ(cpu.traceOn, 1);
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.trapAddress, 0);
    EXPECT_EQ(vdp.drawPercent, 100);
    EXPECT_EQ(vdp.spriteLimit, 4);
    EXPECT_EQ(vdp.linesPerFrame, kLinesPerFrame);
    EXPECT_EQ(vdp.frameBuffer, machineMemory.frameBuffer);
    ASSERT_NE(machineMemory.image, nullptr);
    // Mismatches are counted and checked once, so a wrong fill gives one failure instead of one
    // per address. Low RAM must be 0x00 and everything from kLowRamSize up 0xFF.
    int wrong = 0;
    for (int address = 0; address < kAddressSpaceSize; ++address)
        if (machineMemory.image[address] != (address < kLowRamSize ? 0x00 : 0xFF)) ++wrong;
    EXPECT_EQ(wrong, 0);
    machineShutdown();
    EXPECT_EQ(machineMemory.block, nullptr);
    settings = Settings{};
}

TEST(Machine, ShutdownToleratesWhatWasNeverCreated)
{
    settings = Settings{};
    machineShutdown();
    // The second call checks that shutdown can also follow another shutdown.
    machineShutdown();
    EXPECT_EQ(machineMemory.block, nullptr);
    EXPECT_EQ(display.window, nullptr);
}

TEST(Machine, RecordingForcesLowSoundQualityAndFailedStartShutsDown)
{
    ScratchDir dir;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The default BIOS path is relative, so moving into an empty directory guarantees that the
    // file is not found.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    settings = Settings{};
    // Sound quality is 1 by default, so the 0 expected after the start comes from recording.
    settings.demoRecording = 1;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int started = machineStart();   // no BIOS here
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(started, 0);
    EXPECT_EQ(settings.soundQuality, 0);
    EXPECT_EQ(out, marked("%c Machine Initialised OK\n"));
    EXPECT_EQ(err, "Invalid BIOS file name : bios/bioscv.rom\n");
    // The failed start returns 0 with the window still open; it is the machineShutdown call below
    // that closes it and releases the memory.
    EXPECT_NE(display.window, nullptr);
    machineShutdown();
    EXPECT_EQ(display.window, nullptr);
    EXPECT_EQ(machineMemory.block, nullptr);
    // Goes back before `dir` is destroyed, which deletes the directory the process is standing in.
    EXPECT_EQ(chdir(saved), 0);
    settings = Settings{};
}

} // namespace
