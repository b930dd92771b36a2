// The monitor with a label file that ld65 wrote for a program assembled
// with debug information: label lines in disassembly and before the step
// line, operands by name, and names typed where the commands take an
// address. And the -y option of the emulator itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/cpu6502.h"
#include "core/labels.h"
#include "core/monitor.h"
#include "machine_harness.h"
#include "process.h"

namespace {

const std::string kAsmDir = RUN_ASM_DIR;
const std::string kProgram = kAsmDir + "/labels.bin";
const std::string kLabels = kAsmDir + "/labels.lbl";
constexpr uint16_t kLoad = 0x4000;
const std::string kPrompt = "\n[Command,'?']-> ";

class MonitorLabels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harnessBoot(ModelCsl, kProgram, kLoad));
        size_t count = 0;
        ASSERT_TRUE(labelsLoad(kLabels, count));
        dir = makeTempDir("monitor-labels");
    }
    void TearDown() override
    {
        labelsClear();
        harnessShutdown();
        std::remove((dir + "/input").c_str());
        std::remove(dir.c_str());
    }

    // Runs the program from its first instruction with the monitor on,
    // `input` typed at its prompts; returns what the monitor printed.
    std::string session(const std::string& input)
    {
        writeFileBytes(dir + "/input", input);
        EXPECT_NE(std::freopen((dir + "/input").c_str(), "r", stdin), nullptr);
        cpu.traceOn = 1;
        ::testing::internal::CaptureStdout();
        cpuExecute(cpu, 1000);
        return ::testing::internal::GetCapturedStdout();
    }
    std::string dir;
};

TEST_F(MonitorLabels, DisassemblyBreakpointByNameAndTheStepLine)
{
    const std::string out = session("d main\n= sum\n\nm counter\n= done\nq\n");
    const std::string expected =
        // Stopped before the first instruction, which has a label.
        "main:\n"
        "A:00  P:22  X:00  Y:00  S:01FF  PC:4000  Flags:[..R...Z.]\n"
        "AT PC: [A2 - ldx #$03]   AT SP: [00 00 00]\n" +
        kPrompt +
        // d main: a label line before each labelled address, operands by
        // name; "sum" and its inner label "first" share 4012 and the
        // table shows "first", the first of the two in byte order.
        "\n"
        "main:\n"
        "4000: ldx #$03\n"
        "4002: stx counter\n"
        "4004: lda #$00\n"
        "4006: sta total\n"
        "loop:\n"
        "4008: jsr first\n"
        "400B: dec counter\n"
        "400D: bne loop\n"
        "done:\n"
        "400F: jmp done\n"
        "first:\n"
        "4012: ldy counter\n"
        "4014: lda table,y\n"
        "4017: clc\n"
        "4018: adc total\n"
        "401A: sta total\n"
        "401C: beq @none\n"
        "401E: rts\n"
        "@none:\n"
        "401F: brk\n" +
        kPrompt +
        // = sum: a breakpoint by the .proc's name runs to 4012.
        "first:\n"
        "A:00  P:22  X:03  Y:00  S:01FD  PC:4012  Flags:[..R...Z.]\n"
        "AT PC: [A4 - ldy counter]   AT SP: [0A 40 00]\n" +
        kPrompt +
        // Enter: one step; 4014 has no label, so no label line.
        "A:00  P:20  X:03  Y:03  S:01FD  PC:4014  Flags:[..R.....]\n"
        "AT PC: [B9 - lda table,y]   AT SP: [0A 40 00]\n" +
        kPrompt +
        // m counter: the zero-page variables, counter 3 and total 0.
        "\n"
        "0080: 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  | ................\n";
    ASSERT_EQ(out.compare(0, expected.size(), expected), 0) << out;
    // = done: the loop runs out (total 4 + 2 + 1) and stops in done.
    const std::string last = kPrompt + "done:\n"
                                       "A:07  P:22  X:03  Y:01  S:01FF  PC:400F  Flags:[..R...Z.]\n"
                                       "AT PC: [4C - jmp done]   AT SP: [00 00 00]\n" +
                             kPrompt;
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
    EXPECT_EQ(machineMemory.image[0x81], 7);
}

TEST_F(MonitorLabels, NamesInEveryAddressCommandAndUnknownNamesAreRefused)
{
    // A name that is neither a label nor a number runs nothing; a number
    // still works; "j" by name moves the program counter and runs on from
    // there without the monitor, so "q" is never read.
    const std::string out = session("= nowhere\nj nowhere\nm zz\nd 400f\nj done\nq\n");
    EXPECT_EQ(out.find(kPrompt + "\nNo label nowhere\n" + kPrompt + "\nNo label nowhere\n" + kPrompt +
                       "\nNo label zz\n" + kPrompt + "\ndone:\n400F: jmp done\n"),
              out.find(kPrompt))
        << out;
    EXPECT_EQ(cpu.pc, 0x400F);
    EXPECT_EQ(cpu.x, 0);   // the loop never ran
    EXPECT_EQ(out.substr(out.size() - kPrompt.size()), kPrompt);
    EXPECT_EQ(out.find("PC:", out.find("jmp done")), std::string::npos) << out;
}

// The same program as a C program's label file names it: cc65's
// underscores and the linker's names at the program's own addresses. The
// monitor takes the C names as the source writes them, and shows the
// program's names, never the linker's.
TEST_F(MonitorLabels, CNamesWithoutTheUnderscoreAndNoLinkerNamesShown)
{
    const std::string cLabels = dir + "/c.lbl";
    writeFileBytes(cLabels, "al 004000 .__CODE_RUN__\nal 004000 .__CODE_LOAD__\nal 004000 ._main\n"
                            "al 00400F .__RODATA_RUN__\nal 00400F ._done\nal 000080 .__ZP_START__\n"
                            "al 000080 ._counter\n");
    size_t count = 0;
    ASSERT_TRUE(labelsLoad(cLabels, count));
    const std::string out = session("d main\n= done\nm counter\nq\n");
    std::remove(cLabels.c_str());
    EXPECT_EQ(out.find("__"), std::string::npos) << out;
    EXPECT_NE(out.find("\n_main:\n4000: ldx #$03\n4002: stx _counter\n"), std::string::npos) << out;
    EXPECT_NE(out.find("_done:\nA:07  P:22  X:03  Y:01  S:01FF  PC:400F"), std::string::npos) << out;
    EXPECT_NE(out.find("\n0080: 00 07 "), std::string::npos) << out;   // the loop ran out: counter 0, total 7
}

TEST(MonitorLabelOption, TheEmulatorLoadsTheFileAndTheMonitorUsesIt)
{
    const std::string bios = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
    const std::string cart = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";
    const std::string dir = makeTempDir("label-option");
    const std::string mixed = dir + "/mixed.lbl";
    writeFileBytes(mixed, readFileBytes(kLabels) + "\nal 12345678 .far\n");

    ProcessOptions options;
    options.input = "m counter\nq\n";
    const ProcessResult r = runProcess({QUILLON_BIN, "-y", mixed, "-t", "-b", bios, "-r", cart}, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("\xfe Labels " + mixed + ": 9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(mixed + ":11: the address is beyond 64 KiB, line skipped\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(kPrompt + "\n0080: 00 00 00 00"), std::string::npos) << r.out;

    // A file that cannot be read stops the program before anything opens.
    const ProcessResult missing = runProcess({QUILLON_BIN, "-y", dir + "/none.lbl", "-b", bios, "-r", cart});
    EXPECT_EQ(missing.exitStatus, 5);
    EXPECT_EQ(missing.err, "Cannot open label file " + dir + "/none.lbl: No such file or directory\n");
    EXPECT_EQ(missing.out.find("Machine Initialised"), std::string::npos) << missing.out;

    // -y without its file is a command-line error like any other.
    const ProcessResult bare = runProcess({QUILLON_BIN, "-y"});
    EXPECT_EQ(bare.exitStatus, 3);
    EXPECT_NE(bare.err.find("Unknown option -y\n"), std::string::npos) << bare.err;

    std::remove(mixed.c_str());
    std::remove(dir.c_str());
}

TEST(DebugInfoOption, TheEmulatorLoadsTheFileOrStopsWithTheReason)
{
    const std::string bios = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
    const std::string cart = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";
    const std::string dir = makeTempDir("dbginfo-option");
    const std::string good = dir + "/good.dbg";
    const std::string bad = dir + "/bad.dbg";
    const std::string header = "version\tmajor=2,minor=0\nfile\tid=0,name=\"game.c\"\n";
    writeFileBytes(good, header + "seg\tid=0,name=\"CODE\",start=0xB000,size=0x0004\n"
                                  "span\tid=0,seg=0,start=0,size=4\nline\tid=0,file=0,line=3,type=1,span=0\n"
                                  "line\tid=1,file=0,line=4,type=1\n");
    writeFileBytes(bad, header + "file\tid=0,name=\"again.c\"\n");

    ProcessOptions options;
    options.input = "q\n";
    const ProcessResult r = runProcess({QUILLON_BIN, "-Y", good, "-t", "-b", bios, "-r", cart}, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("\xfe Debug information " + good + ": 2 lines, 0 functions\n"), std::string::npos) << r.out;

    struct Case {
        std::string path;
        std::string error;
    };
    const Case refused[] = {
        {bad, bad + ":3: id 0 given twice (first on line 2)\n"},
        {dir + "/none.dbg", "Cannot open debug information " + dir + "/none.dbg: No such file or directory\n"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        const ProcessResult stop = runProcess({QUILLON_BIN, "-Y", c.path, "-b", bios, "-r", cart});
        EXPECT_EQ(stop.exitStatus, 5);
        EXPECT_EQ(stop.err, c.error);
        EXPECT_EQ(stop.out.find("Machine Initialised"), std::string::npos) << stop.out;
    }

    std::remove(good.c_str());
    std::remove(bad.c_str());
    std::remove(dir.c_str());
}

}  // namespace
