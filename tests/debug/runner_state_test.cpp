// quillon-run --state and --save-state end to end, on the demo cartridge:
// a run resumed from a save state ends exactly where one straight run ends;
// a snapshot file is taken too; files that are not states are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "process.h"

namespace {

const std::string kCartridge = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";

ProcessResult quillonRun(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{QUILLON_RUN_BIN};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The cartridge goes last, behind the options and their values.
    argv.push_back(kCartridge);
    return runProcess(argv);
}

// Every test gets a directory of its own, so files such as fresh.ram, written by more than one
// test, cannot be mistaken for each other.
class RunnerState : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir("quillon-state"); }
    // Runs after a fatal assertion in the test body too. The quotes keep a path with spaces as one
    // argument of rm.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST_F(RunnerState, ASaveStateResumesTheRunExactly)
{
    // The straight run's 80 frames are the 50 and 30 of the two runs below. Its hash and RAM are
    // the reference for both comparisons.
    const ProcessResult straight = quillonRun({"--frames", "80", "--hash", "--ram", dir + "/straight.ram"});
    ASSERT_EQ(straight.exitStatus, 0) << straight.err;
    const ProcessResult first = quillonRun({"--frames", "50", "--save-state", dir + "/at50.qst"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const ProcessResult resumed =
        quillonRun({"--frames", "30", "--hash", "--state", dir + "/at50.qst", "--ram", dir + "/resumed.ram"});
    ASSERT_EQ(resumed.exitStatus, 0) << resumed.err;
    EXPECT_EQ(resumed.out, straight.out);   // the last frame's hash
    // The hash covers what is printed for the last frame; the RAM comparison also catches a
    // difference that has not reached the picture.
    EXPECT_EQ(readFileBytes(dir + "/resumed.ram"), readFileBytes(dir + "/straight.ram"));
    // Thirty frames from reset end elsewhere: the state was what made it.
    const ProcessResult fresh = quillonRun({"--frames", "30", "--ram", dir + "/fresh.ram"});
    ASSERT_EQ(fresh.exitStatus, 0) << fresh.err;
    EXPECT_NE(readFileBytes(dir + "/fresh.ram"), readFileBytes(dir + "/straight.ram"));
}

TEST_F(RunnerState, AnF7SnapshotFileIsTakenToo)
{
    // The option is the one used for a save state; here the file name ends in .snp, and the result
    // must be a gzip stream.
    const ProcessResult first = quillonRun({"--frames", "50", "--save-state", dir + "/cart.snp", "--ram", dir + "/at50.ram"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const std::string snapshot = readFileBytes(dir + "/cart.snp");
    // Fatal, because the next lines index the first two bytes.
    ASSERT_GE(snapshot.size(), 2u);
    // Plain char may be signed, and 0x8B would then compare as a negative number.
    EXPECT_EQ(static_cast<unsigned char>(snapshot[0]), 0x1F);   // a gzip stream
    EXPECT_EQ(static_cast<unsigned char>(snapshot[1]), 0x8B);
    const ProcessResult resumed = quillonRun({"--frames", "30", "--state", dir + "/cart.snp", "--ram", dir + "/resumed.ram"});
    ASSERT_EQ(resumed.exitStatus, 0) << resumed.err;
    const ProcessResult fresh = quillonRun({"--frames", "30", "--ram", dir + "/fresh.ram"});
    // Without the snapshot both runs would be the same thirty frames from reset, so a difference
    // shows that it was loaded.
    EXPECT_NE(readFileBytes(dir + "/resumed.ram"), readFileBytes(dir + "/fresh.ram"));
}

TEST_F(RunnerState, FilesThatAreNoStateAreRefusedWithStatus3)
{
    // A real state is the raw material: the table below cuts, lengthens or alters it, so those
    // rows differ from a valid file in one respect.
    ASSERT_EQ(quillonRun({"--frames", "5", "--save-state", dir + "/good.qst"}).exitStatus, 0);
    const std::string good = readFileBytes(dir + "/good.qst");
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The short file lacks one byte and the long one is doubled with zeros, so both fail on
    // length. The version row replaces the byte at offset 4 and keeps the length, so it must be
    // refused for its content instead.
    const Case table[] = {
        {"junk.qst", std::string(100, 'x'), "is neither a save state nor a snapshot of this model (100 bytes)"},
        {"short.qst", good.substr(0, good.size() - 1), "bytes; this model's have"},
        {"long.qst", good + std::string(good.size(), '\0'), "+ bytes; this model's have"},
        {"version.qst", good.substr(0, 4) + '\x7F' + good.substr(5), "a save state this machine refuses"},
        {"empty.qst", "", "(0 bytes)"},
    };
    for (const Case& c : table) {
        writeFileBytes(dir + "/" + c.name, c.bytes);
        const ProcessResult r = quillonRun({"--frames", "5", "--state", dir + "/" + c.name});
        EXPECT_EQ(r.exitStatus, 3) << c.name;
        // The common opening is checked apart from the row's own reason, so every refusal must
        // carry both.
        EXPECT_NE(r.err.find(std::string("quillon-run: cannot start from the state: ")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
    // A file that cannot be opened ends with the same status 3 but names the path.
    const ProcessResult missing = quillonRun({"--frames", "5", "--state", dir + "/none.qst"});
    EXPECT_EQ(missing.exitStatus, 3);
    EXPECT_NE(missing.err.find("cannot open " + dir + "/none.qst"), std::string::npos) << missing.err;
}

}  // namespace
