// soundtape end to end: cassette images rendered by tapesound, spoiled the
// way a tape transfer spoils them (with sox, and here for hiss, wow and
// drift), decoded back; then the WAV layouts recorders write, and the
// inputs that must be refused.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "soundtape_support.h"

namespace {

const std::string kUsage = "Usage: soundtape recording.wav [another.wav ...] program.cas\n";

// A named source of cassette bytes. The images made by tools leave their files in the directory
// passed to make; the other sources ignore it.
struct Image {
    const char* name;
    std::function<std::string(const ScratchDir&)> make;
};

// The random image of 1150 bytes is 9200 cells: a leader of 8192, a full block of 748 and a last
// one of 260.
const Image kImages[] = {
    {"linetape", linetapeImage},
    {"tokentape", tokentapeImage},
    {"deck recording", [](const ScratchDir&) { return deckRecordingImage(); }},
    // Long enough to pass the leader's 8192 cells and end in a short block.
    {"random bytes", [](const ScratchDir&) { return randomImage(1150, 7); }},
};

// What spoil adds to the samples itself after the sox step. BySox adds nothing, and the file is
// handed on as it is.
enum class Made { BySox, Hiss, WowAndFlutter, Drift, StereoFloatExtensible, WornTransfer };

// One way to spoil a recording. sox takes the options of the output file before its name and the
// effects after it, so the two lists are kept apart. With both empty, sox is not run at all.
struct Degradation {
    const char* name;
    std::vector<std::string> format;   // sox options of the output file
    std::vector<std::string> effects;  // sox effects
    Made made = Made::BySox;           // what this test adds after sox
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing test would show its parameter as raw bytes.
void PrintTo(const Degradation& d, std::ostream* os) { *os << d.name; }

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Rows that add something after sox leave the format empty, because
// tapesoundSamples expects a 44-byte header and 16-bit samples, and spoil writes the result back
// as 22050 Hz.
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
    // Full-band hiss over the quiet stretches before and after the tape too.
    {"hiss_18_dB_with_quiet_stretches_around", {}, {"pad", "1", "1"}, Made::Hiss},
    {"wow_and_flutter", {}, {}, Made::WowAndFlutter},
    {"resampled_8000_Hz", {"-r", "8000"}, {}},
    {"resampled_44100_Hz", {"-r", "44100"}, {}},
    {"resampled_96000_Hz", {"-r", "96000"}, {}},
    {"resampled_192000_Hz", {"-r", "192000"}, {}},
    {"unsigned_8_bit", {"-b", "8"}, {}},
    // sox dithers when it reduces the sample size: the quiet stretches hold
    // a low hiss of a bit or two.
    {"unsigned_8_bit_dithered_with_quiet_stretches_around", {"-R", "-b", "8"}, {"pad", "1", "1"}},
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
    // sox wants its arguments in this order: input, output format, output name, effects. Rows
    // without format and effects go on with tapesound's own file.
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
        // The hiss goes in before the warp, so it is stretched and squeezed along with the signal.
        // By then sox has already lowered, slowed and band-limited the recording.
        channels = {warpTime(addHiss(clean, kHissDb, 3), kTapesoundRate, kWowDepth, kWowHz, kFlutterDepth, kFlutterHz)};
        break;
    // Returned above; listed so that the switch names every enumerator.
    case Made::BySox: break;
    }
    dir.write("spoiled.wav", wavFile(channels, uint32_t(kTapesoundRate), kind));
    return "spoiled.wav";
}

// Gives one test per degradation; the images are looped over inside it, so a failure message has
// to name the image.
class RoundTrip : public ::testing::TestWithParam<Degradation> {};

// Takes each image through tapesound, one degradation and soundtape. Beyond equal bytes, the
// summary must report no unclear cycles, no foreign signal and no damage, so a decoder that gets
// the bytes right but doubts them fails too. For the 1150 random bytes it must say 1150 bytes,
// 9200 cells and 3 gaps.
TEST_P(RoundTrip, EveryImageComesBackByteForByte)
{
    const Degradation& d = GetParam();
    for (const Image& source : kImages) {
        // A new directory for each image, so that the decoded.cas of the one before cannot be
        // taken for this one's.
        ScratchDir dir;
        const std::string image = source.make(dir);
        // With an empty image the comparisons below would prove nothing. This ends the whole test,
        // so the images after it are not tried either.
        ASSERT_FALSE(image.empty()) << source.name;
        const std::string wav = spoil(dir, image, d);
        const ProcessResult run = runTool(SOUNDTAPE_BIN, {wav, "decoded.cas"}, dir);
        EXPECT_EQ(run.exitStatus, 0) << source.name << "\n" << run.out << run.err;
        EXPECT_EQ(run.err, "") << source.name;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary images on a
        // failure.
        EXPECT_TRUE(readFileBytes(dir.file("decoded.cas")) == image) << source.name << "\n" << run.out;
        const std::string wrote = "Wrote decoded.cas: " + std::to_string(image.size()) + " bytes, "
                                  + std::to_string(8 * image.size()) + " cells\n";
        EXPECT_NE(run.out.find(wrote), std::string::npos) << source.name << "\n" << run.out;
        // The newline closes the number: without it a search for 3 gaps would also accept 30.
        EXPECT_NE(run.out.find("Gaps: " + std::to_string(tapesoundGaps(image.size())) + "\n"), std::string::npos)
            << source.name << "\n" << run.out;
        EXPECT_NE(run.out.find("Unclear cycles: 0\n"), std::string::npos) << source.name << "\n" << run.out;
        EXPECT_EQ(run.out.find("not cassette signal"), std::string::npos) << source.name << "\n" << run.out;
        EXPECT_NE(run.out.find("Damaged blocks: 0\n"), std::string::npos) << source.name << "\n" << run.out;
    }
}

// Names each test after its row; by default it would carry the row's index.
INSTANTIATE_TEST_SUITE_P(Degradations, RoundTrip, ::testing::ValuesIn(kDegradations),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Damage ---------------------------------------------------------------------------

constexpr int kExitDamaged = 7;
const char kFiveLines[] = "10 PRINT \"HELLO\"\n20 FOR I=1 TO 10\n30 PRINT I*I\n40 NEXT I\n50 GOTO 10\n";
// Eight cells to a byte; the first packet follows directly on the leader bytes.
constexpr size_t kFirstPacketCell = 8 * kLineLeaderBytes;
constexpr size_t kBlockMarkerCell = 8 * kBlockMarkerOffset;
// This is 1323 samples at 22050 Hz. A cell takes 10 or 19 samples, so a dropout that meets no gap
// covers roughly 70 to 132 cells, which bounds how close to the end of a block it may start.
constexpr double kDropoutSeconds = 0.060;

std::string fiveLineImage(const ScratchDir& dir)
{
    // These are the file names that linetapeImage and tokentapeImage use too, so in a shared
    // directory the last image made replaces the earlier files. The tests keep the images as
    // strings for that reason.
    dir.write("program.txt", kFiveLines);
    EXPECT_EQ(runTool(LINETAPE_BIN, {"program.txt", "program.cas"}, dir).exitStatus, 0);
    return readFileBytes(dir.file("program.cas"));
}

// The cell where line packet k (0-based) of a linetape image begins.
size_t packetCell(size_t k) { return kFirstPacketCell + k * size_t(kPacketCells); }

// tapesound's recording of the image with a dropout beginning at a cell.
std::string withDropout(const ScratchDir& dir, const std::string& image, size_t cell, const std::string& name)
{
    renderImage(dir, image, "rendered.wav");
    const std::vector<float> clean = tapesoundSamples(readFileBytes(dir.file("rendered.wav")));
    // The cell is turned into seconds with tapesound's silences counted in, because the samples
    // contain them. From the cell lengths alone, a dropout behind a gap would land too early.
    dir.write(name, wavFile({addDropout(clean, kTapesoundRate, tapesoundCellTime(image, cell), kDropoutSeconds)},
                            uint32_t(kTapesoundRate), TestWav::Pcm16));
    return name;
}

// The line of the summary that holds `text`, or "".
std::string lineWith(const std::string& out, const std::string& text)
{
    const size_t at = out.find(text);
    if (at == std::string::npos) return "";
    // On the first line rfind finds no newline and returns npos; adding 1 wraps it to 0, the start
    // of the text. On a last line without a newline the length comes out huge, and substr stops at
    // the end of the text.
    const size_t start = out.rfind('\n', at) + 1;
    return out.substr(start, out.find('\n', at) - start);
}

// The time m:ss.s after "at " in a line of the summary, in seconds; -1 without one.
double timeIn(const std::string& line)
{
    const size_t at = line.find(" at ");
    unsigned minutes = 0;
    double seconds = 0;
    // Skips the four characters of the word with its spaces, then needs both numbers. A line with
    // "at 1:05.3" gives 1 and 5.3, thus 65.3 seconds.
    if (at == std::string::npos || std::sscanf(line.c_str() + at + 4, "%u:%lf", &minutes, &seconds) != 2) return -1;
    return minutes * 60 + seconds;
}

// One dropout inside one block must give one damaged block, the damage status, a message and still
// an image. The summary line must name the kind of block and the time at which the block begins,
// not the time of the dropout.
TEST(SoundtapeDamage, ADropoutIsReportedWithTheBlockItHitAndItsTime)
{
    struct Case {
        const char* name;
        bool lines;            // a linetape image, else a tokentape one
        size_t dropoutCell;
        size_t blockCell;      // where the block it hits begins
        std::string damaged;   // the block's description in the summary
        std::string detail;    // and what follows it on its line
    };
    // Each dropout starts inside its block, past its first cells, so that the start of the block
    // is still there to be recognised and dated.
    const Case cases[] = {
        {"in the packet of line 30", true, packetCell(2) + 400, packetCell(2), "line packet at ", "(line 30)"},
        {"in the data of a program block", false, kBlockMarkerCell + 100, kBlockMarkerCell, "program block at ", ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string image = c.lines ? fiveLineImage(dir) : tokentapeImage(dir);
        const std::string wav = withDropout(dir, image, c.dropoutCell, "dropout.wav");
        const ProcessResult run = runTool(SOUNDTAPE_BIN, {wav, "decoded.cas"}, dir);
        EXPECT_EQ(run.exitStatus, kExitDamaged) << c.name << "\n" << run.out << run.err;
        EXPECT_NE(run.err.find("damaged"), std::string::npos) << c.name << "\n" << run.err;
        // The image is still written: it is the best there is.
        EXPECT_TRUE(fileExists(dir.file("decoded.cas"))) << c.name;
        EXPECT_NE(run.out.find("Damaged blocks: 1\n"), std::string::npos) << c.name << "\n" << run.out;
        const std::string line = lineWith(run.out, c.damaged);
        EXPECT_NE(line, "") << c.name << "\n" << run.out;
        // The empty detail of the program block is found in any string, so this check matters for
        // the line number alone.
        EXPECT_NE(line.find(c.detail), std::string::npos) << c.name << "\n" << line;
        // The dropout in the packet starts 400 cells in, at least 4000 samples or 0.18 s after the
        // packet does. A tolerance of 0.1 s therefore tells the two times apart there, while
        // leaving room for the rounding of the printed time.
        EXPECT_NEAR(timeIn(line), tapesoundCellTime(image, c.blockCell), 0.1) << c.name << "\n" << line;
    }
}

TEST(SoundtapeDamage, NoiseBeyondWhatTheDecoderWithstandsIsNeverPassedOffAsClean)
{
    // White noise 9 dB under the signal: whatever the decoder makes of it,
    // an image that differs from the tape comes with the damage status.
    constexpr double kSnrDb = 9;
    // At 9 dB the power ratio is about 7.9, so the hiss has over a third of the signal's effective
    // level. The seeds are fixed, which makes a failure repeatable.
    for (bool lines : {true, false}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            ScratchDir dir;
            const std::string image = lines ? fiveLineImage(dir) : tokentapeImage(dir);
            renderImage(dir, image, "rendered.wav");
            const std::vector<float> clean = tapesoundSamples(readFileBytes(dir.file("rendered.wav")));
            dir.write("noisy.wav", wavFile({addHiss(clean, kSnrDb, seed)}, uint32_t(kTapesoundRate), TestWav::Pcm16));
            const ProcessResult run = runTool(SOUNDTAPE_BIN, {"noisy.wav", "decoded.cas"}, dir);
            const bool exact = readFileBytes(dir.file("decoded.cas")) == image;
            // The damage status is accepted whether or not the bytes are right, since doubt is
            // allowed here. Status 0 is accepted only with the exact image, and any other status
            // fails.
            EXPECT_TRUE(run.exitStatus == kExitDamaged || (exact && run.exitStatus == 0))
                << (lines ? "linetape" : "tokentape") << " seed " << seed << ": status " << run.exitStatus << "\n"
                << run.out << run.err;
        }
    }
}

// --- Several recordings of one tape ---------------------------------------------------

TEST(SoundtapeTakes, TakesDamagedInDifferentBlocksMakeTheWholeTape)
{
    ScratchDir dir;
    const std::string lines = fiveLineImage(dir);
    withDropout(dir, lines, packetCell(1) + 300, "first.wav");
    withDropout(dir, lines, packetCell(3) + 300, "second.wav");
    const ProcessResult run = runTool(SOUNDTAPE_BIN, {"first.wav", "second.wav", "decoded.cas"}, dir);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(readFileBytes(dir.file("decoded.cas")) == lines) << run.out;
    // Each block says where it came from: the first recording where it is good.
    for (const char* from : {"line packet, line 10: recording 1\n", "line packet, line 20: recording 2\n",
                             "line packet, line 30: recording 1\n", "line packet, line 40: recording 1\n"})
        EXPECT_NE(run.out.find(from), std::string::npos) << from << "\n" << run.out;

    // A program block: a damaged take, then a good one. The first dropout
    // hits its data, the second its marker, so that the first take holds
    // no block at all.
    const std::string block = tokentapeImage(dir);
    // withDropout renders into rendered.wav, so good.wav stays intact and serves both passes of
    // the loop.
    renderImage(dir, block, "good.wav");
    // The second dropout starts 20 cells ahead of the marker and lasts for about 70 cells or more,
    // so it runs over the place where the marker begins.
    for (size_t cell : {kBlockMarkerCell + 100, kBlockMarkerCell - 20}) {
        withDropout(dir, block, cell, "worn.wav");
        const ProcessResult two = runTool(SOUNDTAPE_BIN, {"worn.wav", "good.wav", "block.cas"}, dir);
        EXPECT_EQ(two.exitStatus, 0) << cell << "\n" << two.out << two.err;
        EXPECT_TRUE(readFileBytes(dir.file("block.cas")) == block) << cell << "\n" << two.out;
        EXPECT_NE(two.out.find("program block: recording 2\n"), std::string::npos) << cell << "\n" << two.out;
    }
}

// Blocks are taken whole from one recording. A block that is damaged in two takes stays damaged,
// even where the takes lost different parts of it.
TEST(SoundtapeTakes, ABlockDamagedInEveryTakeLeavesTheImageDamaged)
{
    ScratchDir dir;
    const std::string lines = fiveLineImage(dir);
    withDropout(dir, lines, packetCell(2) + 200, "first.wav");
    withDropout(dir, lines, packetCell(2) + 450, "second.wav");
    withDropout(dir, lines, packetCell(4) + 200, "third.wav");
    const ProcessResult run = runTool(SOUNDTAPE_BIN, {"first.wav", "second.wav", "decoded.cas"}, dir);
    EXPECT_EQ(run.exitStatus, kExitDamaged) << run.out << run.err;
    EXPECT_TRUE(fileExists(dir.file("decoded.cas")));
    EXPECT_NE(run.out.find("line packet, line 30: damaged in every recording"), std::string::npos) << run.out;
    // A third take where it is good mends it.
    const ProcessResult three = runTool(SOUNDTAPE_BIN, {"first.wav", "second.wav", "third.wav", "decoded.cas"}, dir);
    EXPECT_EQ(three.exitStatus, 0) << three.out << three.err;
    EXPECT_TRUE(readFileBytes(dir.file("decoded.cas")) == lines) << three.out;
    EXPECT_NE(three.out.find("line packet, line 30: recording 3\n"), std::string::npos) << three.out;
}

// --- WAV layouts ------------------------------------------------------------------

void put32(std::string& s, size_t at, uint32_t v)
{
    // Overwrites four bytes in place, low byte first, so the string must already reach to at + 4.
    // The tests use it to fill in a size once it is known and to falsify one in a finished header.
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// The tag must have four characters, because the size is put at offset 4. The size counts the body
// without the padding byte that keeps the next chunk on an even offset: a body of 3 bytes has size
// 3 and makes a chunk of 12 bytes.
std::string chunk(const std::string& tag, const std::string& body)
{
    std::string c = tag + std::string(4, '\0');
    put32(c, 4, uint32_t(body.size()));
    c += body;
    if (body.size() % 2) c.push_back('\0');
    return c;
}

// The size field leaves out the tag and itself, 8 bytes together, so it can be filled in only
// after the chunks are in place.
std::string riff(const std::string& chunks)
{
    std::string file = "RIFF" + std::string(4, '\0') + "WAVE" + chunks;
    put32(file, 4, uint32_t(file.size() - 8));
    return file;
}

// Samples of the first cells of an image as tapesound renders them, and
// the silence after them.
size_t samplesOfCells(const std::string& image, size_t cells)
{
    // The highest bit of a byte is its first cell; a 1 takes 19 samples and a 0 takes 10. The byte
    // 0xA0 has two ones and six zeros: 2 * 19 + 6 * 10 = 98. Only cells are counted; the caller
    // adds the 256 samples of silence.
    size_t samples = 0;
    for (size_t c = 0; c < cells; ++c) samples += (uint8_t(image[c / 8]) >> (7 - c % 8)) & 1 ? 19 : 10;
    return samples;
}

TEST(SoundtapeWav, ChunksInAnyOrderUnknownChunksAndOddSizes)
{
    ScratchDir dir;
    const std::string image = randomImage(40, 11);
    renderImage(dir, image, "rendered.wav");
    const std::string wav = readFileBytes(dir.file("rendered.wav"));
    // In tapesound's file the format body is the 16 bytes from offset 20 and the samples start at
    // 44. The two are cut out here and put together again in other orders.
    const std::string fmt = wav.substr(20, 16), data = wav.substr(44);
    struct Layout { const char* name; std::string file; };
    // Built as a correct file first; then the RIFF size at offset 4 is overwritten with 0.
    std::string wrongSize = riff(chunk("fmt ", fmt) + chunk("data", data));
    put32(wrongSize, 4, 0);
    // The bodies of 1, 3, 5 and 7 bytes need padding, so a reader that steps by the size alone
    // would miss the chunk after them. The two zero bytes added to the format need their explicit
    // length, since a plain literal would end at the first zero.
    const Layout layouts[] = {
        {"format after the data", riff(chunk("LIST", "odd") + chunk("data", data) + chunk("fmt ", fmt))},
        {"odd unknown chunks around", riff(chunk("junk", "x") + chunk("fmt ", fmt) + chunk("bext", "12345")
                                           + chunk("data", data) + chunk("id3 ", "abcdefg"))},
        {"a longer format chunk", riff(chunk("fmt ", fmt + std::string("\0\0", 2)) + chunk("data", data))},
        {"a RIFF size of 0", wrongSize},
    };
    for (const Layout& layout : layouts) {
        dir.write("layout.wav", layout.file);
        const ProcessResult run = runTool(SOUNDTAPE_BIN, {"layout.wav", "decoded.cas"}, dir);
        EXPECT_EQ(run.exitStatus, 0) << layout.name << "\n" << run.err;
        EXPECT_EQ(run.err, "") << layout.name;
        EXPECT_TRUE(readFileBytes(dir.file("decoded.cas")) == image) << layout.name;
    }
}

TEST(SoundtapeWav, ARecordingWithoutQuietStretches)
{
    // A machine saving a long program sends cycles without a break: far
    // more than the decoder classifies at once (65,536 halves).
    ScratchDir dir;
    // 5000 bytes are 40,000 cells or 80,000 halves, which is more than that limit. tapesound would
    // put silences into an image of this length, so the samples are made here.
    const std::string image = randomImage(5000, 15);
    std::vector<float> samples;
    for (size_t c = 0; c < 8 * image.size(); ++c) {
        // One full sine period per cell, beginning at 0, so the cycles join without a step
        // whatever their lengths.
        const int length = (uint8_t(image[c / 8]) >> (7 - c % 8)) & 1 ? 19 : 10;
        for (int i = 0; i < length; ++i) samples.push_back(float(0.9 * std::sin(2 * M_PI * i / length)));
    }
    dir.write("continuous.wav", wavFile({samples}, 22050, TestWav::Pcm16));
    const ProcessResult run = runTool(SOUNDTAPE_BIN, {"continuous.wav", "decoded.cas"}, dir);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(readFileBytes(dir.file("decoded.cas")) == image);
    // The two lines are searched for as one string, so they must also follow each other in the
    // summary.
    EXPECT_NE(run.out.find("Gaps: 0\nUnclear cycles: 0\n"), std::string::npos) << run.out;
}

TEST(SoundtapeSignal, TheMachinesOwnCycleLengthsAsSquareWaves)
{
    // A real machine's save routine toggles its output: square cycles of
    // 700 and 400 microseconds on the console, 800 and 400 on the CSL, not
    // tapesound's sines; recorded as they are and through a deck's band.
    struct Timing { const char* name; double one, zero; };
    const Timing timings[] = {{"console", 700e-6, 400e-6}, {"CSL", 800e-6, 400e-6}};
    constexpr uint32_t kRate = 44100;
    constexpr float kLevel = 0.6f;
    // The 64 zero bytes give 512 equal short cycles before the random cells start to mix both
    // lengths.
    const std::string image = std::string(64, '\0') + randomImage(300, 16);
    for (const Timing& timing : timings) {
        std::vector<float> samples;
        double end = 0;
        for (size_t c = 0; c < 8 * image.size(); ++c) {
            const double cycle = (uint8_t(image[c / 8]) >> (7 - c % 8)) & 1 ? timing.one : timing.zero;
            for (float level : {kLevel, -kLevel}) {
                // The end is kept in fractions of a sample and rounded only for output, so the
                // errors do not add up. Half of a 700 microsecond cycle is 15.435 samples: the
                // first half ends at 15 and the second at 31, giving 15 and 16 samples. Rounding
                // each half by itself would give 15 both times and shorten the cycle.
                end += cycle / 2 * kRate;
                while (double(samples.size()) < std::round(end)) samples.push_back(level);
            }
        }
        ScratchDir dir;
        dir.write("square.wav", wavFile({samples}, kRate, TestWav::Pcm16));
        const ProcessResult sox = runTool(SOX_BIN, {"square.wav", "band.wav", "highpass", "150", "lowpass", "3500"}, dir);
        ASSERT_EQ(sox.exitStatus, 0) << sox.err;
        // The same image must come back from the sharp edges as they are and from the copy rounded
        // by the filters.
        for (const char* wav : {"square.wav", "band.wav"}) {
            const ProcessResult run = runTool(SOUNDTAPE_BIN, {wav, "decoded.cas"}, dir);
            EXPECT_EQ(run.exitStatus, 0) << timing.name << " " << wav << "\n" << run.err;
            EXPECT_TRUE(readFileBytes(dir.file("decoded.cas")) == image) << timing.name << " " << wav << "\n" << run.out;
            EXPECT_NE(run.out.find("Unclear cycles: 0\n"), std::string::npos) << timing.name << " " << wav << "\n" << run.out;
        }
    }
}

// A file cut short and a header without sizes are no failures: the status stays 0 and the warning
// is all of standard error. What can be decoded is compared with the part of the image that the
// file still holds.
TEST(SoundtapeWav, DataShorterThanItsHeaderSaysIsDecodedWithAWarning)
{
    ScratchDir dir;
    const std::string image = randomImage(1150, 12);
    renderImage(dir, image, "rendered.wav");
    const std::string wav = readFileBytes(dir.file("rendered.wav"));
    const size_t dataBytes = wav.size() - 44;
    // Cut after the silence that follows the first 8192 cells.
    const size_t cut = 44 + 2 * (samplesOfCells(image, 8192) + 256);
    // Two bytes to a sample. The final silence comes 784 cells before the end of the 9200, at cell
    // 8416 and so after the cut; up to here there is just the one silence of 256 samples. What
    // remains are 8192 cells, the first 1024 bytes of the image.
    dir.write("cut.wav", wav.substr(0, cut));
    std::string streamed = wav;
    // Offset 40 holds the size of the data chunk and offset 4 that of the whole file. All ones is
    // what programs leave there when they write to a pipe and cannot go back to fill in the sizes.
    put32(streamed, 40, 0xFFFFFFFF);
    put32(streamed, 4, 0xFFFFFFFF);
    dir.write("streamed.wav", streamed);

    struct Case { const char* file; std::string warning; std::string decoded; };
    const Case cases[] = {
        {"cut.wav",
         "soundtape: warning: cut.wav ends " + std::to_string(cut - 44) + " bytes into a data chunk of "
             + std::to_string(dataBytes) + "; decoding what is there\n",
         image.substr(0, 1024)},
        {"streamed.wav", "soundtape: warning: streamed.wav gives no data size; decoding to the end of the file\n", image},
    };
    for (const Case& c : cases) {
        const ProcessResult run = runTool(SOUNDTAPE_BIN, {c.file, "decoded.cas"}, dir);
        EXPECT_EQ(run.exitStatus, 0) << c.file;
        EXPECT_EQ(run.err, c.warning);
        EXPECT_TRUE(readFileBytes(dir.file("decoded.cas")) == c.decoded) << c.file;
    }
}

// --- Bad inputs ----------------------------------------------------------------------

std::set<std::string> filesIn(const ScratchDir& dir)
{
    // Names only, and not those inside subdirectories. A set makes two listings comparable,
    // because the order in which a directory is read is not defined.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs each case on its own copy of all the inputs and compares the exit status and the whole of
// standard error. The statuses group the causes: 1 usage, 2 opening, 3 the file's structure, 4 its
// format, 5 no signal, 6 writing.
TEST(SoundtapeFailures, EachBadInputHasItsMessageAndStatusAndLeavesNoImage)
{
    // Inputs made once: a rendered recording and what sox makes of it or of nothing.
    ScratchDir source;
    renderImage(source, randomImage(200, 13), "rendered.wav");
    const std::string rendered = readFileBytes(source.file("rendered.wav"));
    // Local to this test, where it hides the enumeration of the same name.
    struct Made { const char* name; std::vector<std::string> args; };
    // The option -n gives sox an empty input, so the last three files come from its effects alone:
    // a second of silence, of noise and of a tone.
    const Made made[] = {
        {"adpcm.wav", {"rendered.wav", "-e", "ms-adpcm", "adpcm.wav"}},
        {"ulaw.wav", {"rendered.wav", "-e", "u-law", "ulaw.wav"}},
        {"slow.wav", {"rendered.wav", "-r", "4000", "slow.wav"}},
        {"silence.wav", {"-n", "-r", "22050", "-b", "16", "silence.wav", "trim", "0", "1"}},
        {"hiss.wav", {"-n", "-r", "22050", "-b", "16", "hiss.wav", "synth", "1", "whitenoise", "vol", "0.5"}},
        {"tone.wav", {"-n", "-r", "44100", "-b", "16", "tone.wav", "synth", "1", "sine", "440"}},
    };
    std::map<std::string, std::string> files;
    for (const Made& m : made) {
        const ProcessResult sox = runTool(SOX_BIN, m.args, source);
        ASSERT_EQ(sox.exitStatus, 0) << m.name << ": " << sox.err;
        // The contents are kept in memory, because each case writes them into a new directory.
        files[m.name] = readFileBytes(source.file(m.name));
    }
    std::string twelveBits = rendered;
    // The format body starts at offset 20 and its bits per sample at 14 within it, thus at 34. The
    // value there is 16, so changing the low byte is enough to make it 12.
    twelveBits[34] = 12;
    files["twelve.wav"] = twelveBits;
    files["rendered.wav"] = rendered;
    // 20 bytes end right behind the head of the format chunk, so its body is gone. The next file
    // has a whole format chunk but no data chunk.
    files["short.wav"] = rendered.substr(0, 20);
    files["nodata.wav"] = riff(chunk("fmt ", rendered.substr(20, 16)));
    files["text.wav"] = "10 PRINT \"HELLO\"\n";
    files["empty.wav"] = "";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string cannotWrite = "soundtape: Cannot write ";
    // A path spelled differently, as in ./rendered.wav, must still be recognised as the recording.
    // /dev/full can be opened but refuses what is written to it, so that case reaches the failure
    // of a write and not that of an open.
    const Case cases[] = {
        {"no arguments", {}, 1, kUsage},
        {"one argument", {"rendered.wav"}, 1, kUsage},
        // With more than two, all but the last are recordings.
        {"a missing second recording", {"rendered.wav", "none.wav", "out.cas"}, 2,
         "soundtape: Cannot open none.wav for reading\n"},
        {"output is the second recording", {"rendered.wav", "silence.wav", "silence.wav"}, 6,
         cannotWrite + "silence.wav over the recording\n"},
        {"missing recording", {"none.wav", "out.cas"}, 2, "soundtape: Cannot open none.wav for reading\n"},
        {"recording is a directory", {".", "out.cas"}, 2, "soundtape: Cannot open . for reading\n"},
        {"text", {"text.wav", "out.cas"}, 3, "soundtape: text.wav is not a WAV file\n"},
        {"empty file", {"empty.wav", "out.cas"}, 3, "soundtape: empty.wav is not a WAV file\n"},
        {"header cut short", {"short.wav", "out.cas"}, 3, "soundtape: short.wav: its header is cut short\n"},
        {"no data chunk", {"nodata.wav", "out.cas"}, 3, "soundtape: nodata.wav: its header is cut short\n"},
        {"ADPCM", {"adpcm.wav", "out.cas"}, 4,
         "soundtape: adpcm.wav: its encoding, Microsoft ADPCM (format 0x0002), is compressed or unknown\n"},
        {"mu-law", {"ulaw.wav", "out.cas"}, 4,
         "soundtape: ulaw.wav: its encoding, mu-law (format 0x0007), is compressed or unknown\n"},
        {"12-bit samples", {"twelve.wav", "out.cas"}, 4, "soundtape: twelve.wav: its samples of 12 bits are not supported\n"},
        {"4000 Hz", {"slow.wav", "out.cas"}, 4,
         "soundtape: slow.wav: its sample rate of 4000 Hz is outside 8000 to 192000 Hz\n"},
        {"silence", {"silence.wav", "out.cas"}, 5, "soundtape: silence.wav holds no cassette signal\n"},
        {"hiss", {"hiss.wav", "out.cas"}, 5, "soundtape: hiss.wav holds no cassette signal\n"},
        {"a 440 Hz tone", {"tone.wav", "out.cas"}, 5, "soundtape: tone.wav holds no cassette signal\n"},
        {"no such directory", {"rendered.wav", "no/such/dir/out.cas"}, 6, cannotWrite + "no/such/dir/out.cas\n"},
        {"output is a directory", {"rendered.wav", "sub"}, 6, cannotWrite + "sub\n"},
        {"disk full", {"rendered.wav", "/dev/full"}, 6, cannotWrite + "/dev/full\n"},
        {"output is the recording", {"rendered.wav", "./rendered.wav"}, 6, cannotWrite + "./rendered.wav over the recording\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // New copies for each case, since a faulty run might overwrite a recording that later
        // cases need.
        for (const auto& [name, bytes] : files) dir.write(name, bytes);
        std::filesystem::create_directory(dir.file("sub"));
        // Taken after the subdirectory is made and before the run, so any difference afterwards is
        // the tool's doing.
        const std::set<std::string> before = filesIn(dir);
        const ProcessResult run = runTool(SOUNDTAPE_BIN, c.args, dir);
        EXPECT_FALSE(run.signalled) << c.name;
        EXPECT_EQ(run.exitStatus, c.status) << c.name;
        EXPECT_EQ(run.err, c.message) << c.name;
        // The banner goes to standard output even when the arguments are wrong, which keeps
        // standard error down to the message alone.
        EXPECT_EQ(run.out.substr(0, kSoundtapeBanner.size()), kSoundtapeBanner) << c.name;
        EXPECT_EQ(run.out.find("Wrote"), std::string::npos) << c.name;
        // Catches a partial image as well as a temporary file; it compares names and not contents.
        EXPECT_EQ(filesIn(dir), before) << c.name << ": files left behind";
    }
}

// The output file exists beforehand here, so a tool that opened it for writing before it had
// decoded anything would leave it empty.
TEST(SoundtapeFailures, AFailedDecodingLeavesAnExistingImageAlone)
{
    ScratchDir dir;
    const ProcessResult sox = runTool(SOX_BIN, {"-n", "-r", "22050", "-b", "16", "silence.wav", "trim", "0", "1"}, dir);
    ASSERT_EQ(sox.exitStatus, 0) << sox.err;
    dir.write("program.cas", "an earlier image");
    const ProcessResult run = runTool(SOUNDTAPE_BIN, {"silence.wav", "program.cas"}, dir);
    EXPECT_EQ(run.exitStatus, 5);
    EXPECT_EQ(readFileBytes(dir.file("program.cas")), "an earlier image");
    // Besides the old image only the recording may be there, so no temporary file is left behind
    // either.
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"program.cas", "silence.wav"}));
}

// --- Progress ----------------------------------------------------------------------------

// Runs soundtape with a terminal as its output and returns what it showed.
std::string runOnTerminal(const ScratchDir& dir, const std::vector<std::string>& args)
{
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, so both output
    // streams arrive mixed at the parent's end.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // The arguments are names relative to this directory. A child that cannot go on leaves
        // with _exit, which skips the exit handlers and buffers it copied from the test process.
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        // execv wants pointers to non-const characters, though it does not change them, and a null
        // pointer at the end. The strings in args stay alive until the call, so pointing into them
        // is enough.
        std::vector<char*> argv{const_cast<char*>(SOUNDTAPE_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SOUNDTAPE_BIN, argv.data());
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    // Read to the end before waiting for the child: if the parent waited first, a child that
    // filled the terminal's buffer would block and neither would go on. Once the child has closed
    // its side, Linux reports an error instead of an end of file, so any result of 0 or less ends
    // the loop.
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    // A child killed by a signal and one that could not start the program, status 127, both fail
    // here and show what was printed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    return shown;
}

TEST(SoundtapeProgress, ShownOnATerminalOnly)
{
    ScratchDir dir;
    const std::string image = randomImage(1150, 14);
    renderImage(dir, image, "long.wav");
    const std::string shown = runOnTerminal(dir, {"long.wav", "decoded.cas"});
    // Redrawn in place as the file is read, and wiped before the summary.
    size_t updates = 0;
    // Each redraw starts with a carriage return, so counting that prefix counts the updates. The
    // search goes on one character further to find the next one.
    for (size_t at = shown.find("\rDecoding long.wav: "); at != std::string::npos;
         at = shown.find("\rDecoding long.wav: ", at + 1))
        ++updates;
    EXPECT_GE(updates, 5u) << shown;
    // The sequence after the second carriage return erases the line, so the summary does not begin
    // on top of old text. No newline is part of the search, because a terminal turns it into a
    // carriage return and a newline.
    EXPECT_NE(shown.find("\rDecoding long.wav: 100%\r\033[KWrote decoded.cas"), std::string::npos) << shown;
    EXPECT_TRUE(readFileBytes(dir.file("decoded.cas")) == image);
    // Without a terminal (every other test) standard error stays empty.
    const ProcessResult run = runTool(SOUNDTAPE_BIN, {"long.wav", "again.cas"}, dir);
    // The same recording as above, now with its output captured by runTool, so the difference
    // comes from the terminal alone.
    EXPECT_EQ(run.err, "");
}

}  // namespace
