// The monitor and the disassembler: line formats, every command's effect on
// the processor record, and whole sessions typed into a real process.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/bus.h"
#include "core/cpu6502.h"
#include "core/monitor.h"
#include "core_programs.h"
#include "machine_harness.h"
#include "process.h"

namespace {

constexpr uint16_t kModesAddress = 0x4029;  // the addressing-mode block of asm/monitor.s

// Only shuts the machine down; each test boots its own image, as disassemble() is given just an
// address and reads the bytes from the machine.
class Disassembler : public ::testing::Test {
protected:
    void TearDown() override { harnessShutdown(); }
};

TEST_F(Disassembler, EveryAddressingModeFormat)
{
    ASSERT_TRUE(bootTestProgram("monitor"));
    // The entries follow one another without gaps, each address being the previous one plus its
    // length, for example 0x4032 + 3 = 0x4035. Branches show their target and not their offset:
    // the BPL at 0x4044 goes from 0x4046 back by 0x1D to 0x4029.
    static const struct {
        uint16_t address;
        const char* text;
        int length;
    } kLines[] = {
        {0x4029, "asl a", 1},       {0x402A, "lda #$12", 2},    {0x402C, "lda $34", 2},
        {0x402E, "lda $35,x", 2},   {0x4030, "ldx $36,y", 2},   {0x4032, "lda $1234", 3},
        {0x4035, "lda $1234,x", 3}, {0x4038, "lda $1234,y", 3}, {0x403B, "jmp ($12FF)", 3},
        {0x403E, "lda ($44,x)", 2}, {0x4040, "lda ($45),y", 2}, {0x4042, "bne $4042", 2},
        {0x4044, "bpl $4029", 2},   {0x4046, ".db $02", 1},     {0x4047, "brk", 1},
        {0x4048, "rti", 1},
    };
    for (const auto& line : kLines) {
        char text[kDisassemblyBufferSize];
        EXPECT_EQ(disassemble(text, line.address), line.length) << line.text;
        EXPECT_STREQ(text, line.text);
    }
}

TEST_F(Disassembler, DocumentedSetMatchesTheProcessor)
{
    // Every opcode the processor executes has a mnemonic, every other one
    // shows as data: 151 documented opcodes with 56 mnemonics.
    ASSERT_TRUE(harnessBootImage(ModelCsl, {0x00, 0x00, 0x00}, 0x0400));
    // A set, because one mnemonic covers several opcodes, one for each addressing mode.
    std::set<std::string> mnemonics;
    int documented = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        // Only the opcode is replaced. The two bytes after it stay zero and serve as operands for
        // the longer instructions.
        machineMemory.image[0x0400] = static_cast<uint8_t>(opcode);
        char text[kDisassemblyBufferSize];
        const int length = disassemble(text, 0x0400);
        const std::string s = text;
        // Takes the processor's own cycle table as the reference, so an opcode added to one side
        // but not to the other fails here.
        if (cpuOpcodeCycles(static_cast<uint8_t>(opcode)) == 0) {
            char expected[16];
            std::snprintf(expected, sizeof expected, ".db $%02X", opcode);
            EXPECT_EQ(s, expected);
            // Data lines have length 1, so a listing resumes at the very next byte.
            EXPECT_EQ(length, 1);
        } else {
            ++documented;
            // rfind with position 0 can match only at the start of the text, which makes this a
            // prefix test.
            EXPECT_NE(s.rfind(".db", 0), 0u) << std::hex << opcode;
            // The three-letter mnemonic comes first in the line, so operands do not make separate
            // entries.
            mnemonics.insert(s.substr(0, 3));
        }
    }
    // Together with the 105 undocumented opcodes this accounts for all 256.
    EXPECT_EQ(documented, 151);
    EXPECT_EQ(mnemonics.size(), 56u);
}

// --- Commands, fed in-process through a redirected standard input ----------------------

struct CommandCase {
    // One typed input and the state expected after monitorEnter() returns. goesOn is its return
    // value, false when the emulation should end, and prompts tells how many lines it asked for.
    const char* name;
    const char* input;
    bool goesOn;
    uint16_t trapAddress;
    uint8_t traceOn;
    uint16_t pc;
    int prompts;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class MonitorCommand : public ::testing::TestWithParam<CommandCase> {
protected:
    void TearDown() override { harnessShutdown(); }
};

// Calls monitorEnter() once with the input waiting in a file. Commands that only show something
// prompt again within the same call, while those that step, continue or quit make it return.
TEST_P(MonitorCommand, ChangesTheRecordAsTyped)
{
    const CommandCase& t = GetParam();
    ASSERT_TRUE(bootTestProgram("monitor"));
    const std::string dir = makeTempDir("monitor");
    const std::string path = dir + "/input";
    // The monitor reads the standard input stream, so the text goes through a file reopened as
    // stdin.
    writeFileBytes(path, t.input);
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
    // Start values that no plain command produces by accident: an unchanged 0x1111 and a trace of
    // 1 show that a command left them alone.
    cpu.pc = 0x4009;
    cpu.trapAddress = 0x1111;
    cpu.traceOn = 1;

    ::testing::internal::CaptureStdout();
    const bool goesOn = monitorEnter(cpu);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(goesOn, t.goesOn);
    EXPECT_EQ(cpu.trapAddress, t.trapAddress);
    EXPECT_EQ(cpu.traceOn, t.traceOn);
    EXPECT_EQ(cpu.pc, t.pc);
    int prompts = 0;
    // Searching on from at + 1 finds the following prompt and ends at npos when there are no more.
    for (size_t at = out.find("[Command,'?']-> "); at != std::string::npos; at = out.find("[Command,'?']-> ", at + 1))
        ++prompts;
    EXPECT_EQ(prompts, t.prompts) << out;
    // The file has to go first, since a directory can only be removed when it is empty.
    std::remove(path.c_str());
    std::remove(dir.c_str());
}

// Offsets count from pc and wrap at 16 bits: 0x4009 + 0xFFFF gives 0x4008. An unreadable offset
// leaves the old trap in place but still adds pc, 0x1111 + 0x4009 = 0x511A. In
// LineCutAtControlCharacter the tab ends the line, so "c" runs and "q" is ignored. In the overlong
// case a tail taken for a new command would have set the trap to 0xC000.
INSTANTIATE_TEST_SUITE_P(
    Commands, MonitorCommand,
    ::testing::Values(
        CommandCase{"EmptyLineSteps", "\n", true, 0x1111, 1, 0x4009, 1},
        CommandCase{"BreakAtLowerCase", "=c000\n", true, 0xC000, 0, 0x4009, 1},
        CommandCase{"BreakAtWithBlank", "= C000\n", true, 0xC000, 0, 0x4009, 1},
        CommandCase{"BreakAtUnreadableKeepsTrap", "=zz\n", true, 0x1111, 0, 0x4009, 1},
        CommandCase{"BreakAtOffset", "+10\n", true, 0x4019, 0, 0x4009, 1},
        CommandCase{"BreakAtOffsetWraps", "+ffff\n", true, 0x4008, 0, 0x4009, 1},
        CommandCase{"BreakAtUnreadableOffsetAddsPc", "+zz\n", true, 0x511A, 0, 0x4009, 1},
        CommandCase{"Continue", "c\n", true, 0xFFFF, 0, 0x4009, 1},
        CommandCase{"JumpTo", "j4013\n", true, 0x1111, 0, 0x4013, 1},
        CommandCase{"JumpToUnreadableKeepsPc", "J zz\n", true, 0x1111, 0, 0x4009, 1},
        CommandCase{"AloneDoNothing", "=\n+\nj\n\n", true, 0x1111, 1, 0x4009, 4},
        CommandCase{"PromptingCommands", "x\nh\n?\nm\nd 4029\nv\n \n\n", true, 0x1111, 1, 0x4009, 8},
        CommandCase{"Quit", "q\n", false, 0x1111, 1, 0x4009, 1},
        CommandCase{"QuitAfterOthers", "M 0300\nQ\n", false, 0x1111, 1, 0x4009, 2},
        CommandCase{"EndOfInputEnds", "", false, 0x1111, 1, 0x4009, 1},
        CommandCase{"LineCutAtControlCharacter", "c\tq\n", true, 0xFFFF, 0, 0x4009, 1},
        CommandCase{"OverlongLineTailIsDropped",
                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=c000\n\n", true, 0x1111, 1, 0x4009, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Sessions typed into a real process -------------------------------------------------------

std::string runSession(const std::string& input, uint64_t maxInstructions = 1000)
{
    // The -t option enters the monitor before the first instruction, and the instruction limit
    // bounds a session that continues without a further stop.
    ProcessOptions options;
    options.input = input;
    const ProcessResult r = runProcess(
        {CORE_RUNNER, "csl", programPath("monitor"), "4000", std::to_string(maxInstructions), "-t"}, options);
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

// A std::string so that it can be joined to the literals around it with +. The leading newline is
// part of what the monitor prints.
const std::string kPrompt = "\n[Command,'?']-> ";

TEST(MonitorSession, StepBreakpointDumpDisassemblyVectorsHelpQuit)
{
    // Seven lines give seven prompts. The empty line and "=4013" let the processor run, so a new
    // state display comes before the next prompt; the others prompt again straight after their
    // output.
    const std::string out = runSession("\nd 4029\n=4013\nm 0300\nv\n?\nq\n");
    std::string zeroRows;
    // A dump is 16 rows of 16 bytes. Row 0 holds the copied text and is written out below, so only
    // rows 0x0310 to 0x03F0 are built here.
    for (int row = 1; row < 16; ++row) {
        char line[96];
        std::snprintf(line, sizeof line, "%04X: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  | ................\n",
                      0x0300 + 16 * row);
        zeroRows += line;
    }
    // The typed commands do not appear, as the input is not echoed. The first step executes the
    // JMP at 0x4000, which is why the second display is at 4009. Later, P:23 adds the carry to the
    // 22 seen after reset.
    const std::string expected =
        // Before the first instruction, state right after reset.
        "A:00  P:22  X:00  Y:00  S:01FF  PC:4000  Flags:[..R...Z.]\n"
        "AT PC: [4C - jmp $4009]   AT SP: [00 00 00]\n" +
        kPrompt +
        // Enter: one step.
        "A:00  P:22  X:00  Y:00  S:01FF  PC:4009  Flags:[..R...Z.]\n"
        "AT PC: [A9 - lda #$12]   AT SP: [00 00 00]\n" +
        kPrompt +
        "\n"
        "4029: asl a\n"
        "402A: lda #$12\n"
        "402C: lda $34\n"
        "402E: lda $35,x\n"
        "4030: ldx $36,y\n"
        "4032: lda $1234\n"
        "4035: lda $1234,x\n"
        "4038: lda $1234,y\n"
        "403B: jmp ($12FF)\n"
        "403E: lda ($44,x)\n"
        "4040: lda ($45),y\n"
        "4042: bne $4042\n"
        "4044: bpl $4029\n"
        "4046: .db $02\n"
        "4047: brk\n"
        "4048: rti\n" +
        kPrompt +
        // =4013: runs the copy loop and stops at the breakpoint.
        "A:6C  P:23  X:04  Y:56  S:01FF  PC:4013  Flags:[..R...ZC]\n"
        "AT PC: [4C - jmp $4013]   AT SP: [00 00 00]\n" +
        kPrompt +
        "\n"
        "0300: 51 75 69 6C 00 00 00 00 00 00 00 00 00 00 00 00  | Quil............\n" +
        zeroRows + kPrompt +
        "\n6502 Interrupt Vectors:\n"
        "[$FFFC] INIT: $4000\n"
        "[$FFFE] IRQ:  $4003\n"
        "[$FFFA] NMI:  $4006\n" +
        kPrompt +
        "\n***** Built-in 6502 Debugger Commands *****\n"
        "<CR>       : Break at the next instruction\n"
        "= <addr>   : Break at addr\n"
        "+ <offset> : Break at PC + offset\n"
        "c          : Continue without break\n"
        "j <addr>   : Continue from addr\n"
        "m <addr>   : Memory dump at addr\n"
        "d <addr>   : Disassembly at addr\n"
        "v          : Show interrupt vectors\n"
        "?,h        : Show this help text\n"
        "q          : Exit emulation\n"
        "\n***** Debugger Core Commands *****\n"
        "b <addr> [cond]        : Breakpoint at addr, stopping when cond holds\n"
        "bw <addr> [len] [r|w|rw] : Watch processor memory (writes by default)\n"
        "bv <addr> [len] [r|w|rw] : Watch video RAM through the data port\n"
        "br [reg]   : Break on a video register write (any without reg)\n"
        "bi         : Break on interrupt entry\n"
        "bu         : Break on an undocumented opcode\n"
        "bs         : Break on a hardware-rule break\n"
        "bl         : List breakpoints and watchpoints\n"
        "bx <id>    : Remove a breakpoint or watchpoint\n"
        "o          : Step over (a JSR runs to its return)\n"
        "u          : Step out to the caller\n"
        "n          : Run to the next scanline\n"
        "f          : Run to the next frame\n"
        "k          : Step back one instruction\n"
        "r          : Reverse-continue to the previous stop\n"
        "p <expr>   : Print the value of an expression\n"
        "i <addr>   : Show the instruction that last wrote a RAM byte\n"
        "iv <addr>  : Show the instruction that last wrote a video RAM byte\n" +
        kPrompt;
    // The whole session is compared byte for byte, so any change to the help text or to a display
    // format has to be made here as well.
    EXPECT_EQ(out, expected);
}

TEST(MonitorSession, StackBytesAndFlagLettersAndDumpWrap)
{
    // Stop inside copyText: the return address of the JSR is on the stack.
    const std::string out = runSession("=4018\nm fff8\nq\n");
    // The stack display starts just above S: 11 40 at 0x01FE is 0x4011, low byte first. JSR pushes
    // the address of its own last byte, so the call will return to 0x4012.
    EXPECT_NE(out.find("A:12  P:22  X:00  Y:56  S:01FD  PC:4018  Flags:[..R...Z.]\n"
                       "AT PC: [BD - lda $4025,x]   AT SP: [11 40 00]\n"),
              std::string::npos)
        << out;
    // Rows run on from 0xFFF8 to 0x0008.
    EXPECT_NE(out.find("\nFFF8: "), std::string::npos) << out;
    // The row address wraps at 16 bits: 0xFFF8 + 0x10 is 0x0008 and not 0x10008.
    EXPECT_NE(out.find("\n0008: "), std::string::npos) << out;
}

TEST(MonitorSession, RunningIntoAddressZeroEntersTheMonitorWithoutTrace)
{
    // No -t: the breakpoint starts at 0x0000, so the jump there stops.
    const std::string program = readFileBytes(programPath("timing"));
    // The highest offset read below is 3 * 12 + 2 = 38, so the file needs at least 39 bytes.
    ASSERT_GT(program.size(), 38u);
    // The + 1 skips the JMP opcode: the low byte of the target is at offset 37 and the high byte
    // at 38.
    const int entry = 3 * 12 + 1;  // jump-table entry 12: JMP $0000
    char start[8];
    // The high byte is printed first, because -s takes the address as an ordinary hexadecimal
    // number. The casts keep a byte of 0x80 or more from being sign-extended and printed with
    // leading FFs.
    std::snprintf(start, sizeof start, "%02X%02X", static_cast<uint8_t>(program[entry + 1]),
                  static_cast<uint8_t>(program[entry]));
    ProcessOptions options;
    options.input = "q\n";
    const ProcessResult r =
        runProcess({CORE_RUNNER, "csl", programPath("timing"), "4000", "1000", "-s", start}, options);
    EXPECT_EQ(r.exitStatus, 0);
    // PC:0000 with the BRK still ahead shows that the monitor stops before the instruction at the
    // breakpoint is executed.
    EXPECT_EQ(r.out, "A:00  P:22  X:00  Y:00  S:01FF  PC:0000  Flags:[..R...Z.]\n"
                     "AT PC: [00 - brk]   AT SP: [00 00 00]\n" + kPrompt);
}

// Runs the full emulator and not the small runner. The expected texts are built from the vectors
// in the BIOS file, so a rebuilt BIOS with other addresses still passes.
TEST(MonitorSession, QuillonWithTraceStopsBeforeTheFirstBiosInstruction)
{
    const std::string bios = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
    const std::string cart = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";
    const std::string image = readFileBytes(bios);
    // The offsets used below fit only a 2 KiB image, whose last six bytes are the NMI, reset and
    // IRQ vectors.
    ASSERT_EQ(image.size(), 2048u);
    auto word = [&](int offset) {
        return static_cast<uint8_t>(image[offset]) | (static_cast<uint8_t>(image[offset + 1]) << 8);
    };
    const int reset = word(0x7FC);  // 0xFFFC in the 2 KiB BIOS at 0xF800
    char state[96];
    // Ends at the opening bracket, since the instruction shown there depends on the BIOS contents.
    std::snprintf(state, sizeof state, "A:00  P:22  X:00  Y:00  S:01FF  PC:%04X  Flags:[..R...Z.]\nAT PC: [", reset);
    char vectors[128];
    std::snprintf(vectors, sizeof vectors,
                  "\n6502 Interrupt Vectors:\n[$FFFC] INIT: $%04X\n[$FFFE] IRQ:  $%04X\n[$FFFA] NMI:  $%04X\n",
                  reset, word(0x7FE), word(0x7FA));

    ProcessOptions options;
    options.input = "v\nq\n";
    // SDL's dummy drivers let the emulator start on a machine without a display or sound device.
    options.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    const ProcessResult r = runProcess({QUILLON_BIN, "-t", "-b", bios, "-r", cart}, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(state), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(vectors), std::string::npos) << r.out;
    // "Q" ends the run at once: the prompt after the vectors is the last
    // thing the monitor prints.
    const size_t after = r.out.find(vectors) + std::strlen(vectors);
    EXPECT_EQ(r.out.compare(after, kPrompt.size(), kPrompt), 0) << r.out;
    // Another state line would mean that the processor had run on and stopped again after the quit
    // command.
    EXPECT_EQ(r.out.find("A:", after), std::string::npos) << r.out;
}

}  // namespace
