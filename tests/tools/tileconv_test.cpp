// tileconv end to end: binary files to text dumps and back, the choice made
// from the input's content alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_support.h"

namespace {

// An empty output means that the file is missing or has no bytes; the run's status and messages
// tell which.
struct Converted {
    ProcessResult run;
    std::string output;
};

// Writes the input, runs the tool and collects what it left. The names are free to choose, since
// the direction follows from the content.
Converted convert(const ScratchDir& dir, const std::string& input, const std::string& inName,
                  const std::string& outName) {
    dir.write(inName, input);
    Converted c;
    c.run = runTool(TILECONV_BIN, {inName, outName}, dir);
    if (fileExists(dir.file(outName))) c.output = readFileBytes(dir.file(outName));
    return c;
}

// A line is 16 characters: four hex digits, a blank, a bracket, eight marks, a bracket and the
// line end. The tests below find the line of byte n at n * 16.
const std::string kThreeByteDump = "0000 [        ]\n0001 [XXXXXXXX]\n0002 [X      X]\n";

TEST(Tileconv, BinaryDumpsOneLinePerByte) {
    ScratchDir dir;
    Converted out = convert(dir, bytesOf({0x00, 0xFF, 0x81}), "in.bin", "out.txt");
    EXPECT_EQ(out.run.exitStatus, 0);
    EXPECT_EQ(out.run.out, "Loaded 3 bytes from in.bin\nOutput converted to text in out.txt\n");
    EXPECT_EQ(out.output, kThreeByteDump);

    // 19 bytes put 0xA5 at offset 0x12, the last line, so the substr below returns exactly that
    // line. The offset 18 shows as 0012, which proves the column is hexadecimal.
    std::string a5(0x13, '\x10');
    a5[0x12] = char(0xA5);
    Converted marks = convert(dir, a5, "a5.bin", "a5.txt");
    EXPECT_EQ(marks.output.substr(0x12 * 16), "0012 [X X  X X]\n") << "bit 7 leftmost";

    Converted zeros = convert(dir, std::string(2, '\0'), "zero.bin", "zero.txt");
    EXPECT_EQ(zeros.output, "0000 [        ]\n0001 [        ]\n");
}

TEST(Tileconv, DumpsConvertBackLineByLine) {
    struct Case { const char* name; std::string dump; std::string bytes; };
    // The marks are found by column, 6 to 13, and not by the brackets. In "XXXXXX[ABC9  XX]XXXX"
    // column 6 holds the bracket and column 13 the first X after the blanks, so only bit 0 is set.
    // A line too short to reach the marks, such as "0123", still gives a byte, 0x00.
    const Case cases[] = {
        {"LF line ends", kThreeByteDump, bytesOf({0x00, 0xFF, 0x81})},
        {"CR LF line ends", "0000 [        ]\r\n0001 [XXXXXXXX]\r\n0002 [X      X]\r\n", bytesOf({0x00, 0xFF, 0x81})},
        {"offsets wrong or repeated", "0007 [X       ]\n0007 [ X      ]\nFFFF [       X]\n", bytesOf({0x80, 0x40, 0x01})},
        {"last line without line end", "0000 [XXXX    ]\n0001 [    XXXX]", bytesOf({0xF0, 0x0F})},
        {"stops at an empty line", "0000 [X       ]\n\n0002 [XXXXXXXX]\n", bytesOf({0x80})},
        {"stops at an empty CR LF line", "0000 [X       ]\r\n\r\n0002 [XXXXXXXX]\r\n", bytesOf({0x80})},
        {"short lines have clear bits", "0000 [XX\n0000 [XXXXXXX\n", bytesOf({0xC0, 0xFE})},
        {"only X sets a bit; outside the marks nothing counts", "XXXXXX[ABC9  XX]XXXX\n", bytesOf({0x01})},
        {"text made of dump characters", "0123", bytesOf({0x00})},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Converted out = convert(dir, c.dump, "in.txt", "out.bin");
        EXPECT_EQ(out.run.exitStatus, 0) << c.name;
        // The loaded count covers the whole file, with its CRs and the lines after an empty one;
        // the written count covers only the bytes converted.
        EXPECT_EQ(out.run.out, "Loaded " + std::to_string(c.dump.size()) + " bytes from in.txt\nWritten "
                                   + std::to_string(c.bytes.size()) + " to binary file out.bin\n")
            << c.name;
        EXPECT_EQ(out.output, c.bytes) << c.name;
    }
}

TEST(Tileconv, LowerCaseMarkMakesTheTextBinary) {
    ScratchDir dir;
    // One character that a dump never holds is enough to turn the whole input into binary data,
    // whatever its file name says.
    const std::string edited = "0000 [x       ]\n";
    Converted out = convert(dir, edited, "in.txt", "out.txt");
    EXPECT_EQ(out.run.out, "Loaded 16 bytes from in.txt\nOutput converted to text in out.txt\n");
    EXPECT_EQ(out.output.size(), 16u * 16u) << "each of the 16 characters became a line";
    EXPECT_EQ(out.output.substr(6 * 16, 16), "0006 [ XXXX   ]\n") << "the 'x', 0x78";
}

TEST(Tileconv, InputsOver64KiBRoundTrip) {
    ScratchDir dir;
    std::string data;
    // The term i >> 9 changes the sequence every 512 bytes. Byte 0 is 0x00 but byte 0x10000 is
    // 0x80, so a tool that wrapped around at 64 KiB would not pass.
    for (size_t i = 0; i < 0x10000 + 300; ++i) data.push_back(char((i * 151 + (i >> 9)) & 0xFF));
    Converted dump = convert(dir, data, "big.bin", "big.txt");
    EXPECT_EQ(dump.run.out, "Loaded 65836 bytes from big.bin\nOutput converted to text in big.txt\n");
    // Stops the test on a wrong size, because substr throws when its start lies past the end.
    ASSERT_EQ(dump.output.size(), data.size() * 16) << "every line keeps its 16 characters";
    // The offset column wraps after FFFF so the marks keep their positions.
    EXPECT_EQ(dump.output.substr(0xFFFF * 16, 5), "FFFF ");
    EXPECT_EQ(dump.output.substr(0x10000 * 16, 5), "0000 ");
    // 0x1012B is 65835, the last of the 65836 lines.
    EXPECT_EQ(dump.output.substr(0x1012B * 16, 5), "012B ");
    // The wrapped offsets do no harm on the way back, since the offset column is not used.
    Converted back = convert(dir, dump.output, "big.txt", "back.bin");
    EXPECT_EQ(back.run.out, "Loaded 1053376 bytes from big.txt\nWritten 65836 to binary file back.bin\n");
    EXPECT_EQ(back.output, data);
}

TEST(Tileconv, FailuresAreReportedAndExitWithOne) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
        int status;
    };
    // The "Loaded" line stands before the output errors, so the input is read before the output is
    // opened. A dump this short may sit in a stream buffer, so the error on /dev/full may show
    // only at a flush or close.
    const Case cases[] = {
        {"no arguments", {}, "Usage: tileconv infile outfile\n", 1},
        {"one argument", {"in.bin"}, "Usage: tileconv infile outfile\n", 1},
        {"three arguments", {"in.bin", "out", "x"}, "Usage: tileconv infile outfile\n", 1},
        {"missing input", {"none.bin", "out"}, "Cannot open none.bin for reading\n", 1},
        {"empty input", {"empty.bin", "out"}, "empty.bin is a zero length file!\n", 1},
        {"dump cannot be created", {"in.bin", "no/such/dir/out"},
         "Loaded 2 bytes from in.bin\nCannot open no/such/dir/out for writing\n", 1},
        {"binary cannot be created", {"in.txt", "no/such/dir/out"},
         "Loaded 16 bytes from in.txt\nCannot open no/such/dir/out for writing\n", 1},
        {"dump cannot be written", {"in.bin", "/dev/full"},
         "Loaded 2 bytes from in.bin\nError writing output to /dev/full\n", 1},
        {"binary cannot be written", {"in.txt", "/dev/full"},
         "Loaded 16 bytes from in.txt\nError writing output to /dev/full\n", 1},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // Neither 0x12 nor 0xFE is a dump character, so in.bin takes the way to text while in.txt
        // takes the way back. Both ways are tested for output errors.
        dir.write("in.bin", bytesOf({0x12, 0xFE}));
        dir.write("in.txt", "0000 [X       ]\n");
        dir.write("empty.bin", "");
        ProcessResult run = runTool(TILECONV_BIN, c.args, dir);
        EXPECT_FALSE(run.signalled) << c.name;
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        EXPECT_EQ(run.out, c.message) << c.name;
        // Cases with a bad input name a usable output, which must not be created.
        EXPECT_FALSE(fileExists(dir.file("out"))) << c.name;
    }
}

}  // namespace
