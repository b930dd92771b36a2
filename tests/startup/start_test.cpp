// Start-up and shutdown of the real emulator: which messages appear in
// which order for each outcome of the window, machine and image steps, and
// that every start-up failure goes through the shutdown and exits with the
// status of a machine that cannot start (3, as quillon-run's).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process.h"
#include "startup_support.h"
#include "stop_process.h"

namespace {

// The two image sizes that the wrong-size messages below name. They also check the generated BIOS
// images before a run uses them.
constexpr int kConsoleBiosBytes = 2048;
constexpr int kLargeBiosBytes = 16384;

// run.out still holds the banner, so the tests compare rest, which splitBanner fills in.
struct StartRun {
    ProcessResult run;
    std::string rest;   // standard output after the banner
};

// Runs the emulator until it ends by itself, with a limit of 30 seconds, so it suits starts that
// are expected to fail. A bad banner is recorded without stopping the caller, whose own checks
// still run and report.
StartRun startIn(const ScratchDir& dir, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment = {})
{
    ProcessOptions options;
    options.workingDirectory = dir.path;
    options.environment = environment;
    options.timeoutSeconds = 30;
    StartRun start{runProcess(quillonArgs(args), options), ""};
    std::string why;
    EXPECT_TRUE(splitBanner(start.run.out, start.rest, why)) << why;
    return start;
}

// Expected lines are joined in the order of the start-up steps, so one string comparison checks
// wording, order and that nothing else was printed.
const std::string kMachineReady = marked("%c Machine Initialised OK\n");
const std::string kBiosReady = marked("%c BIOS Loaded OK\n");
const std::string kRomReady = marked("%c ROM Loaded OK\n");
const std::string kRunRule = std::string(40, kMark) + "\n";

constexpr int kStartFailed = 3;

// Every start-up failure: its messages, and exit status 3 after the shutdown.
TEST(StartUp, FailedStepsPrintTheirMessageAndExitThree)
{
    // Both out and err are compared whole, so an extra line on either stream fails the case. An
    // empty files list means the emulator starts in an empty directory.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;   // name, bytes
        std::vector<std::string> args;
        std::string out;   // after the banner
        std::string err;
    };
    // At 600 characters, a name cut to a buffer of 256 or 512 bytes would show both in the
    // option's line and in the error.
    const std::string longName(600, 'q');
    // Right for the console model and too short for the CSL model, so the same bytes serve as a
    // good image in some rows and a bad one in others.
    const std::string bios(kConsoleBiosBytes, '\xEA');
    // The expected output shows how far each start got: kMachineReady alone means the BIOS step
    // failed, and kBiosReady after it means the cartridge step failed. Option lines come before
    // both, in argument order. With "-b mine.rom -2" both options are announced but the later one
    // decides: mine.rom exists, yet the error names bios/cslbios.rom. Sizes sit just past a limit
    // where one exists: 2047 is one below 2048, and 0xC001 is 49153, one above 49152.
    const std::vector<Case> cases = {
        {"no BIOS anywhere", {}, {}, kMachineReady, "Invalid BIOS file name : bios/bioscv.rom\n"},
        {"BIOS one byte short", {{"bios/bioscv.rom", std::string(2047, '\xEA')}}, {}, kMachineReady,
         "Invalid BIOS size : 2047 bytes; this model's BIOS is 2048 bytes\n"},
        {"console BIOS given to the CSL model", {{"bios/cslbios.rom", bios}}, {"-2"},
         marked("%c CSL Cart emulation enabled\n") + kMachineReady,
         "Invalid BIOS size : 2048 bytes; this model's BIOS is 16384 bytes\n"},
        {"-b then -2: -2 wins", {{"mine.rom", bios}}, {"-b", "mine.rom", "-2"},
         marked("%c Alternate BIOS mine.rom\n%c CSL Cart emulation enabled\n") + kMachineReady,
         "Invalid BIOS file name : bios/cslbios.rom\n"},
        {"-2 then -b: -b wins", {}, {"-2", "-b", "mine.rom"},
         marked("%c CSL Cart emulation enabled\n%c Alternate BIOS mine.rom\n") + kMachineReady,
         "Invalid BIOS file name : mine.rom\n"},
        {"Salora BIOS name", {}, {"-3"},
         marked("%c Salora Manager / Laser 2001 Emulation\n") + kMachineReady,
         "Invalid BIOS file name : bios/saloram.rom\n"},
        {"-n 3 plays locally", {}, {"-n", "3"}, kMachineReady, "Invalid BIOS file name : bios/bioscv.rom\n"},
        {"a long BIOS name is kept whole", {}, {"-b", longName},
         marked("%c Alternate BIOS " + longName + "\n") + kMachineReady,
         "Invalid BIOS file name : " + longName + "\n"},
        {"a directory is no BIOS", {{"bios/somedir/x", "x"}}, {"-b", "somedir"},
         marked("%c Alternate BIOS somedir\n") + kMachineReady, "Invalid BIOS file name : somedir\n"},
        {"no cartridge", {{"bios/bioscv.rom", bios}}, {}, kMachineReady + kBiosReady,
         "Invalid ROM file : roms/cart.bin\n"},
        {"cartridge of 20,000 bytes", {{"bios/bioscv.rom", bios}, {"roms/cart.bin", std::string(20000, 'c')}},
         {}, kMachineReady + kBiosReady,
         "Invalid ROM size : roms/cart.bin is 20000 bytes; a cartridge is 4096, 6144, 8192, 10240, 12288, 16384 "
         "or 18432 bytes\n"},
        {"a lone name is the cartridge", {{"bios/bioscv.rom", bios}, {"five.bin", std::string(5000, 'c')}},
         {"five.bin"}, marked("%c Alternate ROM five.bin\n") + kMachineReady + kBiosReady,
         "Invalid ROM size : five.bin is 5000 bytes; a cartridge is 4096, 6144, 8192, 10240, 12288, 16384 "
         "or 18432 bytes\n"},
        {"an empty linear image", {{"bios/bioscv.rom", bios}, {"roms/cart.bin", ""}}, {"-g"},
         marked("%c Developer linear load enabled\n") + kMachineReady + kBiosReady,
         "Empty ROM file : roms/cart.bin\n"},
        {"BIOS and cartridge found under their directories", {{"bios/b.rom", bios}},
         {"-b", "b.rom", "-r", "c.bin"},
         marked("%c Alternate BIOS b.rom\n%c Alternate ROM c.bin\n") + kMachineReady + kBiosReady,
         "Invalid ROM file : c.bin\n"},
        {"linear image over 48 KiB", {{"bios/bioscv.rom", bios}, {"roms/cart.bin", std::string(0xC001, 'c')}},
         {"-g"}, marked("%c Developer linear load enabled\n") + kMachineReady + kBiosReady,
         "Linear ROM image too large : 49153 bytes, at most 49152 fit below 0xC000\n"},
    };
    // Each row gets its own directory, because rows such as "no cartridge" depend on a file being
    // absent that another row writes.
    for (const Case& c : cases) {
        ScratchDir dir;
        for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
        const StartRun start = startIn(dir, c.args);
        EXPECT_EQ(start.run.exitStatus, kStartFailed) << c.what;
        EXPECT_FALSE(start.run.signalled) << c.what;
        EXPECT_EQ(start.rest, c.out) << c.what;
        EXPECT_EQ(start.run.err, c.err) << c.what;
    }
}

TEST(StartUp, CslModelNeedsNoCartridge)
{
    // The 16 KiB BIOS loads at 0xC000 and the CSL model has no cartridge
    // image: both success lines appear and the run begins.
    ScratchDir dir;
    const std::string bios = counterBios16k();
    // A helper image of the wrong size would end the run with a BIOS size error, so it is caught
    // here, before the emulator is blamed.
    ASSERT_EQ(bios.size(), static_cast<size_t>(kLargeBiosBytes));
    dir.write("bios/cslbios.rom", bios);
    ProcessOptions options;
    options.workingDirectory = dir.path;
    // A machine that starts keeps running, so startIn would only wait for its time limit. This
    // call is given the rule line to look for and ends the run itself.
    const StoppedProcess stopped = runThenTerminate(quillonArgs({"-2"}), options, kRunRule, 300, 10);
    std::string rest, why;
    ASSERT_TRUE(splitBanner(stopped.result.out, rest, why)) << why;
    EXPECT_EQ(rest, marked("%c CSL Cart emulation enabled\n") + kMachineReady + kBiosReady + kRomReady + kRunRule);
}

// SDL refuses an unknown driver name, which makes the window step fail. The directory is empty
// too, yet no BIOS error appears and rest is empty: this failure comes before the machine and BIOS
// steps.
TEST(StartUp, SdlThatCannotStartIsReportedAndExitsThree)
{
    ScratchDir dir;
    const StartRun start = startIn(dir, {}, {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(start.run.exitStatus, kStartFailed);
    EXPECT_EQ(start.rest, "");
    // rfind from position 0 can match only at the start, so this is a prefix test. The text that
    // follows is SDL's own and is left open.
    EXPECT_EQ(start.run.err.rfind("SDL Failed to initialize!\nSDL: ", 0), 0u) << start.run.err;
}

// A full run: the BIOS and cartridge load, the rule line announces the run,
// and a termination request from the desktop ends it through the normal
// shutdown with status 0.
TEST(StartUp, RunEndsCleanlyOnATerminationRequest)
{
    ScratchDir dir;
    const std::string bios = counterBios();
    ASSERT_EQ(bios.size(), static_cast<size_t>(kConsoleBiosBytes));
    dir.write("bios/bioscv.rom", bios);
    // 4096 bytes is the smallest cartridge size that the size message lists.
    dir.write("roms/cart.bin", patternBytes(4096));
    ProcessOptions options;
    options.workingDirectory = dir.path;
    const StoppedProcess stopped = runThenTerminate(quillonArgs({}), options, kRunRule, 500, 10);

    std::string rest, why;
    ASSERT_TRUE(splitBanner(stopped.result.out, rest, why)) << why;
    EXPECT_EQ(rest, kMachineReady + kBiosReady + kRomReady + kRunRule);
    EXPECT_EQ(stopped.result.err, "");
    EXPECT_FALSE(stopped.killed) << "the emulator did not stop on SIGTERM";
    // SIGTERM left unhandled would end the process by signal. Not signalled, together with status
    // 0, shows that the request was taken and the program returned by itself.
    EXPECT_FALSE(stopped.result.signalled);
    EXPECT_EQ(stopped.result.exitStatus, 0);
}

// `quillon game.bin`: the name is the cartridge, and the run begins.
TEST(StartUp, ALoneNameIsTheCartridge)
{
    // No roms/cart.bin is written, so falling back to the default name would end in "Invalid ROM
    // file" and never reach the rule line.
    ScratchDir dir;
    dir.write("bios/bioscv.rom", counterBios());
    dir.write("game.bin", patternBytes(4096));
    ProcessOptions options;
    options.workingDirectory = dir.path;
    const StoppedProcess stopped = runThenTerminate(quillonArgs({"game.bin"}), options, kRunRule, 300, 10);
    std::string rest, why;
    ASSERT_TRUE(splitBanner(stopped.result.out, rest, why)) << why;
    EXPECT_EQ(rest, marked("%c Alternate ROM game.bin\n") + kMachineReady + kBiosReady + kRomReady + kRunRule);
    EXPECT_EQ(stopped.result.err, "");
    EXPECT_EQ(stopped.result.exitStatus, 0);
}

// Without a sound device the machine plays on, after one warning line.
TEST(StartUp, NoSoundDevicePlaysOnAfterOneWarningLine)
{
    ScratchDir dir;
    dir.write("bios/bioscv.rom", counterBios());
    dir.write("roms/cart.bin", patternBytes(4096));
    ProcessOptions options;
    options.workingDirectory = dir.path;
    // Only the audio driver is made to fail; the BIOS and cartridge are good, so the warning is
    // the only error output expected.
    options.environment = {"SDL_AUDIODRIVER=no-such-driver"};
    const StoppedProcess stopped = runThenTerminate(quillonArgs({}), options, kRunRule, 300, 10);
    std::string rest, why;
    ASSERT_TRUE(splitBanner(stopped.result.out, rest, why)) << why;
    // Standard output is the same as for a run with sound, since the warning goes to standard
    // error.
    EXPECT_EQ(rest, kMachineReady + kBiosReady + kRomReady + kRunRule);
    const std::string& err = stopped.result.err;
    EXPECT_EQ(err.rfind("Error opening audio device SDL: ", 0), 0u) << err;
    const std::string warning = " - playing on without sound\n";
    // A suffix test. The length is compared first because the unsigned subtraction would wrap for
    // a shorter string and compare would then throw.
    EXPECT_TRUE(err.size() > warning.size() && err.compare(err.size() - warning.size(), warning.size(), warning) == 0)
        << err;
    // The suffix already ends in a newline, so a count of one means that no other line came before
    // the warning.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(stopped.killed);
    EXPECT_EQ(stopped.result.exitStatus, 0);
}

} // namespace
