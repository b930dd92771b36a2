// tapesound end to end: cassette images in, WAV files out. The WAV is
// parsed here and its samples read back cycle by cycle against the two
// waveforms, so the cell order, the cycle shapes and every silence are
// checked; sox, a real client, must accept the same file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

// Expected at the front of run.out on success and on failure alike, so a change to the tool's
// wording breaks the exact comparisons below.
const std::string kBanner = "TAPESOUND Conversion Utility\n\n"
                            "** NOTE: THIS SOFTWARE IS EXPERIMENTAL   **\n"
                            "** IT MAY NOT PRODUCE A USABLE WAVE FILE **\n\n";

// A 1 cell: 19 samples, about 1160 Hz at 22050 samples per second. The comparison is exact, with
// no tolerance. Each negative sample lies one below the mirrored positive one (9575 and -9576), so
// a tool that rounds toward zero would not match.
const std::vector<int16_t> kLongCycle = {0,      9575,   18113,  24688,  28587,  29389,  27006,
                                         21696,  14035,  4853,   -4854,  -14036, -21697, -27007,
                                         -29390, -28588, -24689, -18114, -9576};
// A 0 cell: 10 samples, 2205 Hz. The 0 in the middle stands alone between 14444 and -14445, so it
// cannot be taken for a gap. The second sample, 14444 here and 9575 in the long cycle, already
// tells the two apart.
const std::vector<int16_t> kShortCycle = {0, 14444, 23372, 23372, 14444, 0, -14445, -23373, -23373, -14445};

// Little-endian, as RIFF stores its numbers. Each char goes through uint8_t first, because a
// signed char of 0x80 or more would otherwise spread its sign over the higher bytes. The caller
// must make sure that at + 3 is inside the string.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16
           | uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

// Checks the 44-byte header and returns the samples after it.
std::vector<int16_t> wavSamples(const std::string& wav) {
    // Everything below reads fixed offsets up to byte 43, so a shorter file has to stop here.
    // ASSERT_* needs a function returning void, hence ADD_FAILURE and an empty result.
    if (wav.size() < 44) { ADD_FAILURE() << "WAV of " << wav.size() << " bytes"; return {}; }
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out the 8 bytes of the tag and the size field itself: a file of 348
    // bytes holds 340 here and 304 at offset 40.
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1u) << "PCM";
    EXPECT_EQ(le16(wav, 22), 1u) << "channels";
    EXPECT_EQ(le32(wav, 24), 22050u) << "sample rate";
    // 22050 frames of 2 bytes each.
    EXPECT_EQ(le32(wav, 28), 44100u) << "bytes per second";
    EXPECT_EQ(le16(wav, 32), 2u) << "bytes per frame";
    EXPECT_EQ(le16(wav, 34), 16u) << "bits per sample";
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(wav.size() % 2, 0u);
    std::vector<int16_t> samples;
    // The bound at + 1 keeps an odd last byte from being read as half a sample; the check above
    // has reported it by then.
    for (size_t at = 44; at + 1 < wav.size(); at += 2) samples.push_back(int16_t(le16(wav, at)));
    return samples;
}

// What readCycles found. When error is not empty, cells and gaps hold only what came before the
// bad sample.
struct Reading {
    std::string cells;                    // '1' and '0', in order
    std::map<size_t, size_t> gaps;        // cells before the gap -> its length in bytes
    std::string error;
};

// Reads the samples back: every stretch is a long cycle, a short cycle or
// silence. Both cycles start with a 0 sample and never hold two 0 samples
// in a row, so a run of zeros is a gap plus the next cycle's first sample.
Reading readCycles(const std::vector<int16_t>& s) {
    Reading r;
    // Exact comparison of one whole cycle at a position. The length is tested first, so a cycle
    // cut off by the end of the data fails to match instead of reading past it.
    auto matches = [&](size_t at, const std::vector<int16_t>& cycle) {
        if (at + cycle.size() > s.size()) return false;
        for (size_t i = 0; i < cycle.size(); ++i)
            if (s[at + i] != cycle[i]) return false;
        return true;
    };
    size_t at = 0;
    while (at < s.size()) {
        size_t zeros = 0;
        while (at + zeros < s.size() && s[at + zeros] == 0) ++zeros;
        // One zero followed by another sample is the start of a cycle and falls through to the
        // matching below. A longer run, or one reaching the end, contains silence.
        if (zeros > 1 || at + zeros == s.size()) {
            // Three zeros and then 9575 are two silent samples plus the long cycle's first one, so
            // the gap is 4 bytes. At the end of the data no cycle follows and all the zeros count.
            size_t silent = at + zeros == s.size() ? zeros : zeros - 1;
            r.gaps[r.cells.size()] += silent * 2;
            at += silent;
            continue;
        }
        if (matches(at, kLongCycle)) {
            r.cells += '1';
            at += kLongCycle.size();
        } else if (matches(at, kShortCycle)) {
            r.cells += '0';
            at += kShortCycle.size();
        } else {
            // Also reached when the sample is not 0, since both cycles begin with 0. The position
            // counts samples, not bytes.
            r.error = "no cycle at sample " + std::to_string(at);
            return r;
        }
    }
    return r;
}

// Bit 7 comes first: 0x0B gives "00001011". Comparing this with Reading::cells checks both the
// byte order and the bit order on tape.
std::string cellsOf(const std::string& bytes) {
    std::string cells;
    for (char c : bytes)
        for (int k = 7; k >= 0; --k) cells += (uint8_t(c) >> k) & 1 ? '1' : '0';
    return cells;
}

// Image bytes with both kinds of cells and no long runs of either.
std::string pattern(size_t size) {
    std::string bytes;
    // 37 is odd, so the low byte takes all 256 values before it repeats. The sequence begins 0x0B,
    // 0x30, 0x55.
    for (size_t i = 0; i < size; ++i) bytes.push_back(char(i * 37 + 11));
    return bytes;
}

TEST(Tapesound, OneByteOfLongCycles) {
    ScratchDir dir;
    dir.write("in.cas", "\xFF");
    ProcessResult run = runTool(TAPESOUND_BIN, {"in.cas", "out.wav"}, dir);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, kBanner);
    std::string wav = readFileBytes(dir.file("out.wav"));
    // 8 cells of 19 samples at 2 bytes are 304 bytes, plus the 44-byte header.
    ASSERT_EQ(wav.size(), 348u);
    EXPECT_EQ(le32(wav, 4), 340u);
    EXPECT_EQ(le32(wav, 40), 304u);
    std::vector<int16_t> samples = wavSamples(wav);
    std::vector<int16_t> expected;
    for (int i = 0; i < 8; ++i) expected.insert(expected.end(), kLongCycle.begin(), kLongCycle.end());
    EXPECT_EQ(samples, expected);
}

TEST(Tapesound, SilencesFallAtTheirCells) {
    struct Case { const char* name; std::string image; std::map<size_t, size_t> gaps; };
    // Two rules give these numbers. A 4096-byte gap falls 98 bytes, or 784 cells, before the end:
    // (1200 - 98) * 8 = 8816. A 512-byte gap falls at cell 8192 and then every 748 cells: 8940,
    // 9688, 10436. With 1024 bytes, cell 8192 is the end of the data and still gets its gap. Where
    // both fall on one cell, the reader sees a single run of zeros, so the lengths add up.
    const Case cases[] = {
        {"empty image", "", {}},
        {"98 bytes: no final gap", pattern(98), {}},
        {"99 bytes: final gap after cell 8", pattern(99), {{8, 4096}}},
        {"a linetape leader", std::string(1024, '\0'), {{7408, 4096}, {8192, 512}}},
        {"regular gaps every 748 cells", pattern(1200), {{8192, 512}, {8816, 4096}, {8940, 512}}},
        {"final gap on the leader's gap", pattern(1122), {{8192, 512 + 4096}, {8940, 512}}},
        {"final gap on a regular gap", pattern(1309),
         {{8192, 512}, {8940, 512}, {9688, 512 + 4096}, {10436, 512}}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write("in.cas", c.image);
        ProcessResult run = runTool(TAPESOUND_BIN, {"in.cas", "out.wav"}, dir);
        EXPECT_EQ(run.exitStatus, 0) << c.name;
        EXPECT_EQ(run.out, kBanner) << c.name;
        Reading reading = readCycles(wavSamples(readFileBytes(dir.file("out.wav"))));
        // A failed ASSERT leaves the whole test, so the cases after it do not run; the EXPECTs let
        // the loop go on.
        ASSERT_EQ(reading.error, "") << c.name;
        EXPECT_EQ(reading.cells, cellsOf(c.image)) << c.name;
        EXPECT_EQ(reading.gaps, c.gaps) << c.name;
    }
}

TEST(Tapesound, SoxReadsTheWav) {
    ScratchDir dir;
    dir.write("in.cas", std::string(1024, '\0'));
    ASSERT_EQ(runTool(TAPESOUND_BIN, {"in.cas", "out.wav"}, dir).exitStatus, 0);
    const std::string wav = dir.file("out.wav");
    // 8192 short cycles of 10 samples, then 256 + 2048 samples of silence.
    const std::string expectedSamples = std::to_string(8192 * 10 + 256 + 2048);
    struct Query { const char* option; std::string expected; };
    // Each soxi option prints a single property on a line of its own. The sample count is 81920 +
    // 2304 = 84224.
    const Query queries[] = {{"-r", "22050"}, {"-c", "1"}, {"-b", "16"}, {"-s", expectedSamples},
                             {"-e", "Signed Integer PCM"}, {"-t", "wav"}};
    for (const Query& q : queries) {
        ProcessResult run = runTool(SOXI_BIN, {q.option, wav}, dir);
        EXPECT_EQ(run.exitStatus, 0) << q.option << ": " << run.err;
        EXPECT_EQ(run.out, q.expected + "\n") << q.option;
    }
    // sox decodes exactly the sample data the header describes.
    ProcessResult decode = runTool(SOX_BIN, {wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", "out.raw"}, dir);
    EXPECT_EQ(decode.exitStatus, 0) << decode.err;
    // Raw output in signed 16-bit little-endian has the same layout as the WAV data, so the bytes
    // after the header must be equal.
    EXPECT_EQ(readFileBytes(dir.file("out.raw")), readFileBytes(wav).substr(44));
}

TEST(Tapesound, FailuresAndTheirStatuses) {
    struct Case { const char* name; std::vector<std::string> args; int status; std::string message; };
    const Case cases[] = {
        {"no arguments", {}, 1, "Usage: tapesound infile.cas utfile.wav\n\n"},
        {"one argument", {"in.cas"}, 1, "Usage: tapesound infile.cas utfile.wav\n\n"},
        {"three arguments", {"in.cas", "out.wav", "x"}, 1, "Usage: tapesound infile.cas utfile.wav\n\n"},
        {"missing image", {"none.cas", "out.wav"}, 1, "Cannot find none.cas!\n"},
        {"image is a directory", {".", "out.wav"}, 2, "Cannot open . for reading\n"},
        {"output cannot be created", {"in.cas", "no/such/dir/out.wav"}, 3,
         "Cannot create no/such/dir/out.wav for writing\n"},
        {"output cannot be written", {"in.cas", "/dev/full"}, 3, "Cannot write to /dev/full\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // A usable image is present in every case, so a failure comes from the arguments under
        // test. Opening /dev/full succeeds and only writing to it fails, which separates the last
        // two cases.
        dir.write("in.cas", pattern(200));
        ProcessResult run = runTool(TAPESOUND_BIN, c.args, dir);
        EXPECT_FALSE(run.signalled) << c.name;
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        EXPECT_EQ(run.out, kBanner + c.message) << c.name;
        // No failing run may leave an output file behind, not even one that was given a usable
        // output name.
        EXPECT_FALSE(fileExists(dir.file("out.wav"))) << c.name;
    }
}

}  // namespace
