// tapesound: renders a cassette image as a WAV recording of the tape
// signal, to be played into a real machine's cassette input. Every bit cell
// of the image, from offset 0 to the end, becomes one cycle of a sampled
// waveform: a long cycle (19 samples) for a 1 cell, a short one (10 samples)
// for a 0 cell, at 22050 samples per second. Stretches of silence are put
// at fixed cell counts: after the 8192 cells of a line-packet leader, after
// every further 748 cells (about one line packet), and once more, longer,
// 784 cells before the end of the image. The layout is not interpreted:
// any file converts.
//
// Usage: tapesound infile.cas utfile.wav
// Exit status: 0 on success, 1 to 3 on failure (see the Exit* constants).
// The WAV file is written under a temporary name and renamed at the end, so
// after a failure no WAV file is left and one that was there before is
// unchanged.

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/cassette/cassette.h"
#include "common/outfile/replacefile.h"

// WAV stream: PCM, one channel, signed 16-bit little-endian samples.
constexpr uint32_t kSampleRate = 22050;       // samples per second
constexpr uint16_t kChannels = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
constexpr uint16_t kFormatPcm = 1;            // WAVE_FORMAT_PCM
constexpr uint32_t kFmtChunkBytes = 16;       // size of the "fmt " chunk body
constexpr size_t kHeaderBytes = 44;           // RIFF + fmt + data headers
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull; // RIFF sizes are 32-bit

// Waveforms.
constexpr int kLongCycleSamples = 19;         // one cycle for a 1 cell (~1160.5 Hz)
constexpr float kTwoPi = 6.28318f;            // as the reference recordings were made
constexpr float kAmplitude = 0.9f;            // fraction of full scale
constexpr int kShortCycleSamples = 10;        // one cycle for a 0 cell (2205 Hz)
static const int16_t kShortCycle[kShortCycleSamples] = {
    0, 14444, 23372, 23372, 14444, 0, -14445, -23373, -23373, -14445};

// Silences, in bytes of sample data.
constexpr uint64_t kLeaderCells = 8192;       // a line-packet leader (1024 bytes)
constexpr uint64_t kBlockCells = 748;         // cells between regular gaps after the leader
constexpr size_t kGapBytes = 512;             // 256 samples, about 11.6 ms
constexpr int64_t kFinalGapBeforeEnd = 784;   // cells (98 bytes) before the end of the image
constexpr size_t kFinalGapBytes = 4096;       // 2048 samples, about 92.9 ms

constexpr int ExitOk = 0;
constexpr int ExitUsage = 1;
constexpr int ExitCannotFindInput = 1;
constexpr int ExitCannotOpenInput = 2;
constexpr int ExitCannotWriteOutput = 3;

struct WavWriter {
    std::FILE* file = nullptr;
    uint64_t size = 0;      // bytes written, header included
    bool failed = false;
};

static void wavWrite(WavWriter& wav, const void* data, size_t bytes) {
    if (std::fwrite(data, 1, bytes, wav.file) != bytes) wav.failed = true;
    wav.size += bytes;
}

static void wavWriteSamples(WavWriter& wav, const int16_t* samples, int count) {
    uint8_t bytes[2 * kLongCycleSamples];
    for (int i = 0; i < count; ++i) {
        bytes[2 * i] = uint8_t(uint16_t(samples[i]) & 0xFF);
        bytes[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
    wavWrite(wav, bytes, size_t(2 * count));
}

static void wavWriteGap(WavWriter& wav, size_t bytes) {
    static const uint8_t zeros[kFinalGapBytes] = {};
    wavWrite(wav, zeros, bytes);
}

static void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
static void put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
static void putTag(uint8_t* p, const char* tag) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(tag[i]); }

// The 44-byte header for a file whose sample data ends at byte `end`.
static void buildHeader(uint8_t header[kHeaderBytes], uint32_t end) {
    putTag(header + 0, "RIFF");
    put32(header + 4, end - 8);
    putTag(header + 8, "WAVE");
    putTag(header + 12, "fmt ");
    put32(header + 16, kFmtChunkBytes);
    put16(header + 20, kFormatPcm);
    put16(header + 22, kChannels);
    put32(header + 24, kSampleRate);
    put32(header + 28, kSampleRate * kBytesPerFrame);
    put16(header + 32, kBytesPerFrame);
    put16(header + 34, kBitsPerSample);
    putTag(header + 36, "data");
    put32(header + 40, end - uint32_t(kHeaderBytes));
}

// One sine cycle, scaled to 90 % of full scale. The sine is taken in double
// precision and reduced to single, then scaled and truncated towards zero.
static void buildLongCycle(int16_t cycle[kLongCycleSamples]) {
    for (int k = 0; k < kLongCycleSamples; ++k) {
        float s = float(std::sin(double(float(k) * kTwoPi / float(kLongCycleSamples))));
        cycle[k] = int16_t(((double(s) + 1) * 0.5 * 65535 - 32768) * double(kAmplitude));
    }
}

int main(int argc, char** argv) {
    std::printf("TAPESOUND Conversion Utility\n\n");
    std::printf("** NOTE: THIS SOFTWARE IS EXPERIMENTAL   **\n");
    std::printf("** IT MAY NOT PRODUCE A USABLE WAVE FILE **\n\n");
    if (argc != 3) {
        std::printf("Usage: tapesound infile.cas utfile.wav\n\n");
        return ExitUsage;
    }
    const char* inputName = argv[1];
    const char* outputName = argv[2];

    struct stat info;
    if (stat(inputName, &info) != 0) {
        std::printf("Cannot find %s!\n", inputName);
        return ExitCannotFindInput;
    }
    const int64_t finalGapCell = 8 * int64_t(info.st_size) - kFinalGapBeforeEnd;
    std::FILE* input = std::fopen(inputName, "rb");
    if (!input || S_ISDIR(info.st_mode)) {
        if (input) std::fclose(input);
        std::printf("Cannot open %s for reading\n", inputName);
        return ExitCannotOpenInput;
    }
    ReplacingFile output;
    WavWriter wav;
    if (replacingOpen(output, outputName)) wav.file = output.file;
    if (!wav.file) {
        std::printf("Cannot create %s for writing\n", outputName);
        std::fclose(input);
        return ExitCannotWriteOutput;
    }
    uint8_t header[kHeaderBytes] = {};
    wavWrite(wav, header, kHeaderBytes);
    int16_t longCycle[kLongCycleSamples];
    buildLongCycle(longCycle);

    int64_t cellCount = 0;
    uint64_t blockCount = 0;
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, input)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            for (int k = 0; k < kCellsPerByte; ++k) {
                if (cassetteCellOf(chunk[i], k))
                    wavWriteSamples(wav, longCycle, kLongCycleSamples);
                else
                    wavWriteSamples(wav, kShortCycle, kShortCycleSamples);
                ++cellCount;
                if (cellCount == int64_t(kLeaderCells)) {
                    wavWriteGap(wav, kGapBytes);
                    blockCount = 0;
                } else if (cellCount > int64_t(kLeaderCells) && ++blockCount == kBlockCells) {
                    wavWriteGap(wav, kGapBytes);
                    blockCount = 0;
                }
                if (cellCount == finalGapCell) wavWriteGap(wav, kFinalGapBytes);
            }
        }
    }
    bool readFailed = std::ferror(input) != 0;
    std::fclose(input);

    // A RIFF file cannot describe more than 4 GiB; a header that wrapped
    // around would make players read a truncated or garbled recording.
    bool tooLarge = wav.size - 8 > kMaxRiffBytes;
    if (!tooLarge) {
        buildHeader(header, uint32_t(wav.size));
        if (std::fseek(wav.file, 0, SEEK_SET) != 0
            || std::fwrite(header, 1, kHeaderBytes, wav.file) != kHeaderBytes)
            wav.failed = true;
    }
    if (readFailed || tooLarge || wav.failed) replacingDiscard(output);
    if (readFailed) {
        std::printf("Cannot open %s for reading\n", inputName);
        return ExitCannotOpenInput;
    }
    if (tooLarge) {
        std::printf("%s is too large for a WAV file\n", inputName);
        return ExitCannotWriteOutput;
    }
    if (wav.failed || !replacingCommit(output)) {
        std::printf("Cannot write to %s\n", outputName);
        return ExitCannotWriteOutput;
    }
    return ExitOk;
}
