// tokentape on arbitrary listings.
//
// The input is the listing. A listing that fits the program area must give
// one program block: the leader, the marker, load address 0x5001, the
// length n and end address 0x5000 + n, n data bytes, the checksum over
// header and data, and the zero trailer, n + 1033 bytes in all. The data
// must be a chain of entries whose links each point just past their own
// entry's closing 0x00 (and no 0x00 before it), one entry per non-empty line
// of the listing, ending in the end mark 0x00 0x00 as the last two data
// bytes. A listing holding a 0x00 byte is no text and must be refused, as
// must a listing too large for the area, each with its status; a refused
// listing leaves the image that was there before as it was, and no
// temporary file.
#define main toolMain
#include "tools/tokentape/tokentape.cpp"
#undef main

#include <algorithm>

#include "fuzz_support.h"
#include "tool_main.h"

namespace {

std::string inputPath, imagePath;
// The image that was there before each run.
const std::vector<uint8_t> kOldImage = {'o', 'l', 'd'};

uint16_t word(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

size_t nonEmptyLines(const uint8_t* data, size_t size)
{
    size_t count = 0, pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && data[end] != '\n') ++end;
        size_t length = end - pos;
        if (end < size && length > 0 && data[end - 1] == '\r') --length;
        if (length > 0) ++count;
        pos = end + 1;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    inputPath = fuzzScratchPath("listing.bas");
    imagePath = fuzzScratchPath("listing.cas");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzWriteFile(inputPath, data, size);
    fuzzWriteFile(imagePath, kOldImage);
    const int status = runTool("tokentape", inputPath, imagePath);
    const std::vector<uint8_t> image = fuzzReadFile(imagePath);
    FUZZ_CHECK(fuzzStrayFiles({"listing.bas", "listing.cas"}) == 0, "a temporary file was left after status %d",
               status);
    const bool text = std::find(data, data + size, 0) == data + size;
    FUZZ_CHECK((status == ExitNotText) == !text, "status %d for a listing %s a 0x00 byte", status,
               text ? "without" : "with");
    if (status == ExitNotText || status == ExitProgramTooLarge) {
        FUZZ_CHECK(image == kOldImage, "status %d changed the image that was there", status);
        if (status == ExitProgramTooLarge)
            FUZZ_CHECK(size > kProgramAreaBytes / 4, "a listing of %zu bytes was too large", size);
        return 0;
    }
    FUZZ_CHECK(status == ExitOk, "exit status %d", status);
    FUZZ_CHECK(image.size() >= kBlockOverheadBytes + 2, "image of %zu bytes", image.size());
    const size_t n = image.size() - kBlockOverheadBytes;
    for (size_t i = 0; i < kBlockLeaderBytes; ++i) FUZZ_CHECK(image[i] == 0, "leader byte %zu is not 0", i);
    FUZZ_CHECK(std::equal(kBlockMarker, kBlockMarker + 4, image.begin() + kBlockMarkerOffset), "no block marker");
    FUZZ_CHECK(word(image, kBlockLoadOffset) == kProgramLoadAddress, "load address %04X", word(image, kBlockLoadOffset));
    FUZZ_CHECK(word(image, kBlockLengthOffset) == n, "length %u for %zu data bytes", word(image, kBlockLengthOffset), n);
    FUZZ_CHECK(word(image, kBlockEndOffset) == kAreaBase + n, "end address %04X", word(image, kBlockEndOffset));
    uint8_t sum = 0;
    for (size_t i = kBlockLoadOffset; i < kBlockDataOffset + n; ++i) sum = uint8_t(sum + image[i]);
    FUZZ_CHECK(image[kBlockDataOffset + n] == sum, "checksum %02X, sum %02X", image[kBlockDataOffset + n], sum);
    for (size_t i = kBlockDataOffset + n + 1; i < image.size(); ++i) FUZZ_CHECK(image[i] == 0, "trailer byte %zu", i);

    // Walk the entries: data byte i sits at address 0x5001 + i.
    const uint8_t* program = image.data() + kBlockDataOffset;
    size_t at = 0, entries = 0;
    for (;;) {
        FUZZ_CHECK(at + 2 <= n, "entry %zu runs past the data", entries);
        const uint16_t link = uint16_t(program[at] | program[at + 1] << 8);
        if (link == 0) break;
        const size_t next = size_t(link) - kProgramLoadAddress;
        FUZZ_CHECK(link > kProgramLoadAddress + at + 4 && next <= n - 2,
                   "entry %zu links to %04X", entries, link);
        FUZZ_CHECK(program[next - 1] == kEndOfLine, "entry %zu does not end in 0x00", entries);
        for (size_t i = at + 4; i + 1 < next; ++i)
            FUZZ_CHECK(program[i] != kEndOfLine, "entry %zu holds 0x00 inside its text", entries);
        at = next;
        ++entries;
    }
    FUZZ_CHECK(at == n - 2, "the end mark is at data byte %zu of %zu", at, n);
    FUZZ_CHECK(entries == nonEmptyLines(data, size), "%zu entries for %zu lines", entries, nonEmptyLines(data, size));
    return 0;
}
