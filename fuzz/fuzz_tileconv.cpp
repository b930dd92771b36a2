// tileconv on arbitrary files.
//
// The input is the file to convert. A binary file is dumped, every line of
// the dump reads "%04X [        ]" with the line's offset, and the dump
// converted back gives the same bytes again. A file that reads as a dump
// converts to one byte per line, up to the first empty line, with a bit set
// for each "X" in the eight mark positions. An empty file is refused with
// status 1.
#define main toolMain
#include "tools/tileconv/tileconv.cpp"
#undef main

#include "fuzz_support.h"
#include "tool_main.h"

namespace {

std::string inputPath, firstPath, secondPath;

void checkDumpLayout(const std::vector<uint8_t>& dump, size_t bytes)
{
    constexpr size_t kLineBytes = 16;   // "%04X [" + 8 marks + "]\n"
    FUZZ_CHECK(dump.size() == bytes * kLineBytes, "dump of %zu bytes for %zu input bytes", dump.size(), bytes);
    for (size_t i = 0; i < bytes; ++i) {
        char head[8];
        std::snprintf(head, sizeof head, "%04X [", unsigned(i & 0xFFFF));
        const uint8_t* line = dump.data() + i * kLineBytes;
        FUZZ_CHECK(std::memcmp(line, head, 6) == 0 && line[14] == ']' && line[15] == '\n', "dump line %zu malformed", i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    inputPath = fuzzScratchPath("input");
    firstPath = fuzzScratchPath("first");
    secondPath = fuzzScratchPath("second");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzWriteFile(inputPath, data, size);
    const std::vector<uint8_t> input(data, data + size);
    const int status = runTool("tileconv", inputPath, firstPath);
    if (size == 0) {
        FUZZ_CHECK(status == kExitFailure, "an empty file gave status %d", status);
        return 0;
    }
    FUZZ_CHECK(status == 0, "exit status %d", status);
    const std::vector<uint8_t> first = fuzzReadFile(firstPath);

    if (!looksLikeDump(input)) {
        checkDumpLayout(first, size);
        FUZZ_CHECK(runTool("tileconv", firstPath, secondPath) == 0, "the tool's own dump was refused");
        FUZZ_CHECK(fuzzReadFile(secondPath) == input, "binary -> dump -> binary changed the bytes");
        return 0;
    }
    // The input was a dump: one byte per line up to the first empty line,
    // bit 7 - k set by an "X" at position 6 + k, a CR before the LF ignored.
    std::vector<uint8_t> expected;
    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && data[end] != '\n') ++end;
        size_t length = end - pos;
        if (length > 0 && data[pos + length - 1] == '\r') --length;
        if (length == 0) break;
        uint8_t value = 0;
        for (size_t k = 0; k < 8; ++k)
            if (6 + k < length && data[pos + 6 + k] == 'X') value |= uint8_t(0x80 >> k);
        expected.push_back(value);
        pos = end + 1;
    }
    FUZZ_CHECK(first == expected, "the dump converted to %zu bytes, expected %zu", first.size(), expected.size());
    return 0;
}
