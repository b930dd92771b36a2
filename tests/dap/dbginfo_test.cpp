// The linker's debug information: a real file from cc65 read back against
// the linker's own label file and the program's source, and a table of
// damaged files, each refused with its line and reason.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/labels.h"
#include "debug/dbginfo.h"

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

uint16_t labelAddress(const char* name)
{
    uint16_t address = 0;
    EXPECT_TRUE(labelFind(name, address)) << name;
    return address;
}

class CounterProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        size_t count = 0;
        ASSERT_TRUE(labelsLoad(kProgramDir + "/counter.lbl", count));
        std::string error;
        ASSERT_TRUE(dbginfoLoad(kProgramDir + "/counter.dbg", "", error)) << error;
        source = dbgFindSource(kSource);
        ASSERT_GE(source, 0);
    }
    void TearDown() override
    {
        dbginfoClear();
        labelsClear();
    }
    int source = -1;
};

TEST_F(CounterProgram, EachFunctionsFirstByteIsItsOpeningLineInC)
{
    struct Case {
        const char* label;
        const char* name;
        const char* firstLine;   // source text near the line its first byte belongs to
        uint32_t below;          // how far below that text
    };
    // A function with parameters begins on its brace, which pushes the last
    // one; one without begins on its first statement.
    const Case cases[] = {
        {"_add", "add", "static unsigned char add(", 1},
        {"_store", "store", "static void store(", 1},
        {"_tick", "tick", "counter = add(counter, 1);", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t entry = labelAddress(c.label);
        const DbgFunction* fn = dbgFunctionAt(entry);
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn->name, c.name);
        EXPECT_TRUE(fn->c);
        EXPECT_EQ(fn->entry, entry);
        const DbgLine* line = dbgLineAt(entry);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->kind, kDbgLineC);
        EXPECT_EQ(line->line, sourceLine(c.firstLine) + c.below);
        EXPECT_EQ(symbolAt(entry), c.name);
        uint16_t found = 0;
        EXPECT_TRUE(symbolFind(c.name, found));
        EXPECT_EQ(found, entry);
    }
}

TEST_F(CounterProgram, SourceLinesGiveTheirCodeAndMoveDownToCode)
{
    struct Case {
        const char* text;       // the line asked for
        const char* landsOn;    // the line that has the code
    };
    const Case cases[] = {
        {"counter = add(counter, 1);", "counter = add(counter, 1);"},
        {"total = total + counter;", "total = total + counter;"},
        {"void main(void)", "tick();"},   // declaration, brace and for(;;) made no code
        {"unsigned char sum;", "sum = a + b;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint16_t> addresses;
        uint32_t actual = 0;
        ASSERT_TRUE(dbgLineAddresses(static_cast<uint32_t>(source), sourceLine(c.text), addresses, actual));
        EXPECT_EQ(actual, sourceLine(c.landsOn));
        ASSERT_FALSE(addresses.empty());
        for (uint16_t address : addresses) {
            const DbgLine* line = dbgLineAt(address);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->line, actual);
        }
    }
    std::vector<uint16_t> addresses;
    uint32_t actual = 0;
    EXPECT_FALSE(dbgLineAddresses(static_cast<uint32_t>(source), sourceLine("for (;;)") + kDbgLineSearch + 50,
                                  addresses, actual));
}

TEST_F(CounterProgram, GlobalsHaveTheLinkersAddressesAndTheirDataSize)
{
    struct Case {
        const char* name;
        const char* label;
        uint16_t size;
    };
    // counter is a byte in BSS: no data span sized it beyond its one byte.
    // total has an initial value, so its data span gives its two bytes.
    const Case cases[] = {{"counter", "_counter", 1}, {"total", "_total", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DbgGlobal* global = dbgGlobalFind(c.name);
        ASSERT_NE(global, nullptr);
        EXPECT_EQ(global->address, labelAddress(c.label));
        EXPECT_EQ(global->size, c.size);
        EXPECT_EQ(dbgGlobalFind(c.label), global);
    }
    EXPECT_EQ(dbgGlobalFind("add"), nullptr);   // a function, not data
    EXPECT_EQ(dbgGlobalFind("sp"), nullptr);    // the runtime's, not this program's
}

TEST_F(CounterProgram, ParametersAndLocalsSitAroundTheFrameBase)
{
    const DbgFunction* add = dbgFunctionFind("add");
    ASSERT_NE(add, nullptr);
    // a is pushed first, b last, sum allocated below them.
    ASSERT_EQ(add->locals.size(), 3u);
    EXPECT_EQ(add->locals[0].name, "a");
    EXPECT_EQ(add->locals[0].offset, 1);
    EXPECT_EQ(add->locals[1].name, "b");
    EXPECT_EQ(add->locals[1].offset, 0);
    EXPECT_EQ(add->locals[2].name, "sum");
    EXPECT_EQ(add->locals[2].offset, -1);
    const DbgFunction* tick = dbgFunctionFind("tick");
    ASSERT_NE(tick, nullptr);
    EXPECT_TRUE(tick->locals.empty());
}

TEST_F(CounterProgram, RuntimeCodeHasNoLineButTheLabelFilesName)
{
    // The runtime library's modules carry no line spans.
    const uint16_t pusha = labelAddress("pusha");
    EXPECT_EQ(dbgLineAt(pusha), nullptr);
    EXPECT_EQ(dbgFunctionAt(pusha), nullptr);
    EXPECT_EQ(symbolNear(pusha), "pusha");
    uint16_t sp = 0;
    EXPECT_TRUE(symbolFind("sp", sp));
    EXPECT_EQ(sp, labelAddress("sp"));
    // Inside a function: its name and the distance.
    EXPECT_EQ(symbolNear(static_cast<uint16_t>(labelAddress("_tick") + 3)), "tick+3");
}

TEST_F(CounterProgram, AFailedLoadKeepsTheLiveInformation)
{
    const std::string bad = ::testing::TempDir() + "/bad.dbg";
    std::ofstream(bad) << "version\tmajor=2,minor=0\nfile\tid=0,name=\"x.c\"\nfile\tid=0,name=\"y.c\"\n";
    std::string error;
    EXPECT_FALSE(dbginfoLoad(bad, "", error));
    EXPECT_NE(error.find("bad.dbg:3: id 0 given twice"), std::string::npos) << error;
    EXPECT_NE(dbgFunctionFind("tick"), nullptr);
    EXPECT_FALSE(dbginfoLoad(::testing::TempDir() + "/missing.dbg", "", error));
    EXPECT_NE(dbgFunctionFind("tick"), nullptr);
}

// A small file that holds one of each record the reader uses.
const char kGood[] =
    "version\tmajor=2,minor=0\n"
    "info\tcsym=2,file=9,line=1,scope=2,seg=2,span=3,sym=2\n"
    "csym\tid=0,name=\"f\",scope=1,type=0,sc=ext,sym=0\n"
    "csym\tid=1,name=\"x\",scope=1,type=0,sc=auto,offs=-2\n"
    "file\tid=0,name=\"m.c\",size=10,mtime=0x0,mod=0\n"
    "line\tid=0,file=0,line=3,type=1,span=1\n"
    "seg\tid=0,name=\"CODE\",start=0x00B000,size=0x0010,addrsize=absolute,type=ro\n"
    "seg\tid=1,name=\"BSS\",start=0x000300,size=0x0002,addrsize=absolute,type=rw\n"
    "span\tid=0,seg=0,start=0,size=16\n"
    "span\tid=1,seg=0,start=4,size=3\n"
    "span\tid=2,seg=1,start=0,size=2\n"
    "scope\tid=0,name=\"\",mod=0,size=16,span=0+2\n"
    "scope\tid=1,name=\"_f\",mod=0,type=scope,size=16,parent=0,sym=0,span=0\n"
    "sym\tid=0,name=\"_f\",addrsize=absolute,scope=0,def=0,val=0xB000,seg=0,type=lab\n"
    "sym\tid=1,name=\"_g\",addrsize=absolute,scope=0,def=0,val=0x300,seg=1,type=lab\n";

TEST(DebugInfoText, TheSmallFileReadsWhole)
{
    DebugInfo info;
    std::string error;
    ASSERT_TRUE(dbginfoParse(kGood, info, error)) << error;
    ASSERT_EQ(info.functions.size(), 1u);
    EXPECT_EQ(info.functions[0].name, "f");
    ASSERT_EQ(info.functions[0].locals.size(), 1u);
    EXPECT_EQ(info.functions[0].locals[0].offset, -2);
    ASSERT_EQ(info.globals.size(), 1u);
    EXPECT_EQ(info.globals[0].name, "g");
    EXPECT_EQ(info.globals[0].size, 2);
    EXPECT_EQ(info.cLineAt[0xB003], -1);
    EXPECT_EQ(info.cLineAt[0xB004], 0);
    EXPECT_EQ(info.cLineAt[0xB006], 0);
    EXPECT_EQ(info.cLineAt[0xB007], -1);
    EXPECT_EQ(info.functionAt[0xB00F], 0);
    EXPECT_EQ(info.functionAt[0xB010], -1);
}

// `kGood` with line `line` (1-based) replaced by `with` (appended when
// `line` is past the end; removed when `with` is null).
std::string damaged(int line, const char* with)
{
    std::istringstream in(kGood);
    std::string out, text;
    int n = 0;
    while (std::getline(in, text)) {
        ++n;
        if (n == line) {
            if (with) out += std::string(with) + "\n";
        } else {
            out += text + "\n";
        }
    }
    if (line > n && with) out += std::string(with) + "\n";
    return out;
}

TEST(DebugInfoText, DamagedFilesAreRefusedWithTheLineAndReason)
{
    struct Case {
        int line;
        const char* with;
        const char* error;   // the start of the message
    };
    const Case cases[] = {
        {1, "version\tmajor=3,minor=0", "1: version 3 of the format"},
        {1, "file\tid=0,name=\"m.c\"", "1: not a debug-information file"},
        {1, "", "2: not a debug-information file"},
        {5, "file id=0,name=\"m.c\"", "5: no tab"},
        {5, "file\tid=0,name=\"m.c", "5: a string without its closing quote"},
        {5, "file\tid=0,name=\"m.c\"x", "5: text after a quoted string"},
        {5, "file\tid=0,name", "5: a field without '='"},
        {5, "file\tid=0,name=m.c", "5: no quoted name="},
        {5, "file\tid=zero,name=\"m.c\"", "5: id= is not a number"},
        {5, "file\tid=0,name=\"m.c\",", "5: a comma at the end"},
        {6, "line\tid=0,file=0,line=3,type=1,span=1+", "6: span= is not a list of ids"},
        {6, "line\tid=0,file=4,line=3,type=1,span=1", "6: file 4 does not exist"},
        {6, "line\tid=0,file=0,line=3,type=1,span=7", "6: span 7 does not exist"},
        {6, "line\tid=0,file=0,line=0x100000000,type=1", "6: line= is not a number"},
        {7, "seg\tid=0,name=\"CODE\",start=0xFFF8,size=0x10,type=ro", "7: the segment reaches beyond 64 KiB"},
        {10, "span\tid=1,seg=0,start=14,size=3", "10: the span reaches beyond its segment"},
        {10, "span\tid=1,seg=5,start=4,size=3", "10: segment 5 does not exist"},
        {11, "span\tid=0,seg=1,start=0,size=2", "11: id 0 given twice (first on line 9)"},
        {11, "span\tid=9000,seg=1,start=0,size=2", "11: id 9000 is beyond the number of records"},
        {11, "span\tid=3,seg=1,start=0,size=2", "no span record with id 2"},
        {13, "scope\tid=1,name=\"_f\",type=scope,sym=8,span=0", "13: symbol 8 does not exist"},
        {14, "sym\tid=0,name=\"_f\",scope=7,val=0xB000,seg=0,type=lab", "14: scope 7 does not exist"},
        {14, "sym\tid=0,name=\"_f\",scope=0,val=0x1B000,seg=0,type=lab", "14: the label's address is beyond 64 KiB"},
        {4, "csym\tid=1,name=\"x\",scope=1,sc=auto,offs=minus", "4: offs= is not a number"},
        {4, "csym\tid=1,name=\"x\",scope=1,sc=auto,sym=3", "4: symbol 3 does not exist"},
    };
    for (const Case& c : cases) {
        const std::string text = damaged(c.line, c.with);
        SCOPED_TRACE(text);
        DebugInfo info;
        std::string error;
        EXPECT_FALSE(dbginfoParse(text, info, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    DebugInfo info;
    std::string error;
    EXPECT_FALSE(dbginfoParse("", info, error));
    EXPECT_EQ(error, "an empty file");
}

TEST(DebugInfoText, WhatLaterLinkersAddIsPassedOver)
{
    struct Case {
        int line;
        const char* with;
    };
    const Case cases[] = {
        {99, "newrecord\tid=0,whatever=\"x\""},        // a record kind this reader does not know
        {5, "file\tid=0,name=\"m.c\",size=10,mtime=0x0,mod=0,hash=\"ab\""},   // an unknown key
        {2, "info\tcsym=1,file=540,line=1"},            // counts above the records: only a hint
        {7, "seg\tid=0,name=\"CODE\",start=0x00B000,size=0x0010,addrsize=absolute,type=ro,bank=0x1"},
        {99, ""},                                      // a blank line
    };
    for (const Case& c : cases) {
        const std::string text = damaged(c.line, c.with);
        SCOPED_TRACE(text);
        DebugInfo info;
        std::string error;
        EXPECT_TRUE(dbginfoParse(text, info, error)) << error;
        EXPECT_EQ(info.functions.size(), 1u);
    }
}

} // namespace
