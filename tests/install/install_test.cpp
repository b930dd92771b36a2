// The installed programs, as a packager stages them (DESTDIR) under a prefix
// of their own: every file in its place, and quillon and quillon-run find
// the installed free BIOS and demo from any working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuildDir = QUILLON_BUILD_DIR;

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = makeTempDir("quillon-install");
        prefix = root + "/opt/quillon";
        staged = root + "/stage" + prefix;
        ProcessOptions options;
        options.environment = {"DESTDIR=" + root + "/stage"};
        install = runProcess({CMAKE_BIN, "--install", kBuildDir, "--prefix", prefix}, options);
    }
    static void TearDownTestSuite() { fs::remove_all(root); }
    static std::string root, prefix, staged;
    static ProcessResult install;
};
std::string Installed::root, Installed::prefix, Installed::staged;
ProcessResult Installed::install;

TEST_F(Installed, EveryFileInItsPlace)
{
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    EXPECT_FALSE(fs::exists(prefix)) << "DESTDIR was not used";
    for (const char* program : {"quillon", "quillon-run", "linetape", "soundtape", "tapesound", "tileconv", "tokentape"}) {
        const fs::path path = staged + "/bin/" + program;
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none) << path;
    }
    for (const char* file : {"share/quillon/bios/bioscv.rom", "share/quillon/roms/cart.bin",
                             "share/quillon/roms/hello.bin", "share/quillon/cc65/creativision-8k.cfg",
                             "share/quillon/cc65/creativision-16k.cfg", "share/quillon/asminc/bios.inc",
                             "share/doc/quillon/README.md", "share/doc/quillon/homebrew.md",
                             "share/doc/quillon/bios.md", "share/doc/quillon/examples/hello.c"})
        EXPECT_TRUE(fs::is_regular_file(staged + "/" + file)) << file;
    EXPECT_EQ(readFileBytes(staged + "/share/quillon/bios/bioscv.rom"), readFileBytes(kBuildDir + "/bios/bioscv.rom"));
}

// quillon-run's default BIOS is the installed one, and the demo runs to the
// same frame as in the build tree, started from another directory.
TEST_F(Installed, QuillonRunFindsTheInstalledBios)
{
    ASSERT_EQ(install.exitStatus, 0) << install.err;
    const std::string demo = staged + "/share/quillon/roms/cart.bin";
    ProcessOptions elsewhere;
    elsewhere.workingDirectory = "/";
    const ProcessResult installed =
        runProcess({staged + "/bin/quillon-run", "--frames", "200", "--hash", demo}, elsewhere);
    EXPECT_EQ(installed.exitStatus, 0) << installed.err;
    const ProcessResult built = runProcess({QUILLON_RUN_BIN, "--frames", "200", "--hash", demo});
    EXPECT_EQ(built.exitStatus, 0) << built.err;
    EXPECT_EQ(installed.out, built.out);
    EXPECT_EQ(installed.out.size(), 17u);
}

// quillon, with no BIOS or cartridge named, starts the installed free BIOS
// and demo from a directory that holds neither.
TEST_F(Installed, QuillonStartsTheInstalledBiosAndDemo)
{
    ASSERT_EQ(install.exitStatus, 0) << install.err;
    ProcessOptions options;
    options.workingDirectory = root;
    options.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    options.readyText = "ROM Loaded OK";
    options.terminateAfterMs = 200;
    const ProcessResult r = runProcess({staged + "/bin/quillon"}, options);
    EXPECT_NE(r.out.find("BIOS Loaded OK"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("ROM Loaded OK"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(r.terminateSent);
}

}  // namespace
