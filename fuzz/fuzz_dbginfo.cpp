// Debug-information files (ld65 --dbgfile) of arbitrary bytes, read and then
// looked up.
//
// What must hold whatever the file holds:
//   - the reader returns (no crash, no read outside the text) and a refused
//     file comes with a reason;
//   - every code range of a line or function lies inside the 64 KiB the
//     processor sees and is not empty;
//   - each address's line and function, where there is one, covers it;
//   - every global is found by its C name and by its label.
#include <cstdint>
#include <string>
#include <string_view>

#include "debug/dbginfo.h"
#include "fuzz_support.h"

namespace {

bool covers(const std::vector<DbgRange>& ranges, uint32_t address)
{
    for (const DbgRange& r : ranges)
        if (address >= r.start && address < r.end) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DebugInfo info;
    std::string error;
    if (!dbginfoParse(text, info, error)) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        return 0;
    }
    for (const DbgLine& line : info.lines) {
        FUZZ_CHECK(line.file < info.files.size(), "line of file %u of %zu", line.file, info.files.size());
        for (const DbgRange& r : line.ranges) FUZZ_CHECK(r.start < r.end && r.end <= 0x10000, "bad line range");
    }
    for (const DbgFunction& fn : info.functions) {
        FUZZ_CHECK(!fn.ranges.empty(), "a function without code kept");
        for (const DbgRange& r : fn.ranges) FUZZ_CHECK(r.start < r.end && r.end <= 0x10000, "bad function range");
    }
    FUZZ_CHECK(info.cLineAt.size() == 0x10000 && info.functionAt.size() == 0x10000, "lookup tables not whole");
    for (uint32_t a = 0; a < 0x10000; ++a) {
        if (info.cLineAt[a] >= 0) {
            const DbgLine& line = info.lines[static_cast<size_t>(info.cLineAt[a])];
            FUZZ_CHECK(line.kind == kDbgLineC && covers(line.ranges, a), "C line at %04X does not cover it", a);
        }
        if (info.asmLineAt[a] >= 0)
            FUZZ_CHECK(covers(info.lines[static_cast<size_t>(info.asmLineAt[a])].ranges, a), "line at %04X", a);
        if (info.functionAt[a] >= 0)
            FUZZ_CHECK(covers(info.functions[static_cast<size_t>(info.functionAt[a])].ranges, a), "function at %04X", a);
    }
    debugInfo = std::move(info);
    for (const DbgGlobal& g : debugInfo.globals) {
        FUZZ_CHECK(g.size >= 1, "a global of no bytes");
        const DbgGlobal* byName = dbgGlobalFind(g.name);
        FUZZ_CHECK(byName != nullptr, "global %s not found", g.name.c_str());
        FUZZ_CHECK(dbgGlobalFind(g.label) != nullptr, "label %s not found", g.label.c_str());
    }
    dbginfoClear();
    return 0;
}
