// soundtape end to end: cassette images rendered by tapesound, spoiled the
// way a tape transfer spoils them (with sox, and here for hiss, wow and
// drift), decoded back; then the WAV layouts recorders write, and the
// inputs that must be refused.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "soundtape_support.h"

namespace {

const std::string kUsage = "Usage: soundtape recording.wav program.cas\n";

struct Image {
    const char* name;
    std::function<std::string(const ScratchDir&)> make;
};

const Image kImages[] = {
    {"linetape", linetapeImage},
    {"tokentape", tokentapeImage},
    {"deck recording", [](const ScratchDir&) { return deckRecordingImage(); }},
    // Long enough to pass the leader's 8192 cells and end in a short block.
    {"random bytes", [](const ScratchDir&) { return randomImage(1150, 7); }},
};

enum class Made { BySox, Hiss, WowAndFlutter, Drift, StereoFloatExtensible, WornTransfer };

struct Degradation {
    const char* name;
    std::vector<std::string> format;   // sox options of the output file
    std::vector<std::string> effects;  // sox effects
    Made made = Made::BySox;           // what this test adds after sox
};

void PrintTo(const Degradation& d, std::ostream* os) { *os << d.name; }

const Degradation kDegradations[] = {
    {"as_rendered", {}, {}},
    {"level_minus_30_dB", {}, {"gain", "-30"}},
    {"dc_offset", {}, {"vol", "0.5", "dcshift", "0.4"}},
    {"baseline_drift", {}, {}, Made::Drift},
    {"inverted", {}, {"vol", "-1"}},
    {"deck_band_150_Hz_to_3500_Hz", {}, {"highpass", "150", "lowpass", "3500"}},
    {"steep_band_150_Hz_to_3500_Hz", {}, {"sinc", "150-3500"}},
    {"tape_10_percent_slow", {}, {"speed", "0.9"}},
    {"tape_10_percent_fast", {}, {"speed", "1.1"}},
    {"hiss_18_dB", {}, {}, Made::Hiss},
    {"wow_and_flutter", {}, {}, Made::WowAndFlutter},
    {"resampled_8000_Hz", {"-r", "8000"}, {}},
    {"resampled_44100_Hz", {"-r", "44100"}, {}},
    {"resampled_96000_Hz", {"-r", "96000"}, {}},
    {"resampled_192000_Hz", {"-r", "192000"}, {}},
    {"unsigned_8_bit", {"-b", "8"}, {}},
    {"extensible_24_bit", {"-b", "24"}, {}},
    {"extensible_32_bit_integer", {"-b", "32"}, {}},
    {"float_32_bit", {"-e", "floating-point", "-b", "32"}, {}},
    {"float_64_bit", {"-e", "floating-point", "-b", "64"}, {}},
    {"stereo_signal_right", {}, {"remix", "0", "1"}},
    {"stereo_float_extensible_signal_left_hiss_right", {}, {}, Made::StereoFloatExtensible},
    {"worn_transfer", {}, {"gain", "-20", "speed", "0.95", "highpass", "150", "lowpass", "3500"}, Made::WornTransfer},
};

constexpr double kTapesoundRate = 22050;
constexpr double kHissDb = 18;
constexpr double kWowDepth = 0.04, kWowHz = 0.7;         // 4 % at 0.7 Hz
constexpr double kFlutterDepth = 0.01, kFlutterHz = 9;   // 1 % at 9 Hz
constexpr double kDriftLevel = 0.4, kDriftHz = 3;

// Renders the image, spoils the recording and returns its file name.
std::string spoil(const ScratchDir& dir, const std::string& image, const Degradation& d)
{
    renderImage(dir, image, "rendered.wav");
    std::string name = "rendered.wav";
    if (!d.format.empty() || !d.effects.empty()) {
        std::vector<std::string> args{"rendered.wav"};
        args.insert(args.end(), d.format.begin(), d.format.end());
        args.push_back("sox.wav");
        args.insert(args.end(), d.effects.begin(), d.effects.end());
        const ProcessResult sox = runTool(SOX_BIN, args, dir);
        EXPECT_EQ(sox.exitStatus, 0) << sox.err;
        name = "sox.wav";
    }
    if (d.made == Made::BySox) return name;
    const std::vector<float> clean = tapesoundSamples(readFileBytes(dir.file(name)));
    std::vector<std::vector<float>> channels;
    TestWav kind = TestWav::Pcm16;
    switch (d.made) {
    case Made::Hiss: channels = {addHiss(clean, kHissDb, 1)}; break;
    case Made::WowAndFlutter:
        channels = {warpTime(clean, kTapesoundRate, kWowDepth, kWowHz, kFlutterDepth, kFlutterHz)};
        break;
    case Made::Drift:
        channels = {addDrift(clean, kTapesoundRate, kDriftLevel, kDriftHz)};
        kind = TestWav::Float32Extensible;
        break;
    case Made::StereoFloatExtensible: {
        // The right channel: hiss at a tenth of the signal's level, louder
        // than the silence around the signal's blocks.
        std::vector<float> silence(clean.size(), 0.0f);
        channels = {clean, addHiss(silence, 0, 2)};
        for (float& s : channels[1]) s *= 0.1f;
        kind = TestWav::Float32Extensible;
        break;
    }
    case Made::WornTransfer:
        channels = {warpTime(addHiss(clean, kHissDb, 3), kTapesoundRate, kWowDepth, kWowHz, kFlutterDepth, kFlutterHz)};
        break;
    case Made::BySox: break;
    }
    dir.write("spoiled.wav", wavFile(channels, uint32_t(kTapesoundRate), kind));
    return "spoiled.wav";
}

class RoundTrip : public ::testing::TestWithParam<Degradation> {};

TEST_P(RoundTrip, EveryImageComesBackByteForByte)
{
    const Degradation& d = GetParam();
    for (const Image& source : kImages) {
        ScratchDir dir;
        const std::string image = source.make(dir);
        ASSERT_FALSE(image.empty()) << source.name;
        const std::string wav = spoil(dir, image, d);
        const ProcessResult run = runTool(SOUNDTAPE_BIN, {wav, "decoded.cas"}, dir);
        EXPECT_EQ(run.exitStatus, 0) << source.name << "\n" << run.out << run.err;
        EXPECT_EQ(run.err, "") << source.name;
        EXPECT_TRUE(readFileBytes(dir.file("decoded.cas")) == image) << source.name << "\n" << run.out;
        const std::string wrote = "Wrote decoded.cas: " + std::to_string(image.size()) + " bytes, "
                                  + std::to_string(8 * image.size()) + " cells\n";
        EXPECT_NE(run.out.find(wrote), std::string::npos) << source.name << "\n" << run.out;
        EXPECT_NE(run.out.find("Gaps: " + std::to_string(tapesoundGaps(image.size())) + "\n"), std::string::npos)
            << source.name << "\n" << run.out;
        EXPECT_NE(run.out.find("Unclear cycles: 0\n"), std::string::npos) << source.name << "\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Degradations, RoundTrip, ::testing::ValuesIn(kDegradations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
