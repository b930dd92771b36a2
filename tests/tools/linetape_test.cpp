// linetape end to end: listings in, cassette images out. The images are
// decoded here by a cell reader of the test's own, the way the console's
// load routine meets them on tape, not by the library that wrote them.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/cassette/cassette.h"
#include "tool_support.h"

namespace {

// Must stay above kUsage, which is built from it at start-up in order of definition.
const std::string kMark = "\xFE";
// Has no line end after the last word; the tests compare the output exactly, so one added there
// would fail them.
const std::string kUsage = kMark + "\n" + kMark + " Usage: linetape infile.txt outfile.cas";

// The banner's second line carries the build date and time.
void expectBanner(const std::string& out) {
    // The day pattern accepts a blank as its first character, for days below ten. Text after the
    // second line is not looked at here.
    static const std::regex banner("^\xFE creatiVision LINETAPE Conversion Utility 0\\.2\n"
                                   "\xFE Built on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    EXPECT_TRUE(std::regex_search(out, banner)) << out;
}

// What follows the banner.
std::string afterBanner(const std::string& out) {
    // Cuts after the second line end and returns the rest byte for byte. Output with fewer than
    // two line ends gives an empty string.
    size_t first = out.find('\n');
    size_t second = first == std::string::npos ? first : out.find('\n', first + 1);
    return second == std::string::npos ? std::string() : out.substr(second + 1);
}

// Cells of an image, most significant bit of each byte first.
struct TapeCells {
    // Only a reference, so the image must outlive the reader.
    const std::string& image;
    size_t cell;
    size_t total() const { return image.size() * 8; }
    // Past the end it returns -1 but still counts the cell. decodeLineImage needs that count to
    // work out the length of the stream including the cells the image does not store.
    int next() {
        if (cell >= total()) { ++cell; return -1; }
        int bit = (uint8_t(image[cell / 8]) >> (7 - cell % 8)) & 1;
        ++cell;
        return bit;
    }
    // The first cell becomes bit 7. When the image ends inside the byte the result is -1, and the
    // cells read up to there stay used up.
    int nextByte() {
        int value = 0;
        for (int i = 0; i < 8; ++i) {
            int bit = next();
            if (bit < 0) return -1;
            value = (value << 1) | bit;
        }
        return value;
    }
};

struct Decoded {
    std::vector<std::string> payloads;  // 64 bytes each, byte 0 first
    int endPackets = 0;
    // Empty when the image decoded fully; otherwise the first fault, with the payloads read before
    // it kept.
    std::string error;
};

// Reads the leader and then packets until two all-zero payloads have come.
Decoded decodeLineImage(const std::string& image) {
    Decoded result;
    if (image.size() < 1024) { result.error = "no leader"; return result; }
    for (size_t i = 0; i < 1024; ++i)
        if (image[i] != 0) { result.error = "leader byte " + std::to_string(i) + " is not 0"; return result; }
    // The leader's 1024 bytes are 8192 cells, so this is the first cell of the first packet.
    TapeCells cells{image, 8192};
    // Ends on damaged input too: once the cells run out, next() gives -1, the lead-in check fails
    // and the function returns.
    while (result.endPackets < 2) {
        // Kept so that an error names the cell where the packet began, not the one where the fault
        // showed.
        size_t start = cells.cell;
        auto fail = [&](const std::string& what) {
            result.error = what + " in the packet at cell " + std::to_string(start);
        };
        bool ok = true;
        // Thirteen groups of a 1 cell and sixteen 0 cells: 221 cells. The first wrong cell clears
        // ok and stops both loops.
        for (int group = 0; ok && group < 13; ++group) {
            ok = cells.next() == 1;
            for (int i = 0; ok && i < 16; ++i) ok = cells.next() == 0;
        }
        if (!ok) { fail("bad lead-in"); return result; }
        for (int bit : {1, 1, 1, 0, 0, 1, 1})
            if (cells.next() != bit) { fail("bad sync run"); return result; }
        std::string payload(64, '\0');
        // Byte 63 is first on the tape and byte 0 last, so filling downwards restores the text's
        // order.
        for (int i = 63; i >= 0; --i) {
            int byte = cells.nextByte();
            if (byte < 0) { fail("short payload"); return result; }
            payload[size_t(i)] = char(byte);
        }
        int checksum = cells.nextByte();
        unsigned sum = 0;
        for (char c : payload) sum += uint8_t(c);
        // A checksum cut off by the end of the image reads as -1, which no sum from 0 to 255
        // equals, so it fails here as well.
        if (checksum != int(sum & 0xFF)) { fail("bad checksum"); return result; }
        // The tail: eight 0 cells, of which the image drops the last byte's worth
        // at its very end.
        for (int i = 0; i < 8; ++i) {
            // Only a 1 cell is refused. The -1 of a cell beyond the image passes, and next() has
            // counted it.
            int bit = cells.next();
            if (bit == 1) { fail("bad tail"); return result; }
        }
        // Zero payloads may only come at the end: after the first one, a payload with text is an
        // error.
        if (payload == std::string(64, '\0'))
            ++result.endPackets;
        else if (result.endPackets > 0) {
            fail("a line after an end packet");
            return result;
        } else
            result.payloads.push_back(payload);
    }
    // The stream's last byte is not stored: its cells lie in the final tail.
    size_t streamCells = cells.cell - 8192;
    // A packet is 221 + 7 + 512 + 8 + 8 = 756 cells. One line makes three packets, 2268 cells,
    // rounded up to 284 bytes; less the one not stored, plus the leader, that is 1307. Extra bytes
    // after the last packet fail this check too.
    size_t expectedBytes = 1024 + (streamCells + 7) / 8 - 1;
    if (image.size() != expectedBytes)
        result.error = "image is " + std::to_string(image.size()) + " bytes, expected " + std::to_string(expectedBytes);
    return result;
}

// The program line a payload carries: up to its 0x0D, or all 64 bytes.
std::string lineOf(const std::string& payload) {
    size_t end = payload.find('\r');
    if (end == std::string::npos) return payload;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(payload.find_first_not_of('\0', end + 1), std::string::npos) << "0x00 after the 0x0D";
    return payload.substr(0, end);
}

struct Converted {
    ProcessResult run;
    std::string image;
};

Converted convert(const ScratchDir& dir, const std::string& listing) {
    dir.write("in.txt", listing);
    Converted c;
    c.run = runTool(LINETAPE_BIN, {"in.txt", "out.cas"}, dir);
    // The image stays empty when there is no output file. In a directory used before, an earlier
    // run's out.cas is read if this run left it alone.
    if (fileExists(dir.file("out.cas"))) c.image = readFileBytes(dir.file("out.cas"));
    return c;
}

TEST(Linetape, ImageSizeFollowsTheNumberOfLines) {
    struct Case { const char* name; std::string listing; size_t lines; size_t bytes; };
    // Each line adds 756 cells, or 94.5 bytes, so the sizes grow by 95 and 94 in turn. Blank lines
    // add no packet.
    const Case cases[] = {
        {"empty input", "", 0, 1212},
        {"blank lines only", "\n   \n\r\n  \r\n", 0, 1212},
        {"one line", "10 PRINT 1\n", 1, 1307},
        {"one line without line end", "10 PRINT 1", 1, 1307},
        {"two lines, CR LF", "10 A\r\n20 B\r\n", 2, 1401},
        {"three lines", "1\n2\n3\n", 3, 1496},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Converted out = convert(dir, c.listing);
        EXPECT_EQ(out.run.exitStatus, 0) << c.name;
        EXPECT_EQ(out.image.size(), c.bytes) << c.name;
        // Ties the library's size formula to the same literal numbers as the tool's real output.
        EXPECT_EQ(cassetteLineImageSize(c.lines), c.bytes) << c.name << ": the library's size";
        Decoded decoded = decodeLineImage(out.image);
        EXPECT_EQ(decoded.error, "") << c.name;
    }
}

TEST(Linetape, FirstBytesAfterTheLeader) {
    ScratchDir dir;
    Converted out = convert(dir, "10 PRINT 1\n");
    ASSERT_EQ(out.image.size(), 1307u);
    // A group is 17 cells, two bytes and one cell, so each group's 1 lies one bit lower than the
    // last: 0x80, 0x40 and so on. The ninth group starts at cell 136, byte 17, back in bit 7,
    // which is why two zero bytes come before it.
    EXPECT_EQ(out.image.substr(1024, 18),
              bytesOf({0x80, 0x00, 0x40, 0x00, 0x20, 0x00, 0x10, 0x00, 0x08, 0x00, 0x04, 0x00, 0x02,
                       0x00, 0x01, 0x00, 0x00, 0x80}));
    // Byte 28: the last five 0 cells of the lead-in, then the sync run's 1, 1, 1.
    EXPECT_EQ(uint8_t(out.image[1024 + 27]), 0x07);
}

TEST(Linetape, PayloadOfALineGoesOutLastByteFirstWithItsChecksum) {
    ScratchDir dir;
    Converted out = convert(dir, "10 PRINT 1\n");
    ASSERT_EQ(out.image.size(), 1307u);
    // The payload starts after the 221-cell lead-in and the 7-cell sync run.
    TapeCells cells{out.image, 8192 + 221 + 7};
    std::vector<int> sent;
    for (int i = 0; i < 65; ++i) sent.push_back(cells.nextByte());
    // Ten characters and the 0x0D take 11 of the 64 bytes; the other 53 are padding and go out
    // first.
    std::vector<int> expected(53, 0x00);
    for (int b : {0x0D, 0x31, 0x20, 0x54, 0x4E, 0x49, 0x52, 0x50, 0x20, 0x30, 0x31}) expected.push_back(b);
    // The eleven bytes add up to 620, or 0x26C, of which the low byte is kept.
    expected.push_back(0x6C);  // the checksum
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(afterBanner(out.run.out), "[10 PRINT 1]\n");
}

TEST(Linetape, LinesSurviveTheRoundTrip) {
    const std::string line64(64, 'A');
    struct Case { const char* name; std::string listing; std::vector<std::string> lines; std::string echo; };
    // The echo shows the line as read, less its leading blanks, while the payload stops at a lone
    // CR. The listing with a 0x00 is built with explicit lengths, 5 and 7, because a plain literal
    // would end at that byte; its line holding only the 0x00 gives neither packet nor echo.
    const Case cases[] = {
        {"a listing", "10 CLS\n20 PRINT \"HELLO\"\n30 GOTO 20\n",
         {"10 CLS", "20 PRINT \"HELLO\"", "30 GOTO 20"},
         "[10 CLS]\n[20 PRINT \"HELLO\"]\n[30 GOTO 20]\n"},
        {"leading blanks go, trailing blanks stay", "   10 PRINT 1\n10 PRINT 1  \n",
         {"10 PRINT 1", "10 PRINT 1  "}, "[10 PRINT 1]\n[10 PRINT 1  ]\n"},
        {"CR LF line ends and empty lines", "\r\n10 A\r\n\r\n20 B\r\n", {"10 A", "20 B"}, "[10 A]\n[20 B]\n"},
        {"tabs and control characters are sent unchanged", "\t10 A\x01\n", {"\t10 A\x01"}, "[\t10 A\x01]\n"},
        {"a lone CR ends what is sent", "10 A\rB\n", {"10 A"}, "[10 A\rB]\n"},
        {"64 characters fill the payload", line64 + "\n", {line64}, "[" + line64 + "]\n"},
        {"1000 leading blanks still fit the line buffer", std::string(1000, ' ') + "10 A\n", {"10 A"}, "[10 A]\n"},
        {"a byte 0xA0 after a 0x00 passes the check",
         std::string("10 A\n", 5) + std::string("\0\n20 \xA0\n", 7), {"10 A", "20 \xA0"}, "[10 A]\n[20 \xA0]\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Converted out = convert(dir, c.listing);
        EXPECT_EQ(out.run.exitStatus, 0) << c.name;
        expectBanner(out.run.out);
        EXPECT_EQ(afterBanner(out.run.out), c.echo) << c.name;
        Decoded decoded = decodeLineImage(out.image);
        ASSERT_EQ(decoded.error, "") << c.name;
        std::vector<std::string> lines;
        for (const std::string& payload : decoded.payloads) lines.push_back(lineOf(payload));
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(Linetape, SixtyFourCharactersCarryNoLineEnd) {
    ScratchDir dir;
    // Seven characters and 57 more make exactly 64, the longest line a packet can hold.
    const std::string line64 = "10 REM " + std::string(57, 'Z');
    Converted out = convert(dir, line64 + "\n");
    Decoded decoded = decodeLineImage(out.image);
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.payloads.size(), 1u);
    EXPECT_EQ(decoded.payloads[0], line64) << "all 64 bytes are text, no 0x0D";
}

TEST(Linetape, FailuresAndTheirStatuses) {
    const std::string tooLong = "10 REM " + std::string(58, 'Z');  // 65 characters
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string listing;        // written to in.txt when not empty
        int status;
        std::string message;        // after the banner
        bool imageWritten;
    };
    // The 0xA0 case expects no echo of its good first line, so the character check comes before
    // any line is converted. With /dev/full, where each write fails for lack of space, the echo
    // does come first. The 1030 blanks count towards the line limit even though leading blanks are
    // not sent.
    const Case cases[] = {
        {"no arguments", {}, "", 3, kUsage, false},
        {"one argument", {"in.txt"}, "10 A\n", 3, kUsage, false},
        {"three arguments", {"in.txt", "out.cas", "x"}, "10 A\n", 3, kUsage, false},
        {"missing input", {"none.txt", "out.cas"}, "", 2, kMark + " Cannot find none.txt\n", false},
        {"input is a directory", {".", "out.cas"}, "", 1, kMark + " Cannot open input file .\n", false},
        {"byte 0xA0 before any 0x00", {"in.txt", "out.cas"}, "10 A\n20 \xA0\n", 4,
         kMark + " File contains invalid BASIC characters - aborted\n", false},
        {"image cannot be created", {"in.txt", "no/such/dir/out.cas"}, "10 A\n", 6,
         kMark + " Cannot create no/such/dir/out.cas for writing\n", false},
        {"image cannot be written", {"in.txt", "/dev/full"}, "10 A\n", 6,
         "[10 A]\n" + kMark + " Cannot write to /dev/full\n", false},
        {"65 characters", {"in.txt", "out.cas"}, tooLong + "\n", 5,
         kMark + " Line exceeds maximum packet length - aborted!\n", false},
        {"over 1023 characters, blanks included", {"in.txt", "out.cas"}, std::string(1030, ' ') + "10 A\n", 5,
         kMark + " Line exceeds maximum packet length - aborted!\n", false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        if (!c.listing.empty()) dir.write("in.txt", c.listing);
        ProcessResult run = runTool(LINETAPE_BIN, c.args, dir);
        // Checked apart from the status, because a run ended by a signal also reports a number
        // there, 128 plus the signal.
        EXPECT_FALSE(run.signalled) << c.name;
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        expectBanner(run.out);
        EXPECT_EQ(afterBanner(run.out), c.message) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        // No case here expects an image: a failed run must not leave even a partial out.cas.
        EXPECT_EQ(fileExists(dir.file("out.cas")), c.imageWritten) << c.name;
    }
}

// The user's own case: an image converted before, then a new version of the
// program with a line too long, converted onto the same image.
TEST(Linetape, AnAbortedRunLeavesTheImageThatWasThere) {
    // Both conversions share this directory, so the second finds the first one's out.cas in place.
    ScratchDir dir;
    Converted good = convert(dir, "10 PRINT 1\n20 PRINT 2\n30 PRINT 3\n40 PRINT 4\n50 PRINT 5\n");
    ASSERT_EQ(good.image.size(), 1685u);
    Converted aborted = convert(dir, "10 PRINT 1\n" + std::string(65, 'Q') + "\n30 END\n");
    EXPECT_EQ(aborted.run.exitStatus, 5);
    // The first line is echoed before the abort, so the length is checked line by line, after
    // conversion has begun.
    EXPECT_EQ(afterBanner(aborted.run.out),
              "[10 PRINT 1]\n" + kMark + " Line exceeds maximum packet length - aborted!\n");
    // Five lines and two end packets gave 1685 bytes; the same bytes must still be there, neither
    // shortened nor replaced by the one good line.
    EXPECT_EQ(aborted.image, good.image);
}

}  // namespace
