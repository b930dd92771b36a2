// Every converter writes its output under a temporary name beside it and
// renames it into place at the end: a conversion that fails, at whatever
// point, leaves the file it would have replaced as it was, and no
// temporary file. Writes that fail are made real with a file-size limit
// (the shell's `ulimit -f`, with its signal ignored, so a write past it
// fails as on a full disk).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

constexpr char kPrevious[] = "the output of an earlier conversion";

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// A listing of `lines` short lines.
std::string listing(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += std::to_string(i * 10) + " PRINT " + std::to_string(i) + "\n";
    return text;
}

// A dump of `lines` bytes, as tileconv writes it.
std::string dump(int lines) {
    std::string text;
    char line[32];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "%04X [X  X  X ]\n", unsigned(i));
        text += line;
    }
    return text;
}

TEST(Converters, AFailedConversionLeavesTheOutputThatWasThere) {
    struct Case {
        const char* name;
        std::string program;
        std::string input;       // written to the file named `in` (none when empty)
        std::string in;          // the input argument
        std::string out;
        bool limited;            // run with a file-size limit of 512 bytes
        int status;
        std::string message;     // found in standard output or error
    };
    const Case cases[] = {
        {"linetape: a line too long after good ones", LINETAPE_BIN,
         listing(5) + std::string(65, 'Q') + "\n", "in.txt", "out.cas", false, 5,
         "Line exceeds maximum packet length - aborted!"},
        {"linetape: the disk fills", LINETAPE_BIN, listing(5), "in.txt", "out.cas", true, 6, "Cannot write to out.cas"},
        {"tokentape: not text", TOKENTAPE_BIN, std::string("10 END\0", 7), "in.bas", "out.cas", false, 4,
         "in.bas is not a text file (it holds a 0x00 byte) - aborted"},
        {"tokentape: too large", TOKENTAPE_BIN, "1 REM" + std::string(28664, 'Z') + "\n", "in.bas", "out.cas", false,
         1, "Program exceeds the 28672-byte program area - aborted"},
        {"tokentape: the disk fills", TOKENTAPE_BIN, listing(5), "in.bas", "out.cas", true, 2,
         "Cannot write to out.cas"},
        // Reading this file fails after the output was opened.
        {"tapesound: the image cannot be read", TAPESOUND_BIN, "", "/proc/self/mem", "out.wav", false, 2,
         "Cannot open /proc/self/mem for reading"},
        {"tapesound: the disk fills", TAPESOUND_BIN, std::string(100, '\x5A'), "in.cas", "out.wav", true, 3,
         "Cannot write to out.wav"},
        {"tileconv: the disk fills with a dump", TILECONV_BIN, std::string(100, '\x81'), "in.bin", "out", true, 1,
         "Error writing output to out"},
        {"tileconv: the disk fills with binary", TILECONV_BIN, dump(600), "in.txt", "out", true, 1,
         "Error writing output to out"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        if (!c.input.empty()) dir.write(c.in, c.input);
        dir.write(c.out, kPrevious);
        const std::set<std::string> before = namesIn(dir.path);
        std::vector<std::string> args;
        if (c.limited) args = {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", c.program, c.in, c.out};
        else args = {c.in, c.out};
        const ProcessResult run = runTool(c.limited ? "/bin/sh" : c.program, args, dir);
        EXPECT_FALSE(run.signalled) << c.name;
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << c.name << ":\n" << run.out << run.err;
        EXPECT_EQ(readFileBytes(dir.file(c.out)), kPrevious) << c.name;
        EXPECT_EQ(namesIn(dir.path), before) << c.name << ": a file was left behind";
    }
}

// The same conversions without the limit replace the earlier output.
TEST(Converters, ASuccessfulConversionReplacesTheOutput) {
    struct Case {
        const char* name;
        std::string program;
        std::string input;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"linetape", LINETAPE_BIN, listing(5), "in.txt", "out.cas"},
        {"tokentape", TOKENTAPE_BIN, listing(5), "in.bas", "out.cas"},
        {"tapesound", TAPESOUND_BIN, std::string(100, '\x5A'), "in.cas", "out.wav"},
        {"tileconv", TILECONV_BIN, std::string(100, '\x81'), "in.bin", "out"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write(c.in, c.input);
        dir.write(c.out, kPrevious);
        const std::set<std::string> before = namesIn(dir.path);
        const ProcessResult run = runTool(c.program, {c.in, c.out}, dir);
        EXPECT_EQ(run.exitStatus, 0) << c.name << ":\n" << run.out << run.err;
        EXPECT_GT(readFileBytes(dir.file(c.out)).size(), std::string(kPrevious).size()) << c.name;
        EXPECT_EQ(namesIn(dir.path), before) << c.name << ": a file was left behind";
    }
}

// An output named through a symbolic link: the file it names is replaced,
// the link stays a link.
TEST(Converters, AnOutputThatIsALinkReplacesTheFileItNames) {
    ScratchDir dir;
    dir.write("in.txt", listing(2));
    dir.write("real.cas", kPrevious);
    std::filesystem::create_symlink("real.cas", dir.file("link.cas"));
    const ProcessResult run = runTool(LINETAPE_BIN, {"in.txt", "link.cas"}, dir);
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.cas")));
    EXPECT_EQ(readFileBytes(dir.file("real.cas")).size(), 1401u) << "two lines";
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"in.txt", "link.cas", "real.cas"}));
}

}  // namespace
