/*
 * Makes the cassette images, recordings and tape faults that the decoding tests work on. An image
 * is a string of bytes with eight cells to a byte; renderImage has a tool turn it into a WAV file,
 * tapesoundSamples reads that back as floats, a fault function returns an altered copy, and
 * wavFile makes a file of the samples again. tapesoundGaps and tapesoundCellTime repeat the
 * renderer's timing, so their constants must agree with each other and with the renderer.
 * deckRecordingImage is the one function here that drives the emulator's global state.
 */
#include "soundtape_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "core/machine.h"
#include "io/deck.h"
#include "machine_harness.h"

namespace {

constexpr size_t kTapesoundHeader = 44;
constexpr uint16_t kProgramAddress = 0x4000;  // where the test programs run
constexpr uint16_t kResult = 0x00F0;          // their verdict
constexpr uint8_t kPass = 0x01;
constexpr uint16_t kOneValue = 0x00E0;        // the save routine's accumulator for a 1 bit
constexpr uint16_t kZeroValue = 0x00E1;       // and for a 0 bit
constexpr int kFrameChunk = 10;
constexpr int kFrameLimit = 600;
constexpr double kWarpPaddingSeconds = 0.25;

const char kBasicProgram[] = "10 PRINT \"HELLO\"\n20 GOTO 10\n";
const char kMsBasicProgram[] = "10 FOR I = 1 TO 9\n20 PRINT \"HI\";I\n30 NEXT I\n";

// Low byte first, as WAV files have it: 0xFFFE is appended as FE FF.
void put16(std::string& s, uint16_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// Each call overwrites program.txt and program.cas, so callers sharing a directory must keep the
// returned string, not the file. Only a death by signal fails here; the exit status is not looked
// at.
std::string convert(const ScratchDir& dir, const char* tool, const char* text)
{
    dir.write("program.txt", text);
    const ProcessResult run = runTool(tool, {"program.txt", "program.cas"}, dir);
    EXPECT_FALSE(run.signalled) << tool;
    return readFileBytes(dir.file("program.cas"));
}

}  // namespace

std::string linetapeImage(const ScratchDir& dir) { return convert(dir, LINETAPE_BIN, kBasicProgram); }
std::string tokentapeImage(const ScratchDir& dir) { return convert(dir, TOKENTAPE_BIN, kMsBasicProgram); }

std::string randomImage(size_t bytes, uint32_t seed)
{
    // The C++ standard fixes the sequence of mt19937, so a seed gives the same image with any
    // library.
    std::mt19937 random(seed);
    std::string image;
    for (size_t i = 0; i < bytes; ++i) image.push_back(char(random() & 0xFF));
    return image;
}

std::string deckRecordingImage()
{
    static std::string image;
    // Made once per process. An empty result is not kept, so the next call tries again.
    if (!image.empty()) return image;
    const std::string dir = makeTempDir("soundtape-deck");
    const std::string tape = dir + "/recording.cas";
    struct Save { MachineModel model; uint8_t one, zero; };
    for (const Save& save : {Save{ModelCreatiVision, 0x70, 0x40}, Save{ModelCsl, 0x91, 0x49}}) {
        // A failed boot ends the loop; the result is then whatever an earlier save left in the
        // file.
        if (!harnessBoot(save.model, std::string(SOUNDTAPE_ASM_DIR) + "/tapesave.bin", kProgramAddress)) break;
        settings.cassettePath = tape;
        machineMemory.image[kOneValue] = save.one;
        machineMemory.image[kZeroValue] = save.zero;
        // Gives up after 600 frames, so a routine that hangs fails the check below instead of
        // blocking the test run.
        for (int frames = 0; frames < kFrameLimit && machineMemory.image[kResult] != kPass; frames += kFrameChunk)
            harnessRunFrames(kFrameChunk);
        EXPECT_EQ(machineMemory.image[kResult], kPass) << "the save routine did not finish";
        // The flush must come before the deck is replaced, while the recording is still in it.
        deckFlush();
        cassetteDeck = CassetteDeck{};
        harnessShutdown();
    }
    settings = Settings{};
    image = readFileBytes(tape);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return image;
}

void renderImage(const ScratchDir& dir, const std::string& image, const std::string& wavName)
{
    dir.write("original.cas", image);
    const ProcessResult run = runTool(TAPESOUND_BIN, {"original.cas", wavName}, dir);
    // A fatal assertion leaves only this function; the caller goes on after a failed rendering
    // unless it checks for one.
    ASSERT_EQ(run.exitStatus, 0) << run.out;
}

int tapesoundGaps(size_t bytes)
{
    constexpr int64_t kLeaderCells = 8192, kBlockCells = 748, kFinalGapBeforeEnd = 784;
    const int64_t cells = int64_t(bytes) * 8;
    // A set, because two silences at the same cell make one quiet stretch. 1150 bytes are 9200
    // cells: silences follow cells 8192 and 8940 (blocks) and 8416 (784 before the end), so the
    // result is 3.
    std::set<int64_t> after;   // cells before each silence
    for (int64_t at = kLeaderCells; at <= cells; at += kBlockCells) after.insert(at);
    if (cells - kFinalGapBeforeEnd > 0) after.insert(cells - kFinalGapBeforeEnd);
    after.erase(cells);
    return int(after.size());
}

double tapesoundCellTime(const std::string& image, size_t cell)
{
    constexpr size_t kLeaderCells = 8192, kBlockCells = 748, kFinalGapBeforeEnd = 784;
    constexpr size_t kGapSamples = 256, kFinalGapSamples = 2048, kLongSamples = 19, kShortSamples = 10;
    const size_t cells = image.size() * 8;
    size_t samples = 0;
    for (size_t c = 0; c < cell; ++c) samples += cassetteCellOf(uint8_t(image[c / 8]), int(c % 8)) ? kLongSamples : kShortSamples;
    // A silence just before the cell delays it too, hence <= here and below. Where a block silence
    // and the final one meet, both lengths count: 256 + 2048 samples.
    for (size_t at = kLeaderCells; at <= cell; at += kBlockCells) samples += kGapSamples;
    if (cells > kFinalGapBeforeEnd && cells - kFinalGapBeforeEnd <= cell) samples += kFinalGapSamples;
    return double(samples) / 22050;
}

std::vector<float> addDropout(const std::vector<float>& samples, double rate, double at, double seconds)
{
    std::vector<float> out = samples;
    // The end is clipped to the recording, and a start beyond it changes nothing. At 22050 Hz, 0.5
    // s from 1 s on silences samples 22050 to 33074.
    const size_t first = size_t(at * rate), last = std::min(out.size(), size_t((at + seconds) * rate));
    for (size_t i = first; i < last; ++i) out[i] = 0.0f;
    return out;
}

std::vector<float> tapesoundSamples(const std::string& wav)
{
    EXPECT_GE(wav.size(), kTapesoundHeader);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    std::vector<float> samples;
    // An odd byte at the end is dropped. The cast to int16_t restores the sign: bytes 00 C0 are
    // 0xC000, which is -16384 and gives -0.5.
    for (size_t at = kTapesoundHeader; at + 1 < wav.size(); at += 2)
        samples.push_back(float(int16_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8)) / 32768.0f);
    return samples;
}

std::string wavFile(const std::vector<std::vector<float>>& channels, uint32_t rate, TestWav kind)
{
    const uint16_t count = uint16_t(channels.size());
    const uint16_t bytesPerSample = kind == TestWav::Pcm16 ? 2 : 4;
    // The first channel sets the length, so there must be at least one, and no other may be
    // shorter.
    const size_t frames = channels[0].size();
    std::string data;
    for (size_t i = 0; i < frames; ++i)
        for (const std::vector<float>& channel : channels) {
            if (kind == TestWav::Pcm16) {
                // Without the clamp 1.0 would become 32768, which does not fit in 16 bits and
                // would wrap to the most negative sample.
                const double v = std::round(std::clamp(double(channel[i]), -1.0, 32767.0 / 32768) * 32768);
                put16(data, uint16_t(int16_t(v)));
            } else {
                uint32_t bits;
                std::memcpy(&bits, &channel[i], sizeof bits);
                put32(data, bits);
            }
        }
    std::string fmt;
    put16(fmt, kind == TestWav::Pcm16 ? 0x0001 : 0xFFFE);
    put16(fmt, count);
    put32(fmt, rate);
    put32(fmt, rate * count * bytesPerSample);
    put16(fmt, uint16_t(count * bytesPerSample));
    put16(fmt, uint16_t(8 * bytesPerSample));
    if (kind == TestWav::Float32Extensible) {
        put16(fmt, 22);                // extension size
        put16(fmt, 32);                // valid bits
        put32(fmt, count == 2 ? 3 : 4);  // speaker mask: front left and right, or centre
        const uint8_t floatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.append(reinterpret_cast<const char*>(floatGuid), sizeof floatGuid);
    }
    std::string wav = "RIFF";
    // Counts all that follows this field. With a plain format body of 16 bytes the samples start
    // at 12 + 8 + 16 + 8 = 44, where tapesoundSamples expects them.
    put32(wav, uint32_t(4 + 8 + fmt.size() + 8 + data.size()));
    wav += "WAVEfmt ";
    put32(wav, uint32_t(fmt.size()));
    wav += fmt + "data";
    put32(wav, uint32_t(data.size()));
    return wav + data;
}

std::vector<float> addHiss(const std::vector<float>& samples, double snrDb, uint32_t seed)
{
    double power = 0;
    size_t counted = 0;
    // Exact zeros are left out, so that quiet stretches do not lower the measured power; they
    // still receive hiss below.
    for (float s : samples)
        if (s != 0) {
            power += double(s) * s;
            ++counted;
        }
    const double sigma = std::sqrt(power / double(counted) / std::pow(10.0, snrDb / 10));
    std::mt19937 random(seed);
    std::normal_distribution<double> hiss(0.0, sigma);
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) out[i] = float(samples[i] + hiss(random));
    return out;
}

std::vector<float> warpTime(const std::vector<float>& samples, double rate, double wowDepth, double wowHz,
                            double flutterDepth, double flutterHz)
{
    std::vector<float> padded = samples;
    padded.resize(samples.size() + size_t(kWarpPaddingSeconds * rate), 0.0f);
    std::vector<float> out(padded.size());
    for (size_t i = 0; i < out.size(); ++i) {
        // The position is the integral of the speed, hence the divisions by 2 pi times the
        // frequency, which must not be 0. With 4 % at 0.7 Hz and 1 % at 9 Hz it strays at most
        // about 9.3 ms from t, well inside the padding of 250 ms.
        const double t = double(i) / rate;
        // The read position's rate of change is the speed: 1 + depth * cos.
        const double source = (t + wowDepth / (2 * M_PI * wowHz) * std::sin(2 * M_PI * wowHz * t)
                               + flutterDepth / (2 * M_PI * flutterHz) * std::sin(2 * M_PI * flutterHz * t))
                              * rate;
        const double whole = std::floor(source);
        const size_t k = size_t(std::max(0.0, whole));
        const double f = source - whole;
        // Linear interpolation: position 10.25 takes three quarters of sample 10 and one quarter
        // of sample 11. Past the last pair the output is silent.
        out[i] = k + 1 < padded.size() ? float(padded[k] * (1 - f) + padded[k + 1] * f) : 0.0f;
    }
    return out;
}

std::vector<float> addDrift(const std::vector<float>& samples, double rate, double level, double hz)
{
    std::vector<float> out(samples.size());
    // Halving makes room for the wander: at a level of 0.4, samples within -1 to 1 stay within
    // 0.9.
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = float(0.5 * samples[i] + level * std::sin(2 * M_PI * hz * double(i) / rate));
    return out;
}
