// The processor pane's listing: the source lines of a C program built with
// debug information, each above the first instruction made from it, with
// the text read from the source file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/labels.h"
#include "core/monitor.h"
#include "debug/dbginfo.h"
#include "debug/sourcelist.h"

namespace {

const std::string kProgramDir = DAP_PROGRAM_DIR;
const std::string kSource = std::string(DAP_SOURCE_DIR) + "/counter.c";

// The line of counter.c that holds `text`, 1-based; 0 when none does.
uint32_t sourceLine(const std::string& text)
{
    std::ifstream in(kSource);
    std::string line;
    for (uint32_t n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    return 0;
}

class SourceListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        size_t count = 0;
        ASSERT_TRUE(labelsLoad(kProgramDir + "/counter.lbl", count));
        std::string error;
        ASSERT_TRUE(dbginfoLoad(kProgramDir + "/counter.dbg", "", error)) << error;
        std::ifstream in(kProgramDir + "/counter.bin", std::ios::binary);
        rom.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_TRUE(labelFind("__ROM_START__", romStart));
        ASSERT_FALSE(rom.empty());
    }
    void TearDown() override
    {
        dbginfoClear();
        labelsClear();
        sourceListForget();
    }

    // The instructions of the function at `label`, as the program runs
    // them from its entry to the end of its code.
    std::vector<uint16_t> instructionsOf(const char* label)
    {
        uint16_t entry = 0;
        EXPECT_TRUE(labelFind(label, entry)) << label;
        const DbgFunction* fn = dbgFunctionAt(entry);
        EXPECT_NE(fn, nullptr) << label;
        std::vector<uint16_t> addresses;
        if (fn == nullptr) return addresses;
        for (uint32_t at = entry; dbgFunctionAt(uint16_t(at)) == fn;) {
            addresses.push_back(uint16_t(at));
            const size_t offset = at - romStart;
            if (offset >= rom.size()) break;
            at += uint32_t(instructionLength(uint8_t(rom[offset])));
        }
        return addresses;
    }

    std::vector<char> rom;
    uint16_t romStart = 0;
};

// The numbers of the source lines a listing shows, in order.
std::vector<uint32_t> sourceRowLines(const std::vector<SourceListRow>& rows)
{
    std::vector<uint32_t> lines;
    for (const SourceListRow& row : rows)
        if (row.line != nullptr) lines.push_back(row.line->line);
    return lines;
}

TEST_F(SourceListing, EachFunctionsLinesHeadTheirFirstInstructions)
{
    struct Shown {
        const char* text;   // source text near the line shown
        uint32_t below;     // how far below that text
    };
    struct Case {
        const char* label;
        std::vector<Shown> lines;   // the source rows of the function's listing, in order
    };
    // A function with parameters opens on its brace (which pushes the last
    // one) and closes on its closing brace (which drops them); one without
    // opens on its first statement and returns from its last.
    const Case cases[] = {
        {"_tick", {{"counter = add(counter, 1);", 0}, {"total = total + counter;", 0}, {"store(counter);", 0}}},
        {"_add", {{"static unsigned char add(", 1}, {"sum = a + b;", 0}, {"return sum;", 0}, {"return sum;", 1}}},
        {"_store",
         {{"static void store(", 1},
          {"VDP_CTRL = (unsigned char)VRAM_SPOT;", 0},
          {"VDP_CTRL = (unsigned char)(VRAM_SPOT >> 8) | 0x40;", 0},
          {"VDP_DATA = value;", 0},
          {"VDP_DATA = value;", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<uint16_t> addresses = instructionsOf(c.label);
        ASSERT_FALSE(addresses.empty());
        const std::vector<SourceListRow> rows = sourceListInterleave(addresses);
        // Every instruction is listed once, in order.
        int next = 0;
        for (const SourceListRow& row : rows)
            if (row.line == nullptr) {
                EXPECT_EQ(row.instruction, next++);
            }
        EXPECT_EQ(next, int(addresses.size()));
        std::vector<uint32_t> wanted;
        for (const Shown& line : c.lines) wanted.push_back(sourceLine(line.text) + line.below);
        EXPECT_EQ(sourceRowLines(rows), wanted);
        // Each source row stands right above the instruction it heads, which
        // is where one of that line's code ranges begins.
        for (size_t i = 0; i + 1 < rows.size(); ++i) {
            if (rows[i].line == nullptr) continue;
            EXPECT_EQ(rows[i + 1].line, nullptr);
            EXPECT_EQ(rows[i + 1].instruction, rows[i].instruction);
            const uint16_t address = addresses[size_t(rows[i].instruction)];
            bool starts = false;
            for (const DbgRange& range : rows[i].line->ranges) starts = starts || range.start == address;
            EXPECT_TRUE(starts) << "line " << rows[i].line->line << " headed at " << address;
        }
    }
}

TEST_F(SourceListing, ALineIsShownAgainAfterAnotherLineOrCodeWithoutOne)
{
    const uint32_t first = sourceLine("total = total + counter;");
    const uint32_t second = sourceLine("store(counter);");
    std::vector<uint16_t> at1, at2;
    uint32_t actual = 0;
    const int file = dbgFindSource(kSource);
    ASSERT_GE(file, 0);
    ASSERT_TRUE(dbgLineAddresses(uint32_t(file), first, at1, actual));
    ASSERT_TRUE(dbgLineAddresses(uint32_t(file), second, at2, actual));
    const uint16_t a = at1[0];
    const uint16_t b = at2[0];
    const uint16_t none = 0x0000;   // zero page: no code of any line
    ASSERT_EQ(dbgLineAt(none), nullptr);
    ASSERT_EQ(dbgLineAt(uint16_t(a + 1))->line, first);   // still inside the first line's code

    struct Case {
        const char* what;
        std::vector<uint16_t> addresses;
        std::vector<uint32_t> lines;        // source rows, in order
        std::vector<int> headed;            // the instruction each heads
    };
    const Case cases[] = {
        {"one line, two instructions", {a, uint16_t(a + 1)}, {first}, {0}},
        {"listing starts inside a line", {uint16_t(a + 1), b}, {first, second}, {0, 1}},
        {"back to a line after another", {a, b, uint16_t(a + 1)}, {first, second, first}, {0, 1, 2}},
        {"code without a line breaks the run", {a, none, uint16_t(a + 1)}, {first, first}, {0, 2}},
        {"no line at all", {none, none}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SourceListRow> rows = sourceListInterleave(c.addresses);
        EXPECT_EQ(rows.size(), c.addresses.size() + c.lines.size());
        std::vector<uint32_t> lines;
        std::vector<int> headed;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].line == nullptr) continue;
            lines.push_back(rows[i].line->line);
            headed.push_back(rows[i].instruction);
            ASSERT_LT(i + 1, rows.size());
            EXPECT_EQ(rows[i + 1].line, nullptr);   // the instruction follows its line
            EXPECT_EQ(rows[i + 1].instruction, rows[i].instruction);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(headed, c.headed);
    }

    // Without debug information the listing is the instructions alone.
    dbginfoClear();
    const std::vector<SourceListRow> plain = sourceListInterleave({a, b});
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].line, nullptr);
    EXPECT_EQ(plain[0].instruction, 0);
    EXPECT_EQ(plain[1].line, nullptr);
    EXPECT_EQ(plain[1].instruction, 1);
}

TEST_F(SourceListing, TextAndPlaceComeFromTheSourceFile)
{
    const int file = dbgFindSource(kSource);
    ASSERT_GE(file, 0);
    std::vector<std::string> source;
    {
        std::ifstream in(kSource);
        for (std::string line; std::getline(in, line);) source.push_back(line);
    }
    const uint32_t total = sourceLine("total = total + counter;");
    struct Case {
        uint32_t line;
        bool readable;
    };
    const Case cases[] = {
        {1, true}, {total, true}, {uint32_t(source.size()), true}, {0, false}, {uint32_t(source.size()) + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string text = "unchanged";
        EXPECT_EQ(sourceListText(uint32_t(file), c.line, text), c.readable);
        if (c.readable) {
            EXPECT_EQ(text, source[c.line - 1]);
        }
    }
    std::string text;
    EXPECT_TRUE(sourceListText(uint32_t(file), total, text));
    EXPECT_EQ(text, "    total = total + counter;");
    EXPECT_FALSE(sourceListText(uint32_t(debugInfo.files.size()), 1, text));   // no such file

    std::vector<uint16_t> addresses;
    uint32_t actual = 0;
    ASSERT_TRUE(dbgLineAddresses(uint32_t(file), total, addresses, actual));
    EXPECT_EQ(sourceListPlace(*dbgLineAt(addresses[0])), "counter.c:" + std::to_string(total));
}

TEST(SourceListText, RelativeNamesTabsLineEndsAndMissingFiles)
{
    // Debug information naming two sources by relative path: one beside
    // the file (tabs and DOS line ends in it), one that is not there.
    const std::string dir = ::testing::TempDir();
    const std::string dbg = dir + "/listing_sources.dbg";
    {
        std::ofstream(dir + "/listing_tabbed.c", std::ios::binary) << "int\tx;\r\n\tx = 1;\nab\tc\td\n";
        std::ofstream out(dbg);
        out << "version\tmajor=2,minor=0\n"
               "file\tid=0,name=\"no_such_source_here.c\"\n"
               "file\tid=1,name=\"listing_tabbed.c\"\n"
               "seg\tid=0,name=\"CODE\",start=0xB000,size=0x0008\n"
               "span\tid=0,seg=0,start=0,size=4\n"
               "span\tid=1,seg=0,start=4,size=4\n"
               "line\tid=0,file=0,line=3,type=1,span=0\n"
               "line\tid=1,file=1,line=2,type=1,span=1\n";
    }
    std::string error;
    ASSERT_TRUE(dbginfoLoad(dbg, "", error)) << error;
    const DbgLine* missing = dbgLineAt(0xB002);
    const DbgLine* tabbed = dbgLineAt(0xB004);
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(tabbed, nullptr);
    EXPECT_EQ(sourceListPlace(*missing), "no_such_source_here.c:3");
    EXPECT_EQ(sourceListPlace(*tabbed), "listing_tabbed.c:2");

    struct Case {
        uint32_t file;
        uint32_t line;
        bool readable;
        const char* text;
    };
    const Case cases[] = {
        {0, 3, false, "unchanged"},
        {1, 1, true, "int     x;"},          // the tab to column 8, the carriage return dropped
        {1, 2, true, "        x = 1;"},
        {1, 3, true, "ab      c       d"},   // each tab to the next stop
        {1, 4, false, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file) + ":" + std::to_string(c.line));
        std::string text = "unchanged";
        EXPECT_EQ(sourceListText(c.file, c.line, text), c.readable);
        EXPECT_EQ(text, c.text);
    }
    const std::vector<SourceListRow> rows = sourceListInterleave({0xB000, 0xB002, 0xB004});
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].line, missing);
    EXPECT_EQ(rows[3].line, tabbed);
    EXPECT_EQ(rows[3].instruction, 2);
    dbginfoClear();
    sourceListForget();
}

} // namespace
