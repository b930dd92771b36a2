// Label files: which lines are labels, which are passed over in silence
// and which are reported, and the two lookups over what was kept.
#include <gtest/gtest.h>

#include <string>

#include "core/labels.h"
#include "process.h"

namespace {

struct LineCase {
    const char* line;
    bool label;            // kept as a label
    uint16_t address;
    const char* name;
    const char* problem;   // in the message for a reported line, or null
};

const LineCase kLines[] = {
    {"al 00B1C5 .main", true, 0xB1C5, "main", nullptr},
    {"al 000080 .counter", true, 0x0080, "counter", nullptr},
    {"al 00ffff .top", true, 0xFFFF, "top", nullptr},
    {"al 4000 .short", true, 0x4000, "short", nullptr},
    {"al 00B000 .@local", true, 0xB000, "@local", nullptr},
    {"al 00B001 nodot", true, 0xB001, "nodot", nullptr},
    {"al\t00B002\t.tabs\r", true, 0xB002, "tabs", nullptr},
    {"  al 00B003 .indented  ", true, 0xB003, "indented", nullptr},
    // Other commands of the format, comments and blank lines: no message.
    {"", false, 0, nullptr, nullptr},
    {"# a comment", false, 0, nullptr, nullptr},
    {"break 00B000", false, 0, nullptr, nullptr},
    {"alias 00B000 .x", false, 0, nullptr, nullptr},
    // Label lines that are not whole.
    {"al", false, 0, nullptr, "no address"},
    {"al 00B000", false, 0, nullptr, "no name"},
    {"al 00B000 .", false, 0, nullptr, "no name"},
    {"al 00G000 .bad", false, 0, nullptr, "not a hexadecimal number"},
    {"al 0x8000 .bad", false, 0, nullptr, "not a hexadecimal number"},
    {"al 010000 .far", false, 0, nullptr, "beyond 64 KiB"},
    {"al 123456789 .far", false, 0, nullptr, "not a hexadecimal number"},
    {"al 00B000 .two words", false, 0, nullptr, "more than one name"},
    {"al 00B000 ..dots", false, 0, nullptr, "two dots"},
    {"al 00B000 .aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, 0, nullptr,
     "too long"},
    {"al 00B000 .caf\xc3\xa9", false, 0, nullptr, "not printable"},
};

TEST(LabelFile, EachLineAloneIsKeptPassedOverOrReported)
{
    for (const LineCase& t : kLines) {
        LabelTable table;
        testing::internal::CaptureStderr();
        const int bad = labelsParse(std::string(t.line) + "\n", "t.lbl", table);
        const std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(t.line);
        if (t.label) {
            ASSERT_EQ(table.byAddress.size(), 1u);
            EXPECT_EQ(table.byAddress[0].address, t.address);
            EXPECT_EQ(table.byAddress[0].name, t.name);
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(table.byAddress.empty());
            if (t.problem != nullptr) {
                EXPECT_EQ(bad, 1);
                EXPECT_EQ(err.rfind("t.lbl:1: ", 0), 0u) << err;
                EXPECT_NE(err.find(t.problem), std::string::npos) << err;
            } else {
                EXPECT_EQ(bad, 0);
                EXPECT_EQ(err, "");
            }
        }
    }
}

TEST(LabelFile, BadLinesAreNumberedAndTheRestIsKept)
{
    const std::string text = "al 00B000 .main\n"
                             "al zz .broken\n"
                             "\n"
                             "al 00B010 .loop\n"
                             "al 00B020";   // last line without its newline, as ld65 ends files
    LabelTable table;
    testing::internal::CaptureStderr();
    EXPECT_EQ(labelsParse(text, "game.lbl", table), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "game.lbl:2: the address is not a hexadecimal number, line skipped\n"
                   "game.lbl:5: no name, line skipped\n");
    ASSERT_EQ(table.byAddress.size(), 2u);
    EXPECT_EQ(table.byAddress[1].name, "loop");
}

class LabelLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As ld65 writes them for a program assembled with -g: an exported
        // name twice, a .proc with its first inner label, the same local
        // name in two scopes, a cheap local sharing an address.
        const std::string text = "al 00B000 .main\n"
                                 "al 00B009 .inner\n"
                                 "al 00B009 .proc1\n"
                                 "al 00B007 .@skip\n"
                                 "al 00B007 .zlast\n"
                                 "al 00B020 .loop\n"
                                 "al 00B003 .loop\n"
                                 "al 00B000 .main\n"
                                 "al 000080 .Counter\n"
                                 "al 000081 .counter\n";
        const std::string dir = makeTempDir("labels");
        path = dir + "/game.lbl";
        writeFileBytes(path, text);
        size_t count = 0;
        ASSERT_TRUE(labelsLoad(path, count));
        EXPECT_EQ(count, 9u);
    }
    void TearDown() override
    {
        labelsClear();
        std::remove(path.c_str());
        std::remove(path.substr(0, path.rfind('/')).c_str());
    }
    std::string path;
};

TEST_F(LabelLookup, AddressToNameIsOneNameChosenTheSameWayEveryTime)
{
    EXPECT_STREQ(labelAt(0xB000), "main");
    EXPECT_STREQ(labelAt(0xB009), "inner");    // byte order of the names
    EXPECT_STREQ(labelAt(0xB007), "zlast");    // cheap locals only when alone
    EXPECT_STREQ(labelAt(0xB003), "loop");
    EXPECT_EQ(labelAt(0xB001), nullptr);
    EXPECT_EQ(labelAt(0xFFFF), nullptr);
}

TEST_F(LabelLookup, NameToAddress)
{
    struct Case {
        const char* name;
        bool found;
        uint16_t address;
    };
    const Case cases[] = {
        {"main", true, 0xB000},
        {".main", true, 0xB000},      // as the file spells it
        {"proc1", true, 0xB009},
        {"@skip", true, 0xB007},
        {"loop", true, 0xB003},       // two scopes: the lowest address
        {"counter", true, 0x0081},    // exact case first
        {"Counter", true, 0x0080},
        {"COUNTER", true, 0x0080},    // then any case: first name in byte order
        {"MAIN", true, 0xB000},
        {"mai", false, 0},
        {"", false, 0},
        {".", false, 0},
    };
    for (const Case& c : cases) {
        uint16_t address = 0x1234;
        EXPECT_EQ(labelFind(c.name, address), c.found) << c.name;
        EXPECT_EQ(address, c.found ? c.address : 0x1234) << c.name;
    }
}

TEST_F(LabelLookup, AFileThatCannotBeReadLeavesTheTableAsItWas)
{
    size_t count = 99;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(labelsLoad(path + ".missing", count));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Cannot open label file " + path + ".missing: No such file or directory\n");
    EXPECT_EQ(count, 99u);
    EXPECT_STREQ(labelAt(0xB000), "main");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(labelsLoad(path.substr(0, path.rfind('/')), count));   // a directory
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot read label file"), std::string::npos);
    EXPECT_STREQ(labelAt(0xB000), "main");
}

// A C program's label file as cl65 -g -Ln writes it: C names with cc65's
// underscore, and the linker's names for its areas at the same addresses
// as the program's own.
TEST(LabelLookupC, CNamesByTheirSourceNameAndTheProgramsNamesShownFirst)
{
    const std::string text = "al 00B000 .__ROM_START__\n"
                             "al 00B000 .__VECTORS_LOAD__\n"
                             "al 00B000 .start\n"
                             "al 000020 .__ZP_START__\n"
                             "al 000020 .sp\n"
                             "al 000204 .__DATA_RUN__\n"
                             "al 000204 ._verdict\n"
                             "al 000247 .__BSS_RUN__\n"
                             "al 000247 .@clear\n"
                             "al 000001 .__STARTUP__\n"
                             "al 00B11B ._main\n"
                             "al 00B2FE .callmain\n"
                             "al 00B300 .Main\n"
                             "al 00B400 ._Score\n"
                             "al 00B500 .__\n"
                             "al 00B500 .___\n";
    ASSERT_EQ(labelsParse(text, "c.lbl", labelTable), 0);

    struct Shown {
        uint16_t address;
        const char* name;
    };
    const Shown shown[] = {
        {0xB000, "start"},          // the program's name over __ROM_START__ and __VECTORS_LOAD__
        {0x0020, "sp"},             // over __ZP_START__
        {0x0204, "_verdict"},       // over __DATA_RUN__
        {0x0247, "@clear"},         // a cheap local still beats the linker's name
        {0x0001, "__STARTUP__"},    // alone, the linker's name is shown
        {0xB500, "__"},             // too short to be the linker's: byte order
    };
    for (const Shown& s : shown) EXPECT_STREQ(labelAt(s.address), s.name) << s.name;

    struct Found {
        const char* name;
        bool found;
        uint16_t address;
    };
    const Found found[] = {
        {"main", true, 0xB11B},       // _main, as the C source names it
        {"_main", true, 0xB11B},
        {".main", true, 0xB11B},
        {"verdict", true, 0x0204},
        {"Main", true, 0xB300},       // an exact name wins over _main
        {"MAIN", true, 0xB300},       // any case: the name without underscore first
        {"score", true, 0xB400},      // any case with the underscore last
        {"callmain", true, 0xB2FE},
        {"STARTUP", false, 0},        // the underscore is cc65's one, not the linker's two
        {"clear", false, 0},
    };
    for (const Found& f : found) {
        uint16_t address = 0x1234;
        EXPECT_EQ(labelFind(f.name, address), f.found) << f.name;
        EXPECT_EQ(address, f.found ? f.address : 0x1234) << f.name;
    }
    labelsClear();
}

}  // namespace
