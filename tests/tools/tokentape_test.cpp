// tokentape end to end: listings in, program blocks out. Each block is
// taken apart here field by field (leader, marker, header words, checksum,
// trailer) and its program walked along the links, the way the Salora's
// BASIC would after loading it at 0x5001.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_support.h"

namespace {

// Expected before every other message, the usage text included.
const std::string kBanner = "MSBASIC to CV Cassette Conversion Utility 0.2\nA part of the Quillon utilities pack\n";
const std::string kUsage = "Usage: tokentape msbasic.bas quillon.cas\n";

// Little-endian, as the block stores its addresses, lengths and line numbers. The caller checks
// that at + 1 is inside the string.
unsigned word(const std::string& s, size_t at) { return uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8); }

// Checks the block around the data and returns the data (empty on failure).
std::string blockData(const std::string& image) {
    // The smallest block is 1033 bytes of frame plus the two-byte end mark. The check also keeps
    // the subtraction below from wrapping.
    if (image.size() < 1035) { ADD_FAILURE() << "image of " << image.size() << " bytes"; return ""; }
    // The frame is 512 leader + 4 marker + 6 header + 1 checksum + 510 trailer = 1033. Taking n
    // from the file size makes the length word below a real check and not a comparison with
    // itself.
    size_t n = image.size() - 1033;
    EXPECT_EQ(image.substr(0, 512), std::string(512, '\0')) << "leader";
    EXPECT_EQ(image.substr(512, 4), bytesOf({0x01, 0xA5, 0x99, 0x5A})) << "block marker";
    EXPECT_EQ(word(image, 516), 0x5001u) << "load address";
    EXPECT_EQ(word(image, 518), n) << "length";
    // The address is inclusive: 0x5001 + n - 1. A program of 2 bytes ends at 0x5002.
    EXPECT_EQ(word(image, 520), 0x5000u + n) << "end address: the last data byte";
    unsigned sum = 0;
    // The sum covers the three header words and the data, but not the marker. For the empty
    // program it is 0x01 + 0x50 + 0x02 + 0x02 + 0x50 = 0xA5.
    for (size_t i = 516; i < 522 + n; ++i) sum += uint8_t(image[i]);
    EXPECT_EQ(uint8_t(image[522 + n]), sum & 0xFF) << "checksum";
    EXPECT_EQ(image.substr(523 + n), std::string(510, '\0')) << "trailer";
    return image.substr(522, n);
}

// One program line: its number and its tokenised text, without the link and the closing 0x00.
struct Entry {
    unsigned number;
    std::string text;
    bool operator==(const Entry& o) const { return number == o.number && text == o.text; }
};

// Lets googletest print entries when a comparison fails. The text is shown as hex bytes because
// tokens are not printable, and std::dec is restored because std::hex stays set on the stream.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    os << "{" << e.number << ",";
    for (char c : e.text) os << " " << std::hex << (unsigned(uint8_t(c))) << std::dec;
    return os << "}";
}

// Walks the program from 0x5001 along its links up to the end mark, which
// must be the last two data bytes.
std::vector<Entry> programEntries(const std::string& data) {
    std::vector<Entry> entries;
    size_t at = 0;  // data index of address 0x5001 + at
    while (true) {
        // Tested before each link is read, so a missing end mark ends in a failure and not in a
        // read past the data.
        if (at + 2 > data.size()) { ADD_FAILURE() << "program runs past its data"; return entries; }
        unsigned link = word(data, at);
        if (link == 0) break;
        size_t textEnd = data.find('\0', at + 4);
        if (textEnd == std::string::npos) { ADD_FAILURE() << "entry without its 0x00"; return entries; }
        // A link holds the address of the next entry. With the closing 0x00 at index 9 it must be
        // 0x5001 + 10 = 0x500B.
        EXPECT_EQ(link, 0x5001 + textEnd + 1) << "link of the entry at " << std::hex << 0x5001 + at;
        entries.push_back({word(data, at + 2), data.substr(at + 4, textEnd - at - 4)});
        // Steps on from the 0x00 and not by the stored link, so after a wrong link the remaining
        // entries are still read, and the index grows on each turn.
        at = textEnd + 1;
    }
    EXPECT_EQ(at + 2, data.size()) << "the end mark closes the data";
    return entries;
}

struct Converted {
    ProcessResult run;
    std::string image;
};

// Returns whatever out.cas holds after the run. If the tool refuses the listing, that is the
// content a test put there beforehand, which the refusal tests rely on.
Converted convert(const ScratchDir& dir, const std::string& listing) {
    dir.write("in.bas", listing);
    Converted c;
    c.run = runTool(TOKENTAPE_BIN, {"in.bas", "out.cas"}, dir);
    if (fileExists(dir.file("out.cas"))) c.image = readFileBytes(dir.file("out.cas"));
    return c;
}

TEST(Tokentape, EmptyListingIsTheEndMarkAlone) {
    ScratchDir dir;
    Converted out = convert(dir, "");
    EXPECT_EQ(out.run.exitStatus, 0);
    EXPECT_EQ(out.run.out, kBanner + "Encoded 0 lines\n");
    ASSERT_EQ(out.image.size(), 1035u);
    // Load address 0x5001, length 2, end address 0x5002, then the first byte of the end mark.
    EXPECT_EQ(out.image.substr(516, 7), bytesOf({0x01, 0x50, 0x02, 0x00, 0x02, 0x50, 0x00}));
    EXPECT_EQ(out.image.substr(522, 3), bytesOf({0x00, 0x00, 0xA5})) << "end mark, checksum";
    EXPECT_EQ(blockData(out.image), bytesOf({0x00, 0x00}));
}

TEST(Tokentape, OneLineProgramBlock) {
    ScratchDir dir;
    Converted out = convert(dir, "10 PRINT \"HI\"\n");
    EXPECT_EQ(out.run.out, kBanner + "Encoded 1 lines\n");
    // Link 2, number 2, text 5, closing 0x00 and end mark 2 make 12 bytes of data.
    ASSERT_EQ(out.image.size(), 12u + 1033u);
    EXPECT_EQ(blockData(out.image),
              bytesOf({0x0B, 0x50, 0x0A, 0x00, 0xBA, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00}));
}

TEST(Tokentape, LinesAreTokenised) {
    struct Case { const char* line; Entry entry; };
    // Keywords become one byte, and blanks outside strings and remarks go. Where one keyword
    // begins another, the longer wins: ATN over AT, ONERR over ON, NOTRACE over NOT, ** over *. A
    // keyword is also found inside a name, so TOTAL becomes TO (0xC1) and "TAL", while lower case
    // stays text. Line numbers keep their low 16 bits: 70000 becomes 4464. A line without a number
    // gets 0.
    const Case cases[] = {
        {"10 FOR I = 1 TO 9", {10, bytesOf({0x81, 0x49, 0xD0, 0x31, 0xC1, 0x39})}},
        {"20 REM A  B", {20, bytesOf({0xB2, 0x20, 0x41, 0x20, 0x20, 0x42})}},
        {"20 REM A  B   ", {20, bytesOf({0xB2, 0x20, 0x41, 0x20, 0x20, 0x42})}},  // trailing blanks go
        {"20 PRINT \"A  B\"", {20, bytesOf({0xBA, 0x22, 0x41, 0x20, 0x20, 0x42, 0x22})}},
        {"20 DATA 1, 2", {20, bytesOf({0x83, 0x31, 0x2C, 0x32})}},
        {"30 TOTAL", {30, bytesOf({0xC1, 0x54, 0x41, 0x4C})}},
        {"30 print", {30, "print"}},
        {"40 X=ATN(1)", {40, bytesOf({0x58, 0xD0, 0xE1, 0x28, 0x31, 0x29})}},
        {"40 ONERR GOTO 9", {40, bytesOf({0xA5, 0xAB, 0x39})}},
        {"40 ON X GOSUB 9", {40, bytesOf({0xB4, 0x58, 0xB0, 0x39})}},
        {"40 NOTRACE:X=NOT Y", {40, bytesOf({0x9C, 0x3A, 0x58, 0xD0, 0xC6, 0x59})}},
        {"40 X=2**3*4", {40, bytesOf({0x58, 0xD0, 0x32, 0xCA, 0x33, 0xCC, 0x34})}},
        {"40 COLOR=1:AT 2", {40, bytesOf({0xA0, 0x31, 0x3A, 0xC5, 0x32})}},
        {"50 A$=\"TO\":GOTO 50", {50, bytesOf({0x41, 0x24, 0xD0, 0x22, 0x54, 0x4F, 0x22, 0x3A, 0xAB, 0x35, 0x30})}},
        {"50 PRINT \"OPEN", {50, bytesOf({0xBA, 0x22, 0x4F, 0x50, 0x45, 0x4E})}},  // unterminated string
        {"60 MID$(A$,2)", {60, bytesOf({0xEA, 0x28, 0x41, 0x24, 0x2C, 0x32, 0x29})}},
        {"30", {30, ""}},
        {"PRINT 1", {0, bytesOf({0xBA, 0x31})}},
        {"   ", {0, ""}},
        {"  70000 END", {70000 & 0xFFFF, bytesOf({0x80})}},
        // The sign is read with the number but not skipped with the digits.
        {"-5 PRINT", {0xFFFB, bytesOf({0xC9, 0x35, 0xBA})}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Converted out = convert(dir, std::string(c.line) + "\n");
        EXPECT_EQ(out.run.out, kBanner + "Encoded 1 lines\n") << c.line;
        std::vector<Entry> entries = programEntries(blockData(out.image));
        // Comparing whole vectors also checks that the line gave exactly one entry.
        EXPECT_EQ(entries, std::vector<Entry>{c.entry}) << c.line;
    }
}

TEST(Tokentape, ProgramOfSeveralLinesWithCrLfAndEmptyLines) {
    ScratchDir dir;
    Converted out = convert(dir, "10 HOME\r\n\r\n20 PRINT \"X\"\r\n\n30 GOTO 20\r\n");
    EXPECT_EQ(out.run.exitStatus, 0);
    EXPECT_EQ(out.run.out, kBanner + "Encoded 3 lines\n");
    std::vector<Entry> entries = programEntries(blockData(out.image));
    EXPECT_EQ(entries, (std::vector<Entry>{{10, bytesOf({0x97})},
                                           {20, bytesOf({0xBA, 0x22, 0x58, 0x22})},
                                           {30, bytesOf({0xAB, 0x32, 0x30})}}));
}

TEST(Tokentape, AFileWithAZeroByteIsNoListingAndIsRefused) {
    // No text holds a 0x00; a picture or a program given by mistake does
    // (here the start of a PNG file, and a listing with one stray 0x00).
    struct Case { const char* name; std::string listing; };
    const Case cases[] = {
        {"a PNG picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\1\x16\0\0\0\xd0\x08\x02\0\0\0", 33)},
        {"a listing with one 0x00", std::string("10 PRINT 1\0GOTO 10\n20 END\n", 27)},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // An image is already there, so the test would notice if the tool truncated its output
        // before refusing the listing.
        dir.write("out.cas", "previous image");
        Converted out = convert(dir, c.listing);
        EXPECT_EQ(out.run.exitStatus, 4) << c.name;
        EXPECT_EQ(out.run.out, kBanner + "in.bas is not a text file (it holds a 0x00 byte) - aborted\n") << c.name;
        EXPECT_EQ(out.image, "previous image") << c.name << ": the output is left alone";
    }
}

// One line "1 REM" and k more characters takes k + 6 bytes, the program k + 8.
std::string remLine(size_t k) { return "1 REM" + std::string(k, 'Z') + "\n"; }

TEST(Tokentape, ProgramFillingTheWholeAreaIsAccepted) {
    ScratchDir dir;
    // 28663 + 8 = 28671 bytes, the largest program accepted. Its last byte lands at 0x5001 + 28671
    // - 1 = 0xBFFF.
    Converted out = convert(dir, remLine(28663));
    EXPECT_EQ(out.run.exitStatus, 0);
    EXPECT_EQ(out.run.out, kBanner + "Encoded 1 lines\n");
    ASSERT_EQ(out.image.size(), 28671u + 1033u) << "n = 28671 bytes, 0x5001-0xBFFF";
    std::vector<Entry> entries = programEntries(blockData(out.image));
    ASSERT_EQ(entries.size(), 1u);
    // The REM token and the 28663 characters after it.
    EXPECT_EQ(entries[0].text.size(), 28664u);
}

TEST(Tokentape, ProgramPastTheAreaIsRefused) {
    const std::string refused = "Program exceeds the 28672-byte program area - aborted\n";
    std::string manyLines;
    // Each line takes 38 bytes: link 2, number 2, PRINT 1, the quoted string 32 and the closing
    // 0x00. A thousand of them make 38002 bytes with the end mark, so the limit must hold for the
    // sum and not just for a single line.
    for (int i = 0; i < 1000; ++i) manyLines += std::to_string(i) + " PRINT \"" + std::string(30, 'W') + "\"\n";
    struct Case { const char* name; std::string listing; std::string message; };
    const Case cases[] = {
        {"one byte too many", remLine(28664), refused},
        {"many lines", manyLines, refused},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write("out.cas", "previous image");
        Converted out = convert(dir, c.listing);
        EXPECT_EQ(out.run.exitStatus, 1) << c.name;
        EXPECT_EQ(out.run.out, kBanner + c.message) << c.name;
        // The size has to be known before the output is opened for writing, or the earlier image
        // would be lost.
        EXPECT_EQ(out.image, "previous image") << c.name << ": the output is left alone";
    }
}

TEST(Tokentape, FailuresAndTheirStatuses) {
    struct Case { const char* name; std::vector<std::string> args; int status; std::string message; };
    // The status tells the kind of failure: 5 for usage, 3 for the listing and 2 for the image.
    // The tests above expect 1 for a program that is too large and 4 for a listing with a 0x00.
    const Case cases[] = {
        {"no arguments", {}, 5, kUsage},
        {"one argument", {"in.bas"}, 5, kUsage},
        {"three arguments", {"in.bas", "out.cas", "x"}, 5, kUsage},
        {"missing listing", {"none.bas", "out.cas"}, 3, "Cannot open none.bas for reading\n"},
        {"listing is a directory", {".", "out.cas"}, 3, "Cannot open . for reading\n"},
        {"image cannot be created", {"in.bas", "no/such/dir/out.cas"}, 2,
         "Cannot create no/such/dir/out.cas for writing\n"},
        {"image cannot be written", {"in.bas", "/dev/full"}, 2, "Cannot write to /dev/full\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // A valid listing in every case, so only the arguments can cause the failure.
        dir.write("in.bas", "10 END\n");
        ProcessResult run = runTool(TOKENTAPE_BIN, c.args, dir);
        EXPECT_FALSE(run.signalled) << c.name;
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        EXPECT_EQ(run.out, kBanner + c.message) << c.name;
        EXPECT_FALSE(fileExists(dir.file("out.cas"))) << c.name;
    }
}

}  // namespace
