// quillon.ini: a table of good and damaged files, the round trip through
// the writer, and a write that fails leaving the old file whole.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/machine.h"
#include "desktop/prefs.h"
#include "desktop/startup.h"
#include "process.h"

namespace {

// One row of the table. The check is called on every row, damaged ones included, so it must hold a
// callable: an empty std::function would throw when called.
struct IniCase {
    const char* name;
    const char* text;
    std::vector<std::string> problems;              // exactly these messages, in order
    std::function<void(const Preferences&)> check;  // what the good lines gave
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of IniCase;
// without it a failing case is printed as raw bytes.
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class IniFiles : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniFiles, GiveTheirValuesAndReportEachDamagedLine)
{
    const IniCase& c = GetParam();
    Preferences p;
    std::vector<std::string> problems;
    // The whole list is compared, so a missing, extra or reordered message fails. The comparison
    // does not stop the test, and the values are checked even when the messages are wrong.
    prefsParse(c.text, "quillon.ini", p, problems);
    EXPECT_EQ(problems, c.problems);
    c.check(p);
}

// Compares the written texts instead of the fields, so Preferences needs no comparison operator. A
// field that prefsFormat does not write is not covered here.
void expectDefaults(const Preferences& p)
{
    const Preferences fresh;
    EXPECT_EQ(prefsFormat(p), prefsFormat(fresh));
}

// Line numbers in the messages count from 1 and include blank lines and headers. An unknown
// section gives one message and its keys pass silently, while a header without ']' opens no
// section, so the key below it is reported as well. In the last row the first line does not begin
// with '[' and has no '=', so it is no header and no key; the second has '=' but no section before
// it.
const IniCase kIniCases[] = {
    {"empty", "", {}, expectDefaults},
    {"only_comments_and_blank_lines", "; a comment\n# another\n\n   \n", {}, expectDefaults},
    {"every_video_and_sound_value",
     "[video]\nscale = 3\nfullscreen = true\ninteger_scaling = true\nscanlines = true\n"
     "[sound]\nvolume = 40\nlow_quality = true\nmute = true\n",
     {},
     [](const Preferences& p) {
         EXPECT_EQ(p.scale, 3);
         EXPECT_TRUE(p.fullscreen);
         EXPECT_TRUE(p.integerScaling);
         EXPECT_TRUE(p.scanlines);
         EXPECT_EQ(p.volume, 40);
         EXPECT_TRUE(p.lowQuality);
         EXPECT_TRUE(p.mute);
     }},
    {"spaces_tabs_and_crlf", "  [video] \r\n\tscale=4\r\nscanlines   =   true\r\n", {},
     [](const Preferences& p) {
         // No message is expected, so the blanks around the header, key and value and the '\r'
         // before each newline must be gone before the text is judged.
         EXPECT_EQ(p.scale, 4);
         EXPECT_TRUE(p.scanlines);
     }},
    {"joystick_keys_by_sdl_name",
     "[input]\njoy1.up = W\njoy1.fire1 = Space\njoy2.left = Left Alt\njoy2.fire2 = Keypad 5\n", {},
     [](const Preferences& p) {
         // The file counts joysticks from 1 and the array from 0: joy2.left lands in
         // joyKeys[1][JoyLeft]. Names such as Left Alt contain a space, so a value runs to the end
         // of its line.
         EXPECT_EQ(p.joyKeys[0][JoyUp], SDLK_w);
         EXPECT_EQ(p.joyKeys[0][JoyFire1], SDLK_SPACE);
         EXPECT_EQ(p.joyKeys[1][JoyLeft], SDLK_LALT);
         EXPECT_EQ(p.joyKeys[1][JoyFire2], SDLK_KP_5);
         EXPECT_EQ(p.joyKeys[0][JoyDown], SDLK_DOWN) << "lines not named keep their keys";
     }},
    {"controller_buttons_and_hot_keys", "[input]\npad2.fire1 = x\nhotkey.pause = P\nhotkey.menu = F1\n", {},
     [](const Preferences& p) {
         EXPECT_EQ(p.padButtons[1][JoyFire1], "x");
         // Only the second pad was named, so the first keeps its default button.
         EXPECT_EQ(p.padButtons[0][JoyFire1], "a");
         EXPECT_EQ(p.hotKeys[HotPause], SDLK_p);
         EXPECT_EQ(p.hotKeys[HotMenu], SDLK_F1);
     }},
    {"recent_files_in_order_and_last_folder",
     "[files]\nrecent1 = /games/b.bin\nrecent2 = /games/a b.zip\nlast_folder = /games\n", {},
     [](const Preferences& p) {
         // The number in the key gives the place in the list, and the space inside the second path
         // must survive the trimming.
         EXPECT_EQ(p.recent, (std::vector<std::string>{"/games/b.bin", "/games/a b.zip"}));
         EXPECT_EQ(p.lastFolder, "/games");
     }},
    {"scale_out_of_range_keeps_default", "[video]\nscale = 7\nscanlines = true\n",
     {"quillon.ini:2: scale must be 1 to 4"},
     [](const Preferences& p) {
         // 7 is refused, not cut down to the highest allowed 4.
         EXPECT_EQ(p.scale, kPrefsDefaultScale);
         EXPECT_TRUE(p.scanlines) << "the lines after a damaged one still count";
     }},
    {"scale_not_a_number", "[video]\nscale = two\n", {"quillon.ini:2: scale must be 1 to 4"},
     [](const Preferences& p) { EXPECT_EQ(p.scale, kPrefsDefaultScale); }},
    {"volume_above_100", "[sound]\nvolume = 101\n", {"quillon.ini:2: volume must be 0 to 100"},
     [](const Preferences& p) { EXPECT_EQ(p.volume, kPrefsMaxVolume); }},
    {"flag_not_true_or_false", "[video]\nfullscreen = yes\n", {"quillon.ini:2: 'yes' is not true or false"},
     [](const Preferences& p) { EXPECT_FALSE(p.fullscreen); }},
    {"key_before_any_section", "scale = 2\n", {"quillon.ini:1: key outside a known section"}, expectDefaults},
    {"unknown_section_reported_once", "[colours]\nred = 1\nblue = 2\n[video]\nscale = 1\n",
     {"quillon.ini:1: unknown section [colours]"},
     [](const Preferences& p) { EXPECT_EQ(p.scale, 1); }},
    {"unknown_key", "\n[sound]\nreverb = true\n", {"quillon.ini:3: unknown key 'reverb' in [sound]"}, expectDefaults},
    {"line_without_equals", "[video]\nscale 2\n", {"quillon.ini:2: not a 'key = value' line"}, expectDefaults},
    {"header_without_bracket", "[video\nscale = 3\n",
     {"quillon.ini:1: section header without ']'", "quillon.ini:2: key outside a known section"}, expectDefaults},
    {"no_such_key_name", "[input]\njoy1.up = Hyperspace\n", {"quillon.ini:2: 'Hyperspace' is no key name"},
     [](const Preferences& p) { EXPECT_EQ(p.joyKeys[0][JoyUp], SDLK_UP); }},
    {"third_joystick", "[input]\njoy3.up = W\n", {"quillon.ini:2: unknown key 'joy3.up' in [input]"}, expectDefaults},
    {"no_such_controller_button", "[input]\npad1.fire1 = trigger\n",
     {"quillon.ini:2: 'trigger' is no controller button"}, expectDefaults},
    {"recent_number_out_of_range", "[files]\nrecent9 = /a.bin\nrecent0 = /b.bin\n",
     {"quillon.ini:2: unknown key 'recent9'", "quillon.ini:3: unknown key 'recent0'"}, expectDefaults},
    {"binary_garbage", "\x01\x02[\xff\n=\n", {"quillon.ini:1: not a 'key = value' line", "quillon.ini:2: key outside a known section"},
     expectDefaults},
};

// The row's name becomes part of the test's name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, IniFiles, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything the menu can change comes back from the text it writes.
TEST(IniWriter, WhatIsWrittenReadsBackTheSame)
{
    Preferences p;
    p.scale = 4;
    p.fullscreen = true;
    p.integerScaling = true;
    p.scanlines = true;
    // 0 is the lowest volume allowed; a reader that took it for "not set" would bring back the
    // default.
    p.volume = 0;
    p.lowQuality = true;
    p.mute = true;
    p.joyKeys[0][JoyUp] = SDLK_w;
    p.joyKeys[1][JoyFire2] = SDLK_RALT;
    p.padButtons[1][JoyFire1] = "rightshoulder";
    p.hotKeys[HotSlotSave] = SDLK_F1;
    // Ten files go in, game0 to game9. The list holds fewer, since recent9 is already an unknown
    // key, so the oldest must drop out and game9 must stand first.
    for (int i = 0; i < 10; ++i) prefsAddRecent(p, "/games/game" + std::to_string(i) + ".bin");
    p.lastFolder = "/games/with space";

    Preferences back;
    std::vector<std::string> problems;
    prefsParse(prefsFormat(p), "quillon.ini", back, problems);
    // The message after << is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Equal texts alone would also come from a writer that leaves a setting out both times; the
    // direct checks below rule that out for some of them.
    EXPECT_EQ(prefsFormat(back), prefsFormat(p));
    EXPECT_EQ(back.joyKeys[0][JoyUp], SDLK_w);
    EXPECT_EQ(back.hotKeys[HotSlotSave], SDLK_F1);
    // Stops the test on a wrong size, because front() on an empty vector is undefined.
    ASSERT_EQ(back.recent.size(), kPrefsRecentFiles);
    EXPECT_EQ(back.recent.front(), "/games/game9.bin") << "newest first";
}

TEST(IniWriter, RecentListKeepsEachFileOnceNewestFirst)
{
    Preferences p;
    prefsAddRecent(p, "/a.bin");
    prefsAddRecent(p, "/b.bin");
    // Adding a known file moves it to the front and does not add it twice: the list goes from {a}
    // to {b, a} to {a, b}.
    prefsAddRecent(p, "/a.bin");
    EXPECT_EQ(p.recent, (std::vector<std::string>{"/a.bin", "/b.bin"}));
}

// Gives each test an empty folder of its own and removes it afterwards, also when an ASSERT ends
// the test early.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("quillon-ini-" + std::to_string(getpid()));
        // A crashed run whose process number has come round again may have left files here; they
        // would upset the count of entries in FailedWriteLeavesNoHalfFile.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// Reads in binary mode so the bytes compare unchanged. A file that cannot be opened gives an empty
// string.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The config folder is made on the first write; the file reads back; a
// damaged file is told with its name and line on standard error while the
// rest of it still counts.
TEST_F(IniFile, WrittenIntoANewFolderAndReadBackWithProblemsTold)
{
    // Neither config nor quillon exists under the fresh folder, so the save has to create two
    // levels.
    const std::string path = (dir / "config" / "quillon" / kPrefsFileName).string();
    Preferences p;
    p.scale = 1;
    ASSERT_TRUE(prefsSave(path, p));
    Preferences back;
    EXPECT_TRUE(prefsLoad(path, back));
    EXPECT_EQ(back.scale, 1);

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before prefsLoad opens it.
    std::ofstream(path) << "[video]\nscale = 9\nscanlines = true\n";
    testing::internal::CaptureStderr();
    // False says that something was reported, not that nothing was loaded.
    EXPECT_FALSE(prefsLoad(path, back));
    const std::string told = testing::internal::GetCapturedStderr();
    // The message carries the bare file name although a full path was passed in.
    EXPECT_EQ(told, "quillon.ini:2: scale must be 1 to 4\n");
    // back still held 1 from the first load. A load starts again from the defaults, so the refused
    // 9 leaves the default and not the earlier value.
    EXPECT_EQ(back.scale, kPrefsDefaultScale);
    EXPECT_TRUE(back.scanlines);
}

TEST_F(IniFile, MissingFileIsNoProblemAndGivesDefaults)
{
    Preferences back;
    // Set beforehand to show that loading a missing file resets the preferences and does not leave
    // them as they were.
    back.scale = 3;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(prefsLoad((dir / "none.ini").string(), back));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(back.scale, kPrefsDefaultScale);
}

// The target cannot be replaced (a folder stands under its name): the write
// fails, nothing is left beside it, and what stood there is untouched.
TEST_F(IniFile, FailedWriteLeavesNoHalfFile)
{
    const std::filesystem::path target = dir / kPrefsFileName;
    std::filesystem::create_directory(target);
    // With a file inside, the folder cannot be replaced as an empty one might be, and the file
    // shows whether its contents were touched.
    std::ofstream(target / "keep") << "kept";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(prefsSave(target.string(), Preferences{}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be written"), std::string::npos);
    EXPECT_EQ(readAll(target / "keep"), "kept");
    int entries = 0;
    // A temporary file left by the failed write would turn up here as a second entry.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        ++entries;
        EXPECT_EQ(e.path(), target) << "left behind: " << e.path();
    }
    EXPECT_EQ(entries, 1);

    // An existing file is replaced whole.
    const std::filesystem::path file = dir / "other.ini";
    std::ofstream(file) << "old";
    Preferences p;
    p.volume = 12;
    ASSERT_TRUE(prefsSave(file.string(), p));
    // Comparing the whole content also shows that nothing of the old text remains.
    EXPECT_EQ(readAll(file), prefsFormat(p));
}

TEST(IniPath, FollowsXdgConfigHomeThenHome)
{
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because the setenv below may invalidate the pointer from getenv. After that
    // savedXdg serves only to tell whether the variable was set.
    const std::string keep = savedXdg != nullptr ? savedXdg : "";
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(prefsPath(), "/tmp/xdg/quillon/quillon.ini");
    unsetenv("XDG_CONFIG_HOME");
    // Makes sure HOME exists, since building a std::string from a null getenv result below would
    // be undefined.
    setenv("HOME", std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root", 1);
    EXPECT_EQ(prefsPath(), std::string(std::getenv("HOME")) + "/.config/quillon/quillon.ini");
    if (savedXdg != nullptr) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

} // namespace

namespace {

// The file's settings are the run's unless the command line says otherwise.
TEST(IniAtStart, CommandLineWinsForTheRun)
{
    // settings is global, so the test puts it back at the end for whatever runs after it in this
    // process.
    const Settings saved = settings;
    Preferences p;
    p.scale = 3;
    p.fullscreen = true;
    p.lowQuality = true;

    struct Run {
        std::vector<std::string> args;
        int magnification;
        uint32_t fullscreen;
        int soundQuality;
    };
    // The first run shows the file's values arriving. The second overrides only the magnification,
    // 3 becoming 1, while fullscreen and sound quality still come from the file.
    const Run runs[] = {
        {{"quillon"}, 3, SDL_WINDOW_FULLSCREEN_DESKTOP, 0},
        {{"quillon", "-m", "1"}, 1, SDL_WINDOW_FULLSCREEN_DESKTOP, 0},
    };
    for (const Run& r : runs) {
        // The argument count, 1 or 3, tells in a failure message which run it was.
        SCOPED_TRACE(r.args.size());
        // The order carries the rule: fresh settings, then the file, then the command line, so the
        // last one to write wins. Without the reset the second run would start from the first
        // run's result.
        settings = Settings{};
        prefsApplyToSettings(p);
        std::vector<char*> argv;
        // The pointers refer to the strings in r.args, which outlive the call. The closing null
        // matches the argv that main receives and is not counted in the size passed.
        for (const std::string& a : r.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(optionsParse(static_cast<int>(r.args.size()), argv.data()), kOptionsContinue);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(settings.magnification, r.magnification);
        EXPECT_EQ(settings.fullscreen, r.fullscreen);
        EXPECT_EQ(settings.soundQuality, r.soundQuality);
    }
    settings = saved;
}

// The program itself: a damaged file is told with its name and line, and
// the run goes on (here to the missing cartridge, which ends it as always).
TEST(IniAtStart, ProgramTellsTheDamagedLineAndGoesOn)
{
    const std::string dir = makeTempDir("quillon-ini-start");
    std::filesystem::create_directories(dir + "/config/quillon");
    writeFileBytes(dir + "/config/quillon/quillon.ini", "[video]\nscale = 9\n");
    ProcessOptions options;
    // Points the child process at the damaged file through the same variable that prefsPath
    // follows.
    options.environment = {"XDG_CONFIG_HOME=" + dir + "/config"};
    const ProcessResult run = runProcess({QUILLON_BIN, "-r", dir + "/missing.bin"}, options);
    EXPECT_EQ(run.exitStatus, kExitStartFailed) << run.err;
    // Searched for and not compared whole, because the missing cartridge may add its own text to
    // standard error.
    EXPECT_NE(run.err.find("quillon.ini:2: scale must be 1 to 4\n"), std::string::npos) << run.err;
    std::filesystem::remove_all(dir);
}

} // namespace
