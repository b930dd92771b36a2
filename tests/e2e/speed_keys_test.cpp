// F9 and F6 held on the real window under a virtual X server, as a user
// holds them: the free BIOS's own frame counter, read from F10 memory
// dumps, runs many times faster than the clock while F9 is down, back at
// about the clock's pace once it is up, and goes back while F6 is down;
// Escape still ends the run with status 0. Skipped where xvfb-run or
// xdotool is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "host_programs.h"
#include "process.h"

namespace {

const std::string kBuild = QUILLON_BUILD_DIR;
constexpr double kFramesPerSecond = 50.0;
// Lower bound of the fast-forward speed against the clock. The machine runs
// some 250 times faster than real time in an optimised build, a paced run
// once; a sanitizer build on a host busy with other builds was seen at 3.75,
// so the bound sits above the released run's bound and below that.
constexpr double kMinFastFactor = 3.0;
// After F9 is released the counter keeps the clock's pace, well below this.
constexpr double kMaxReleasedFactor = 2.0;
constexpr int kCounterModulo = 65536;   // the counter is 16 bits

struct Reading {
    int frames = -1;
    double seconds = 0;
};

// Frames counted from `a` to `b`, the counter's wrap taken into account.
int framesBetween(const Reading& a, const Reading& b) { return (b.frames - a.frames + kCounterModulo) % kCounterModulo; }

TEST(SpeedKeys, HoldingF9RunsAheadAndHoldingF6GoesBackInTheWindow)
{
    if (hostProgram("xvfb-run").empty()) GTEST_SKIP() << "xvfb-run is not installed";
    if (hostProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    const std::string dir = makeTempDir("e2e-speed");
    std::filesystem::create_directories(dir + "/bios");
    std::filesystem::create_directories(dir + "/roms");
    std::filesystem::copy_file(kBuild + "/bios/bioscv.rom", dir + "/bios/bioscv.rom");
    std::filesystem::copy_file(kBuild + "/roms/cart.bin", dir + "/roms/cart.bin");

    ProcessOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 60;
    const ProcessResult session = runProcess(
        {"/bin/sh", "-c", XVFB_RUN_COMMAND "-s '-screen 0 640x480x24' /bin/sh \"$0\" \"$1\"",
         E2E_SOURCE_DIR "/speed_session.sh", QUILLON_BIN},
        options);
    ASSERT_EQ(session.exitStatus, 0) << session.out << session.err << "\nin " << dir;

    std::map<std::string, Reading> readings;
    std::string status;
    std::istringstream lines(session.out);
    for (std::string name; lines >> name;) {
        if (name == "emulator") {
            lines >> status;
            continue;
        }
        Reading r;
        lines >> r.frames >> r.seconds;
        readings[name] = r;
    }
    EXPECT_EQ(status, "0") << session.out << readFileBytes(dir + "/emulator.err");
    for (const char* name : {"start", "fast", "released", "rewound"})
        ASSERT_GE(readings[name].frames, 0) << "no reading " << name << " in\n" << session.out;

    const Reading& start = readings["start"];
    const Reading& fast = readings["fast"];
    const Reading& released = readings["released"];
    const Reading& rewound = readings["rewound"];

    const double fastClock = kFramesPerSecond * (fast.seconds - start.seconds);
    EXPECT_GE(framesBetween(start, fast), kMinFastFactor * fastClock)
        << "F9 held: " << framesBetween(start, fast) << " frames in " << fastClock << " frames of real time";

    const double releasedClock = kFramesPerSecond * (released.seconds - fast.seconds);
    EXPECT_LE(framesBetween(fast, released), kMaxReleasedFactor * releasedClock)
        << "F9 released: " << framesBetween(fast, released) << " frames in " << releasedClock
        << " frames of real time";

    // Back means the counter is below where it stood before F6 went down.
    EXPECT_LT(rewound.frames, released.frames) << "F6 held did not take the counter back";

    std::filesystem::remove_all(dir);
}

} // namespace
