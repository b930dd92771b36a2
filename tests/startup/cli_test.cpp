// The emulator's command line, run as a user runs it: the real program,
// its exact standard output and error bytes, and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "startup_support.h"

namespace {

// The help text as the user reads it.
std::string helpText()
{
    // The text goes through marked() like the messages in the tables below, so the status marks
    // are compared as exact bytes too. There are two sorts of blank line: those under a heading
    // carry a mark, while the extra "\n" after -3, -i and -e gives a line with nothing on it.
    return marked(
        "%c Available switches\n%c\n"
        "%c -h     This text\n"
        "%c -b     Load alternative BIOS rom. Default is BIOS/BIOSCV.ROM\n"
        "%c -r     Load alternative ROM binary. Default is ROMS/CART.BIN\n"
        "%c -m     Magnify. 2=544x416(Default) 1x to 4x zoom\n"
        "%c -f     Fullscreen 4:3 Aspect\n"
        "%c -v     VDP Debug mode enabled. Use F12 stop/step. F11 continue\n"
        "%c -t     Trace debugger enabled.\n"
        "%c -s     Use Low Quality sound\n"
        "%c -l     Load CAS files at double speed. CLOAD / CRUN\n"
        "%c -c     Set CLOAD/CSAVE filename. Default CSAVE.CAS\n"
        "%c -p     Set LLIST/LPRINT filename. Default PRINTER.TXT\n"
        "%c -d     Demo recording\n"
        "%c -g     Developer debug rom\n"
        "%c -k     Patch VPOKE in CSL mode\n"
        "%c -2     CSL Cartridge emulation\n"
        "%c -3     Salora Manager / Laser 2000 emulation\n\n"
        "%c -n     Network Player number\n"
        "%c -i     Remote IP address\n\n"
        "%c -e     Floppy image name\n\n"
        "%c Emulator Keys\n%c\n"
        "%c ESC    Terminate emulation\n"
        "%c F2     Pause game play\n"
        "%c F3     Reset\n"
        "%c F4     Rewind cassette\n"
        "%c F5     Take PNG picture\n"
        "%c F7     Take snapshot\n"
        "%c F8     Load snapshot\n"
        "%c F10    Dump RAM and VRAM\n"
        "%c F1     Open/close the debugger window\n"
        "%c -D     Start with the debugger window open\n");
}

// Cuts the banner off standard output, so tests compare only what the options printed. A banner
// that doesn't match is recorded with its reason and the whole output, but the function still
// returns, because a gtest ASSERT can't be used where a value is returned.
std::string afterBanner(const ProcessResult& run)
{
    std::string rest, why;
    EXPECT_TRUE(splitBanner(run.out, rest, why)) << why << "\nstdout: " << run.out;
    return rest;
}

TEST(CommandLine, HelpAloneIsBannerThenHelpText)
{
    const ProcessResult run = runProcess(quillonArgs({"-h"}));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(afterBanner(run), helpText());
    EXPECT_EQ(run.err, "");
}

// Each option prints its message at once, in command-line order; -h at the
// end prints the help and exits 0 before any window opens.
TEST(CommandLine, EachOptionPrintsItsMessageBeforeHelp)
{
    // The args leave out -h, which the loop appends. An empty messages string means the option is
    // passed over in silence: no message, nothing on standard error, and the help still follows
    // with status 0.
    struct Case {
        std::vector<std::string> args;
        std::string messages;   // "%c" = status mark
    };
    const std::string longName(1000, 'x');
    // The accepted ranges are 0 to 4 for -m and 1 to 2 for -n. The long numbers are 2^32 + 3 and
    // 2^32 + 1: cut to 32 bits they would become 3 and 1 and print a message, so the empty rows
    // require the range check to see the full value. In {"-m", "-1"} the -1 is taken as the
    // option's argument, although it begins with a dash.
    const std::vector<Case> cases = {
        {{"-b", "other.rom"}, "%c Alternate BIOS other.rom\n"},
        {{"-r", "game.bin"}, "%c Alternate ROM game.bin\n"},
        {{"-f"}, "%c Option Fullscreen Enabled\n"},
        {{"-s"}, "%c Sound Low Quality Enabled\n"},
        {{"-l"}, "%c CLOAD/CRUN Fast Loading Enabled\n"},
        {{"-v", "-v"}, "%c VDP Debug Enabled\n%c VDP Debug Enabled\n"},
        {{"-m", "3"}, "%c Magnification 3 enabled\n"},
        {{"-m", "0"}, "%c Magnification 0 enabled\n"},
        {{"-m", "4"}, "%c Magnification 4 enabled\n"},
        {{"-m", "7"}, ""},
        {{"-m", "-1"}, ""},
        {{"-m", "2x"}, "%c Magnification 2 enabled\n"},   // leading digits
        {{"-m", "big"}, "%c Magnification 0 enabled\n"},  // not a number reads as 0
        {{"-m", "4294967299"}, ""},                        // far out of range, not 3
        {{"-n", "4294967297"}, ""},                        // far out of range, not 1
        {{"-c", "tape.cas"}, "%c CSSAVE/CLOAD file tape.cas\n"},
        {{"-p", "out.txt"}, "%c LLIST/LPRINT redirected to out.txt\n"},
        {{"-d"}, "%c Demo recording enabled. Audio will be muted.\n"},
        {{"-t"}, "%c Debugging enabled\n"},
        {{"-D"}, "%c Debugger window enabled\n"},
        {{"-g"}, "%c Developer linear load enabled\n"},
        {{"-2"}, "%c CSL Cart emulation enabled\n"},
        {{"-k"}, "%c VPOKE patch enabled\n"},
        {{"-3"}, "%c Salora Manager / Laser 2001 Emulation\n"},
        {{"-n", "1"}, "%c Player 1 - SERVER\n"},
        {{"-n", "2"}, "%c Player 2 - CLIENT\n"},
        {{"-n", "3"}, ""},
        {{"-n", "0"}, ""},
        {{"-i", "peer-host"}, "%c Remote server set to peer-host\n"},
        {{"-e", "disk.img"}, "%c Floppy image disk.img\n"},
        // Clustered options and attached arguments, as getopt reads them.
        {{"-fs", "-bfirst.rom", "-r", "second.bin"},
         "%c Option Fullscreen Enabled\n%c Sound Low Quality Enabled\n%c Alternate BIOS first.rom\n"
         "%c Alternate ROM second.bin\n"},
        // An argument far longer than any fixed buffer is kept whole.
        {{"-p", longName}, "%c LLIST/LPRINT redirected to " + longName + "\n"},
    };
    for (const Case& c : cases) {
        // A copy, so that the label below shows the row's own arguments without the added -h.
        std::vector<std::string> args = c.args;
        args.push_back("-h");
        const ProcessResult run = runProcess(quillonArgs(args));
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exitStatus, 0) << label;
        // helpText() is already marked, so only the row's messages are passed through marked()
        // here. Comparing the whole remainder also catches an extra message or one in the wrong
        // place.
        EXPECT_EQ(afterBanner(run), marked(c.messages) + helpText()) << label;
        EXPECT_EQ(run.err, "") << label;
    }
}

// Options after -h are never looked at.
TEST(CommandLine, HelpEndsTheCommandLine)
{
    // Both later options would show if they were read: -f prints a message, and -x is an error
    // with status 3. Status 0 and an empty standard error therefore prove that parsing stopped at
    // -h.
    const ProcessResult run = runProcess(quillonArgs({"-s", "-h", "-f", "-x"}));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(afterBanner(run), marked("%c Sound Low Quality Enabled\n") + helpText());
    EXPECT_EQ(run.err, "");
}

// The exit status tells the errors apart: 1 for a missing ROM name, 2 for a missing BIOS name, 3
// for other bad options and a surplus cartridge, 4 for an option character that can't be printed.
TEST(CommandLine, ErrorsPrintGetoptsDiagnosticThenOursWithTheirStatus)
{
    // getopt begins its diagnostic with argv[0], so the expected text needs the path the program
    // was started with.
    const std::string program = QUILLON_BIN;
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    // getopt returns '?' for an unknown option and for a missing argument alike, so the second
    // line has to name the character that caused it; the "-?" row is the case where that character
    // is itself '?'. The hex form has no leading zero (\x1). As a signed char 0xFE is -2, which
    // would print as fffffffe if it were widened with its sign.
    const std::vector<Case> cases = {
        {{"-r"}, program + ": option requires an argument -- 'r'\n-r requires a ROM name\n", 1},
        {{"-b"}, program + ": option requires an argument -- 'b'\n-b requires a BIOS name\n", 2},
        {{"-c"}, program + ": option requires an argument -- 'c'\nUnknown option -c\n", 3},
        {{"-m"}, program + ": option requires an argument -- 'm'\nUnknown option -m\n", 3},
        {{"-p"}, program + ": option requires an argument -- 'p'\nUnknown option -p\n", 3},
        {{"-n"}, program + ": option requires an argument -- 'n'\nUnknown option -n\n", 3},
        {{"-i"}, program + ": option requires an argument -- 'i'\nUnknown option -i\n", 3},
        {{"-e"}, program + ": option requires an argument -- 'e'\nUnknown option -e\n", 3},
        {{"-x"}, program + ": invalid option -- 'x'\nUnknown option -x\n", 3},
        {{"-?"}, program + ": invalid option -- '?'\nUnknown option -?\n", 3},
        {{"-\x01"}, program + ": invalid option -- '\x01'\nUnknown option character `\\x1'.\n", 4},
        {{"-\x7f"}, program + ": invalid option -- '\x7f'\nUnknown option character `\\x7f'.\n", 4},
        // A byte above 0x7F is reported as that byte, not as a negative number.
        {{"-\xfe"}, program + ": invalid option -- '\xfe'\nUnknown option character `\\xfe'.\n", 4},
        // A lone name is the cartridge; a second one is refused.
        {{"one.bin", "two.bin"}, "One cartridge only: two.bin is one too many\n", 3},
    };
    for (const Case& c : cases) {
        const ProcessResult run = runProcess(quillonArgs(c.args));
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exitStatus, c.status) << label;
        EXPECT_EQ(run.err, c.err) << label;
        // The banner is out before the options are judged, and an error adds nothing else to
        // standard output.
        EXPECT_EQ(afterBanner(run), "") << label;
    }
}

// The name given with -r fills the single cartridge place, so the lone two.bin is refused just as
// a second lone name is. The message for -r has been printed by then, because options act as they
// are read.
TEST(CommandLine, ACartridgeNamedWithRAndAloneIsOneTooMany)
{
    const ProcessResult run = runProcess(quillonArgs({"-r", "one.bin", "two.bin"}));
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(afterBanner(run), marked("%c Alternate ROM one.bin\n"));
    EXPECT_EQ(run.err, "One cartridge only: two.bin is one too many\n");
}

TEST(CommandLine, OptionsBeforeAnErrorHaveAlreadyPrintedTheirMessages)
{
    // The final -r has no argument left, since the 1 belongs to -m. Its error must not hold back
    // or drop the two messages before it, which go to standard output while the error goes to
    // standard error.
    const ProcessResult run = runProcess(quillonArgs({"-s", "-m", "1", "-r"}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(afterBanner(run), marked("%c Sound Low Quality Enabled\n%c Magnification 1 enabled\n"));
    EXPECT_EQ(run.err, std::string(QUILLON_BIN) + ": option requires an argument -- 'r'\n-r requires a ROM name\n");
}

} // namespace
