// The core in Debian's RetroArch, headless: null video, audio and input
// drivers, a temporary home and configuration, a fixed number of frames
// and a screenshot at the end, with rewind and run-ahead switched on.
// RetroArch runs inside a private D-Bus session bus, as it would on a
// desktop: where GameMode is installed, RetroArch's GameMode client asserts
// and aborts before reading its configuration when no session bus can be
// reached (a headless run, a container, an SSH login). The
// log must show the core playing and neither feature refused, and the
// screenshot must be the frame quillon-run gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "png_picture.h"
#include "process.h"

namespace {

const std::string kRetroArch = RETROARCH_PROGRAM;   // empty when not installed
const std::string kDbusRunSession = DBUS_RUN_SESSION_PROGRAM;   // empty when not installed
const std::string kCore = QUILLON_LIBRETRO_CORE;
const std::string kCoreDirectory = std::filesystem::path(kCore).parent_path();
const std::string kBuild = QUILLON_BUILD_DIR;
const std::string kDemo = kBuild + "/roms/cart.bin";
const std::string kQuillonRun = kBuild + "/quillon-run";

constexpr int kFrames = 120;

// What RetroArch 1.14 logs when it turns rewind or run-ahead down.
const char* const kRefusals[] = {
    "Rewind unavailable",
    "Failed to initialize rewind buffer",
    "Cannot use rewind",
    "Run-Ahead unavailable",
    "Run-Ahead has been disabled",
    "Run-Ahead disabled",
    "Run-Ahead Unavailable",
    "Run-Ahead is Unavailable",
};

std::string configuration(const std::string& directory, bool secondInstance)
{
    std::string text;
    auto set = [&text](const char* key, const std::string& value) { text += std::string(key) + " = \"" + value + "\"\n"; };
    for (const char* driver : {"video_driver", "audio_driver", "input_driver", "input_joypad_driver", "menu_driver",
                               "camera_driver", "location_driver", "record_driver", "midi_driver", "wifi_driver"})
        set(driver, "null");
    set("rewind_enable", "true");
    set("rewind_granularity", "1");
    set("run_ahead_enabled", "true");
    set("run_ahead_frames", "1");
    set("run_ahead_secondary_instance", secondInstance ? "true" : "false");
    set("libretro_info_path", kCoreDirectory);   // quillon_libretro.info
    set("libretro_directory", kCoreDirectory);
    set("core_info_cache_enable", "false");      // read the .info afresh, write nothing beside it
    set("system_directory", directory + "/system");
    set("savefile_directory", directory + "/saves");
    set("savestate_directory", directory + "/saves");
    set("screenshot_directory", directory + "/saves");
    set("config_save_on_exit", "false");
    set("history_list_enable", "false");
    set("log_verbosity", "true");
    set("frontend_log_level", "0");
    set("libretro_log_level", "0");
    set("video_gpu_screenshot", "false");
    return text;
}

class RetroArch : public ::testing::TestWithParam<bool> {};

TEST_P(RetroArch, PlaysTheCoreHeadlessWithRewindAndRunAhead)
{
    if (kRetroArch.empty()) GTEST_SKIP() << "Debian's retroarch is not installed (make deps installs it)";
    ASSERT_FALSE(kDbusRunSession.empty()) << "dbus-run-session is missing: RetroArch needs a session bus (Debian's dbus-bin)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the core is built with the sanitizers and RetroArch is not";
#endif
    const std::string directory = makeTempDir("retroarch");
    for (const char* sub : {"home", "system", "saves", "tmp"}) std::filesystem::create_directories(directory + "/" + sub);
    const std::string config = directory + "/retroarch.cfg";
    writeFileBytes(config, configuration(directory, GetParam()));
    const std::string shot = directory + "/shot.png";

    ProcessOptions options;
    options.workingDirectory = directory;
    // The second instance of run-ahead is a copy of the core under TMPDIR.
    options.environment = {"HOME=" + directory + "/home", "XDG_CONFIG_HOME=" + directory + "/home/.config",
                           "TMPDIR=" + directory + "/tmp"};
    const ProcessResult run = runProcess({kDbusRunSession, "--", kRetroArch, "--verbose", "--config", config, "-L", kCore, "--max-frames",
                                          std::to_string(kFrames), "--max-frames-ss", "--max-frames-ss-path", shot, kDemo},
                                         options);
    const std::string log = run.out + run.err;
    ASSERT_EQ(run.exitStatus, 0) << log;
    EXPECT_NE(log.find("[Quillon] no bioscv.rom"), std::string::npos) << "the core did not log through RetroArch\n" << log;
    EXPECT_NE(log.find("Initializing rewind buffer"), std::string::npos) << log;
    for (const char* refusal : kRefusals) EXPECT_EQ(log.find(refusal), std::string::npos) << refusal << "\n" << log;
    if (GetParam()) {
        EXPECT_TRUE(std::filesystem::exists(directory + "/tmp/retroarch_temp")) << "no second instance of the core was made";
    }

    // The screenshot is a frame of the demo as quillon-run draws it: run
    // ahead by one frame, the frame after the last one counted.
    PngPicture picture;
    std::string error;
    ASSERT_TRUE(readPngPicture(shot, picture, error)) << error << "\n" << log;
    int matched = -1;
    for (int frames : {kFrames, kFrames + 1}) {
        const std::string png = directory + "/quillon-run.png";
        const ProcessResult reference = runProcess({kQuillonRun, "--frames", std::to_string(frames), "--png", png, kDemo});
        ASSERT_EQ(reference.exitStatus, 0) << reference.err;
        PngPicture expected;
        ASSERT_TRUE(readPngPicture(png, expected, error)) << error;
        if (expected.pixels == picture.pixels) matched = frames;
    }
    EXPECT_EQ(matched, kFrames + 1) << "the screenshot is no frame of the demo near " << kFrames;
    std::filesystem::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(RunAhead, RetroArch, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SecondInstance" : "SameInstance"; });

} // namespace
