// quillon-run end to end, as a CI job runs it: real files, real exit
// statuses, the exact bytes on standard output and error, and never a
// display: every run has DISPLAY and the SDL drivers removed from its
// environment.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/host.h"
#include "core/machine.h"
#include "desktop/events.h"
#include "png_picture.h"
#include "process.h"

namespace {

// The paths below are built from this string while the program starts, and objects of one source
// file are initialised in the order they are defined, so it has to stay above them.
const std::string kAsmDir = RUN_ASM_DIR;
const std::string kBootRom = kAsmDir + "/boot.bin";
const std::string kVerdictCart = kAsmDir + "/verdict.bin";
// Runs without --bios are compared with a reference that is handed this ROM by path, so the
// runner's default BIOS has to give the same frames as this file.
const std::string kFreeBios = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
const std::string kDemoCart = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";

// Where the verdict cartridge keeps its results, and the boot ROM its frame count.
constexpr size_t kFramesAddress = 0x0000;
// These addresses double as indexes into the RAM dump, because byte 0 of the dump is address
// $0000. Both fit in its 0x400 bytes.
constexpr size_t kVerdictAddress = 0x0300;
constexpr size_t kVerdictFrameAddress = 0x0301;
constexpr int kTimeoutStatus = 124;

// Runs quillon-run with no display of any kind in its environment.
ProcessResult runHeadless(const std::vector<std::string>& args, const std::string& workingDirectory = "")
{
    // env drops the variables for the child alone, then replaces itself with quillon-run, so the
    // status or signal seen by the tests is the runner's own. The test process keeps its
    // environment.
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                                     "-u", "SDL_AUDIODRIVER", QUILLON_RUN_BIN};
    // These follow the program name, where env no longer looks for options of its own, so
    // "--frames" and the rest reach quillon-run untouched.
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.workingDirectory = workingDirectory;
    return runProcess(argv, options);
}

// Gives each test a directory of its own and a list of what to delete from it. A file that a test
// or a child process leaves there without being listed keeps the directory from being removed.
class QuillonRun : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir("quillon-run"); }
    void TearDown() override
    {
        // The files go first because std::remove deletes a directory only when it is empty.
        // Results are ignored, so a listed file that a failed run never wrote does no harm.
        for (const std::string& file : files) std::remove(file.c_str());
        std::remove(dir.c_str());
    }
    // Writes an input file now and returns its full path, which works from any working directory
    // the child is given as long as the temporary directory's path is absolute.
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir + "/" + name;
        writeFileBytes(path, bytes);
        files.push_back(path);
        return path;
    }
    // Reserves a name without creating the file; the program under test is to write it. Listing it
    // before the run means it is cleaned up even when an ASSERT leaves the test early.
    std::string output(const std::string& name)
    {
        files.push_back(dir + "/" + name);
        return dir + "/" + name;
    }
    std::string dir;
    std::vector<std::string> files;
};

// --- The verdict byte ------------------------------------------------------------

struct VerdictCase {
    const char* name;
    const char* script;        // null: no --input
    // Kept as text because it goes unchanged both onto the command line and into the expected
    // timeout message.
    const char* frames;
    bool untilRam;
    // With --until-ram the verdict byte itself becomes the exit status, so 0x11 in memory is
    // status 17.
    int status;
    int verdictFrame;          // the frame the verdict was written in; -1: none
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class Verdict : public QuillonRun, public ::testing::WithParamInterface<VerdictCase> {};

// Runs the verdict cartridge with a scripted joystick and checks the result twice: from outside by
// status and messages, and from inside by the RAM dump. For UpThenFire, Up from frame 10 and fire
// at frame 20 must give status 0x11, with 20 stored at $0301.
TEST_P(Verdict, ScriptedJoystickDecidesTheExitStatus)
{
    const VerdictCase& t = GetParam();
    std::vector<std::string> args = {"--bios", kBootRom, "--frames", t.frames, "--ram", output("ram.bin")};
    // A null script leaves --input out altogether, which is a different case from giving an empty
    // script.
    if (t.script != nullptr) {
        args.push_back("--input");
        args.push_back(file("input.txt", t.script));
    }
    if (t.untilRam) {
        args.push_back("--until-ram");
        args.push_back("0x300");
    }
    args.push_back(kVerdictCart);
    const ProcessResult r = runHeadless(args);
    // Checked apart from the status, so a child killed by a signal is reported as such and not
    // just as a wrong number.
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.exitStatus, t.status);
    EXPECT_EQ(r.out, "");
    // A verdict prints nothing; running out of frames before one says so.
    if (t.status == kTimeoutStatus)
        EXPECT_EQ(r.err, "quillon-run: the byte at $0300 was still 0 after " + std::string(t.frames) + " frames\n");
    else
        EXPECT_EQ(r.err, "");

    // The dump is expected after a timeout too, so the cases without a verdict can show that the
    // byte really stayed 0.
    const std::string ram = readFileBytes(dir + "/ram.bin");
    ASSERT_EQ(ram.size(), 0x400u);   // the console's RAM, as F10 dumps it
    if (t.verdictFrame < 0) {
        EXPECT_EQ(ram[kVerdictAddress], 0);
        return;
    }
    // The cast matters where char is signed: frame 199 is stored as 0xC7 and would otherwise
    // compare as -57. One byte is compared, so a case's frame numbers and budget have to stay
    // below 256 for these checks to hold.
    EXPECT_EQ(static_cast<uint8_t>(ram[kVerdictFrameAddress]), t.verdictFrame);
    // With --until-ram the run ended with the frame that wrote the verdict:
    // the frame count has not moved on since.
    if (t.untilRam) EXPECT_EQ(ram[kFramesAddress], ram[kVerdictFrameAddress]);
    else EXPECT_GT(static_cast<uint8_t>(ram[kFramesAddress]), t.verdictFrame);
}

// Fire alone gives 0x10; a direction held with it adds 1 for up, 2 for down, 3 for left and 4 for
// right. Frames count from 0, so 199 is the last of 200 and an event at 250 is never reached.
// RightOutOfOrder lists frame 9 before frame 3 and still expects 0x14: the frame number decides,
// not the line order. Without --until-ram the status is 0 although a verdict was written. The
// names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Verdict,
    ::testing::Values(
        VerdictCase{"FireAlone", "30 down Left Ctrl\n", "200", true, 0x10, 30},
        VerdictCase{"UpThenFire", "# hold up, then fire\n10 down Up\n20 down Left Ctrl\n", "200", true, 0x11, 20},
        VerdictCase{"DownAndOtherFireKey", "5 down Down\n7 down Right Ctrl\n", "200", true, 0x12, 7},
        VerdictCase{"LeftAtTheSameFrame", "40 down Left\n40 down Left Ctrl\n", "200", true, 0x13, 40},
        VerdictCase{"RightOutOfOrder", "9 down Left Ctrl\n3 down Right\n", "200", true, 0x14, 9},
        VerdictCase{"ReleasedBeforeFire", "10 down Up\n15 up Up\n20 down Left Ctrl\n", "200", true, 0x10, 20},
        VerdictCase{"NoInputRunsOut", nullptr, "200", true, kTimeoutStatus, -1},
        VerdictCase{"FireAfterTheBudget", "250 down Left Ctrl\n", "200", true, kTimeoutStatus, -1},
        VerdictCase{"LastFrameOfTheBudget", "199 down Left Ctrl\n", "200", true, 0x10, 199},
        VerdictCase{"WithoutUntilRamFramesRunOut", "30 down Up\n31 down Left Ctrl\n", "200", false, 0, 31}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Pictures, hashes, dumps --------------------------------------------------------

TEST_F(QuillonRun, HashIsStableAndIsTheFrameRunnersFingerprint)
{
    // The default BIOS is found beside the program from any directory.
    const ProcessResult first = runHeadless({"--frames", "300", "--hash", kDemoCart}, dir);
    // Starting from the root directory would fail if the BIOS were looked up relative to the
    // working directory. It also requires the cartridge path to be absolute.
    const ProcessResult second = runHeadless({"--frames", "300", "--hash", kDemoCart}, "/");
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // Sixteen hexadecimal digits and a newline. The next check finds the first other character at
    // index 16, which proves that the sixteen before it are lower-case digits.
    ASSERT_EQ(first.out.size(), 17u) << first.out;
    EXPECT_EQ(first.out.find_first_not_of("0123456789abcdef"), 16u);
    EXPECT_EQ(second.out, first.out);

    // The reference gets the BIOS by path, while the runs above relied on the default, so equal
    // output also ties the default to this ROM.
    const ProcessResult reference = runProcess({FRAME_RUNNER_BIN, kFreeBios, kDemoCart, "300"});
    EXPECT_EQ(reference.out, first.out);

    // Player 1 moves right while the key is held: another picture.
    const std::string script = file("right.txt", "100 down Right\n200 up Right\n");
    const ProcessResult moved = runHeadless({"--frames", "300", "--hash", "--input", script, kDemoCart});
    EXPECT_EQ(moved.exitStatus, 0) << moved.err;
    EXPECT_EQ(moved.out.size(), 17u);
    EXPECT_NE(moved.out, first.out);
    // A second run with the same script shows that scripted input is as repeatable as a run with
    // none.
    const ProcessResult movedAgain = runHeadless({"--frames", "300", "--hash", "--input", script, kDemoCart});
    EXPECT_EQ(movedAgain.out, moved.out);
}

// The emulator's own F5 and F10 on a machine brought up as `quillon`
// brings it up and run for the same frames, against the runner's files.
TEST_F(QuillonRun, PngAndDumpsAreWhatF5AndF10WriteForTheSameFrame)
{
    constexpr int kFrames = 250;
    // The copy's name matters: F5 names its picture after the cartridge, so game.bin leads to the
    // game-001.png read back below.
    const std::string cart = file("game.bin", readFileBytes(kDemoCart));
    const ProcessResult r = runHeadless({"--frames", std::to_string(kFrames), "--png", output("run.png"), "--ram",
                                         output("run-ram.bin"), "--vram", output("run-vram.bin"), cart});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // Settings and run limits are globals of this test process. Both are put back to their
    // defaults first, so nothing an earlier test left there can make this machine differ from the
    // runner's.
    settings = Settings{};
    settings.biosPath = kFreeBios;
    settings.romPath = cart;
    hostUseHeadless();
    runLimits = RunLimits{};
    runLimits.pacing = false;
    // The order is create, load, reset. A 6502 fetches its start address from the reset vector in
    // memory, so the reset must come after the BIOS image is in place.
    ASSERT_TRUE(bootCreateMachine());
    ASSERT_TRUE(bootLoadImages(false));
    cpuReset(cpu);
    for (int frame = 0; frame < kFrames; ++frame) ASSERT_EQ(machineRunFrame(), FrameDone);
    char saved[4096];
    // F5 and F10 write into the current directory, so the test moves into its own and returns
    // afterwards. The working directory belongs to the whole process, and later tests would
    // inherit the change.
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The events go straight to the handler, with no window or SDL queue. No frame runs between
    // the two keys, so the picture and both dumps belong to the same moment. Fields not set here
    // stay zero, which means a key press without modifiers.
    for (const SDL_Keycode key : {SDLK_F5, SDLK_F10}) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        applyHostEvent(event, KeyLayoutConsole);
    }
    EXPECT_EQ(chdir(saved), 0);
    bootReleaseMachine();
    // The emulator chose these names itself, so they did not pass through output() and have to be
    // listed by hand for the cleanup.
    files.insert(files.end(), {dir + "/game-001.png", dir + "/ram.bin", dir + "/vram.bin"});

    PngPicture f5, run;
    std::string error;
    ASSERT_TRUE(readPngPicture(dir + "/game-001.png", f5, error)) << error;
    ASSERT_TRUE(readPngPicture(dir + "/run.png", run, error)) << error;
    EXPECT_EQ(run.width, kFrameWidth);
    EXPECT_EQ(run.height, kFrameHeight);
    EXPECT_EQ(run.width, f5.width);
    EXPECT_EQ(run.height, f5.height);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole pictures of pixel
    // values.
    EXPECT_TRUE(run.pixels == f5.pixels);
    EXPECT_TRUE(run.opaque);
    // The picture is the demo's, not a blank frame.
    EXPECT_GT(std::set<uint32_t>(run.pixels.begin(), run.pixels.end()).size(), 4u);
    // F5 writes the same format: the files are equal byte for byte.
    EXPECT_EQ(readFileBytes(dir + "/run.png"), readFileBytes(dir + "/game-001.png"));

    EXPECT_EQ(readFileBytes(dir + "/run-ram.bin"), readFileBytes(dir + "/ram.bin"));
    EXPECT_EQ(readFileBytes(dir + "/run-vram.bin"), readFileBytes(dir + "/vram.bin"));
    // Two empty files would also be equal; the size proves that the comparison above was of a full
    // 16 KiB of video memory.
    EXPECT_EQ(readFileBytes(dir + "/run-vram.bin").size(), 0x4000u);
}

// --- Refusals ------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;   // "@name" is a file of the fixture's directory
    int status;
    // Only a part is matched, since many messages include the path of a temporary directory that
    // is not known when the table is built.
    const char* message;             // part of standard error
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public QuillonRun, public ::testing::WithParamInterface<RefusalCase> {};

// Writes the same set of faulty files for each case, expands the case's arguments and expects a
// normal exit with the given status, the message on standard error and nothing on standard output.
TEST_P(Refusal, IsAMessageAndAStatusNeverACrash)
{
    const RefusalCase& t = GetParam();
    file("short.rom", std::string(1000, '\xEA'));
    // This one has the right size for a BIOS, so it passes the size check and fails only when the
    // processor executes an $FF from it.
    file("ff.rom", std::string(2048, '\xFF'));
    file("empty.bin", "");
    // 5000 lies between the accepted sizes 4096 and 6144.
    file("odd.bin", std::string(5000, '\xEA'));
    file("bad.txt", "10 down Up\n20 down Jump\n");
    file("csl.txt", "10 down Up\n");
    std::vector<std::string> args;
    // "@boot" and "@cart" stand for the real ROMs; any other "@" is replaced by the fixture's
    // directory. "@none.rom" therefore names a file that was never written, and a lone "@" names
    // the directory itself, as ScriptIsADirectory needs.
    for (const std::string& arg : t.args) {
        if (arg == "@boot") args.push_back(kBootRom);
        else if (arg == "@cart") args.push_back(kVerdictCart);
        else if (!arg.empty() && arg[0] == '@') args.push_back(dir + "/" + arg.substr(1));
        else args.push_back(arg);
    }
    const ProcessResult r = runHeadless(args);
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.exitStatus, t.status) << r.err;
    EXPECT_NE(r.err.find(t.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// The statuses tell the stages apart: 2 for the command line, 3 for a BIOS or cartridge that will
// not load, 4 for the input script, 5 for an output file and 255 for an illegal opcode. In
// AddressTooHigh, 10000 is read as hexadecimal, one past FFFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"NoCartridge", {"--frames", "5"}, 2, "quillon-run: no cartridge named\n"},
        RefusalCase{"TwoCartridges", {"@cart", "@cart"}, 2, "one cartridge only"},
        RefusalCase{"UnknownOption", {"--speed", "@cart"}, 2, "unknown option --speed\n"},
        RefusalCase{"OptionWithoutArgument", {"@cart", "--frames"}, 2, "option --frames needs an argument\n"},
        RefusalCase{"ZeroFrames", {"--frames", "0", "@cart"}, 2, "--frames takes a number of frames from 1 up"},
        RefusalCase{"NegativeFrames", {"--frames", "-5", "@cart"}, 2, "not '-5'"},
        RefusalCase{"AddressTooHigh", {"--until-ram", "10000", "@cart"}, 2, "hexadecimal address 0-FFFF"},
        RefusalCase{"AddressNotHex", {"--until-ram", "0xgg", "@cart"}, 2, "not '0xgg'"},
        RefusalCase{"UnknownModel", {"--model", "vic20", "@cart"}, 2, "console, csl or salora"},
        RefusalCase{"CartridgeForCsl", {"--model", "csl", "@cart"}, 2, "take no cartridge"},
        RefusalCase{"MissingCartridge", {"--bios", "@boot", "@none.bin"}, 3, "Invalid ROM file : "},
        RefusalCase{"EmptyCartridge", {"--bios", "@boot", "@empty.bin"}, 3, "empty.bin\n"},
        RefusalCase{"CartridgeOfNoBoardSize", {"--bios", "@boot", "@odd.bin"}, 3,
                    "odd.bin is 5000 bytes; a cartridge is 4096, 6144, 8192, 10240, 12288, 16384 or 18432 bytes\n"
                    "quillon-run: the machine cannot start with the BIOS "},
        RefusalCase{"MissingBios", {"--bios", "@none.rom", "@cart"}, 3, "Invalid BIOS file name : "},
        RefusalCase{"BiosOfTheWrongSize", {"--bios", "@short.rom", "@cart"}, 3, "Invalid BIOS size : 1000 bytes; this model's BIOS is 2048 bytes\n"},
        RefusalCase{"MissingCslBios", {"--model", "csl", "--bios", "@none.rom"}, 3, "Invalid BIOS file name"},
        RefusalCase{"GarbageBiosRunsIntoAnIllegalOpcode", {"--bios", "@ff.rom", "@cart"}, 255, "Illegal Opcode : FF"},
        RefusalCase{"MissingScript", {"--bios", "@boot", "--input", "@none.txt", "@cart"}, 4,
                    "Cannot open input script "},
        RefusalCase{"ScriptWithABadLine", {"--bios", "@boot", "--input", "@bad.txt", "@cart"}, 4,
                    "bad.txt:2: no key has the name Jump\n"},
        RefusalCase{"ScriptIsADirectory", {"--bios", "@boot", "--input", "@", "@cart"}, 4,
                    "Cannot read input script "},
        RefusalCase{"PngInAMissingDirectory", {"--bios", "@boot", "--frames", "3", "--png", "@no/x.png", "@cart"},
                    5, "Cannot create PNG file\n"},
        RefusalCase{"RamInAMissingDirectory", {"--bios", "@boot", "--frames", "3", "--ram", "@no/r.bin", "@cart"},
                    5, "r.bin: No such file or directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuillonRun, HelpOnStandardOutput)
{
    const ProcessResult r = runHeadless({"--help"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(r.out.rfind("usage: quillon-run [options] CARTRIDGE\n", 0), 0u) << r.out;
    for (const char* option : {"--bios", "--model", "--frames", "--input", "--until-ram", "--png", "--hash", "--ram",
                               "--vram", "--cassette", "--fast-load", "--strict", "--labels"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// --- The hardware-rules check ------------------------------------------------------

// asm/strict.s, assembled once per case with its label file.
std::string strictCart(int n) { return kAsmDir + "/strict" + std::to_string(n) + ".bin"; }
std::string strictLabels(int n) { return kAsmDir + "/strict" + std::to_string(n) + ".lbl"; }

struct StrictCase {
    const char* name;
    // The number picks both the cartridge and its label file, which must come from the same
    // assembly for the label names in the messages to fit.
    int cart;                        // the CASE of asm/strict.s
    const char* message;             // null: no rule broken, else the whole line after "hardware rule broken: "
};
void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

class Strict : public QuillonRun, public ::testing::WithParamInterface<StrictCase> {};

// Kept and broken spacing, and the stack's wrap: the run ends at the break
// with status 7 and one line naming it; a program that keeps the rules runs
// its frames out as without --strict, to the same frame and memory.
TEST_P(Strict, EndsAtTheFirstBreakAndOnlyThere)
{
    const StrictCase& t = GetParam();
    const std::vector<std::string> common = {"--bios", kBootRom, "--frames", "20", "--hash", "--ram",
                                             output("strict-ram.bin"), "--vram", output("strict-vram.bin")};
    std::vector<std::string> args = common;
    // The labels let the runner add a name to the program counter, as in "PC $B016 (fill)"; the
    // expected messages depend on them.
    args.insert(args.end(), {"--strict", "--labels", strictLabels(t.cart), strictCart(t.cart)});
    const ProcessResult strict = runHeadless(args);
    EXPECT_FALSE(strict.signalled);
    if (t.message == nullptr) {
        EXPECT_EQ(strict.exitStatus, 0) << strict.err;
        EXPECT_EQ(strict.err, "");
    } else {
        EXPECT_EQ(strict.exitStatus, 7);
        // The whole of standard error is compared, so a second report after the first break would
        // fail the test.
        EXPECT_EQ(strict.err, std::string("quillon-run: hardware rule broken: ") + t.message + "\n");
    }

    // Without --strict the same cartridge runs the frames out, and the
    // frame the strict run ended on is the same as a plain run of as many
    // frames: the check changed nothing in the machine.
    const std::string strictRam = readFileBytes(dir + "/strict-ram.bin");
    const std::string strictVram = readFileBytes(dir + "/strict-vram.bin");
    // A case that keeps the rules prints no frame number, and the plain run then uses the same 20
    // frames.
    std::string frames = "20";
    const size_t at = strict.err.find("; frame ");
    // "; frame " is 8 characters long, and stoi stops at the comma: "1, scanline 42" gives 1, so
    // the plain run lasts one frame. The message's number thus counts frames including the one
    // that was broken off.
    if (at != std::string::npos) frames = std::to_string(std::stoi(strict.err.substr(at + 8)));
    const ProcessResult plain = runHeadless({"--bios", kBootRom, "--frames", frames, "--hash", "--ram",
                                             output("plain-ram.bin"), "--vram", output("plain-vram.bin"),
                                             strictCart(t.cart)});
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    // This needs the strict run to print its hash and write its dumps even when it ends with
    // status 7.
    EXPECT_EQ(plain.out, strict.out);
    EXPECT_EQ(readFileBytes(dir + "/plain-ram.bin"), strictRam);
    EXPECT_EQ(readFileBytes(dir + "/plain-vram.bin"), strictVram);
}

// Most cases sit close to a limit. A cycle is 0.5 us, so 15 cycles make exactly the 7.5 us
// required and 13 make 6.5. Cases 3 and 10 share a loop: the extra cycle of a page crossing
// separates a kept spacing from the 14 cycles that break it. In text mode 2.6 us is just over 5
// cycles, so 9 pass and 4 fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, Strict,
    ::testing::Values(
        StrictCase{"GraphicsFifteenCyclesApartIsKept", 1, nullptr},
        StrictCase{"GraphicsThirteenCyclesApartIsBroken", 2,
                   "video access spacing: two video memory accesses 13 cycles (6.5 us) apart; the chip needs 7.5 us "
                   "while a graphics I or II picture line is drawn; frame 1, scanline 42, PC $B016 (fill)"},
        StrictCase{"APageCrossingsCycleCounts", 3, nullptr},
        StrictCase{"TheSameLoopWithoutTheCrossingIsBroken", 10,
                   "video access spacing: two video memory accesses 14 cycles (7.0 us) apart; the chip needs 7.5 us "
                   "while a graphics I or II picture line is drawn; frame 1, scanline 42, PC $B020 (fill+2)"},
        StrictCase{"DisplayOffBackToBackIsKept", 4, nullptr},
        StrictCase{"TextNineCyclesApartIsKept", 5, nullptr},
        StrictCase{"TextBackToBackIsBroken", 6,
                   "video access spacing: two video memory accesses 4 cycles (2.0 us) apart; the chip needs 2.6 us "
                   "while a text-mode picture line is drawn; frame 1, scanline 42, PC $B01F (fill+9)"},
        StrictCase{"PushWithTheStackPointerAtZero", 7,
                   "stack wrap: a push with the stack pointer at $00; frame 1, scanline 0, PC $B017 (again+13)"},
        StrictCase{"PullWithTheStackPointerAtFF", 8,
                   "stack wrap: a pull with the stack pointer at $FF; frame 1, scanline 0, PC $B017 (again+13)"},
        StrictCase{"ReadTooSoonAfterAReadSetUp", 9,
                   "video access spacing: two video memory accesses 4 cycles (2.0 us) apart; the chip needs 7.5 us "
                   "while a graphics I or II picture line is drawn; frame 1, scanline 42, PC $B01E (again+20)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Our own BIOS and demo keep the rules, and --strict leaves their frames
// exactly as they are.
TEST_F(QuillonRun, StrictFindsNothingInTheFreeBiosAndDemo)
{
    const ProcessResult plain = runHeadless({"--frames", "400", "--hash", kDemoCart});
    const ProcessResult strict = runHeadless({"--strict", "--frames", "400", "--hash", kDemoCart});
    EXPECT_EQ(strict.exitStatus, 0) << strict.err;
    EXPECT_EQ(strict.err, "");
    EXPECT_EQ(strict.out, plain.out);
}

// With --labels, --until-ram takes the verdict's name; the address forms
// keep working, and a name no label has is refused.
TEST_F(QuillonRun, UntilRamTakesALabel)
{
    // The name add is deliberate input: its letters are also hexadecimal digits, so it could be
    // read as the number $0ADD.
    const std::string labels = file("verdict.lbl", "al 000300 .verdict\nal 000301 .add\n");
    const std::string script = file("fire.txt", "10 down Up\n20 down Left Ctrl\n");
    const ProcessResult byAddress = runHeadless({"--bios", kBootRom, "--input", script, "--until-ram", "300",
                                                 "--frames", "100", kVerdictCart});
    // Must hold before the loop: if this run had timed out, the spellings below could all agree
    // with it by timing out as well.
    ASSERT_NE(byAddress.exitStatus, kTimeoutStatus) << byAddress.err;
    // A label with and without its leading dot, then the address plain, with $ and with 0x. All
    // five have to reach the same byte and so the same status.
    for (const char* target : {"verdict", ".verdict", "300", "$300", "0x300"}) {
        const ProcessResult r = runHeadless({"--bios", kBootRom, "--labels", labels, "--input", script,
                                             "--until-ram", target, "--frames", "100", kVerdictCart});
        EXPECT_EQ(r.exitStatus, byAddress.exitStatus) << target << r.err;
        EXPECT_EQ(r.err, "") << target;
    }
    // A name wins over the number of the same spelling: add is $0301, where
    // the cartridge notes the frame it saw the fire button in (the script
    // presses it at the end of frame 20).
    const ProcessResult named = runHeadless({"--bios", kBootRom, "--labels", labels, "--input", script,
                                             "--until-ram", "add", "--frames", "100", kVerdictCart});
    // The status is the byte at the target, here the frame number 20 in decimal, not the verdict.
    EXPECT_EQ(named.exitStatus, 20) << named.err;

    // Without a script the fire button is never pressed, so the five frames run out. The message
    // then gives the label beside the address.
    const ProcessResult timeout = runHeadless({"--bios", kBootRom, "--labels", labels, "--until-ram", "verdict",
                                               "--frames", "5", kVerdictCart});
    EXPECT_EQ(timeout.exitStatus, 124);
    EXPECT_EQ(timeout.err, "quillon-run: the byte at $0300 (verdict) was still 0 after 5 frames\n");

    // "score" is not hexadecimal either, so it cannot fall back to being an address and is refused
    // as a command-line error.
    const ProcessResult unknown = runHeadless({"--bios", kBootRom, "--labels", labels, "--until-ram", "score",
                                               kVerdictCart});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.err.rfind("quillon-run: --until-ram: 'score' is neither a label in " + labels, 0), 0u)
        << unknown.err;

    // No --until-ram is given, so the label file must be readable even when no option uses a name
    // from it. The status is 2, unlike the 4 of a missing input script.
    const ProcessResult missing = runHeadless({"--bios", kBootRom, "--labels", dir + "/none.lbl", kVerdictCart});
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_NE(missing.err.find("Cannot open label file"), std::string::npos) << missing.err;
}

}  // namespace
