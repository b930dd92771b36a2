// tapesound on arbitrary images.
//
// The input is the cassette image. Any file converts (status 0), and the WAV
// file must be exactly what the image asks for: the 44-byte header whose
// two sizes match the file, 38 bytes of samples per 1 cell and 20 per 0
// cell, a 512-byte gap after the 8192nd cell and after every further 748
// cells, and a 4096-byte gap after the cell 784 cells before the end.
#define main toolMain
#include "tools/tapesound/tapesound.cpp"
#undef main

#include <cstring>

#include "fuzz_support.h"
#include "tool_main.h"

namespace {

std::string inputPath, wavPath;

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    inputPath = fuzzScratchPath("tape.cas");
    wavPath = fuzzScratchPath("tape.wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzWriteFile(inputPath, data, size);
    const int status = runTool("tapesound", inputPath, wavPath);
    FUZZ_CHECK(status == ExitOk, "exit status %d", status);

    uint64_t expected = kHeaderBytes;
    const uint64_t cells = uint64_t(size) * kCellsPerByte;
    const int64_t finalGapCell = int64_t(cells) - kFinalGapBeforeEnd;
    for (size_t i = 0; i < size; ++i)
        for (int k = 0; k < kCellsPerByte; ++k)
            expected += cassetteCellOf(data[i], k) ? 2 * kLongCycleSamples : 2 * kShortCycleSamples;
    if (cells >= kLeaderCells) expected += kGapBytes * (1 + (cells - kLeaderCells) / kBlockCells);
    if (finalGapCell > 0) expected += kFinalGapBytes;

    const std::vector<uint8_t> wav = fuzzReadFile(wavPath);
    FUZZ_CHECK(wav.size() == expected, "WAV of %zu bytes, expected %llu", wav.size(), (unsigned long long)expected);
    FUZZ_CHECK(std::memcmp(wav.data(), "RIFF", 4) == 0 && std::memcmp(wav.data() + 8, "WAVEfmt ", 8) == 0 &&
                   std::memcmp(wav.data() + 36, "data", 4) == 0,
               "header tags");
    FUZZ_CHECK(le32(wav, 4) == wav.size() - 8, "RIFF size %u for a file of %zu", le32(wav, 4), wav.size());
    FUZZ_CHECK(le32(wav, 40) == wav.size() - kHeaderBytes, "data size %u for a file of %zu", le32(wav, 40), wav.size());
    FUZZ_CHECK(le32(wav, 24) == kSampleRate, "sample rate %u", le32(wav, 24));

    // The first cell's samples follow the header (no gap can come first).
    if (size > 0) {
        const int16_t first = int16_t(wav[kHeaderBytes + 2] | wav[kHeaderBytes + 3] << 8);
        FUZZ_CHECK(first == (cassetteCellOf(data[0], 0) ? 9575 : 14444), "second sample of the first cell is %d", first);
    }
    return 0;
}
