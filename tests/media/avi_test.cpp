// AVI recording: a short recording parsed back as a RIFF tree, its header
// fields, the chunk pairs with their pixels and samples, the index, the
// failure rules, and recordings of a running machine and of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/machine.h"
#include "machine_harness.h"
#include "media_support.h"
#include "process.h"
#include "sound/psg.h"
#include "snapshot_support.h"
#include "video/avi.h"

namespace {

constexpr uint64_t kFrameCost = 8 + 115648 + 8 + 882;  // one chunk pair

uint32_t framePixel(int frame, int x, int y)
{
    return ((x * 3u + frame * 40u) & 0xFF) << 16 | ((y * 9u) & 0xFF) << 8 | ((x ^ y) & 0xFF);
}

int16_t frameSample(int frame, int i) { return static_cast<int16_t>((i * 149 + frame * 1000) * (i % 2 ? -1 : 1)); }

// What the recorder stores for a pixel: 5 bits of each colour, red on top.
uint16_t expected16(uint32_t pixel)
{
    return static_cast<uint16_t>((((pixel >> 19) & 0x1F) << 10) | (((pixel >> 11) & 0x1F) << 5) |
                                 ((pixel >> 3) & 0x1F));
}

void record(int frames)
{
    ASSERT_NE(aviOpen(), 0);
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x)
                machineMemory.frameBuffer[y * kFrameWidth + x] = framePixel(f, x, y);
        for (int i = 0; i < 441; ++i) renderBuffer[i] = frameSample(f, i);
        renderBuffer[441] = 0x5555;  // beyond the frame's samples: never written
        aviWriteVideoFrame();
        aviWriteAudioChunk();
    }
}

struct RiffChunk {
    std::string id;        // for LIST and RIFF: "LIST/hdrl" and so on
    uint64_t offset;       // of the chunk header
    uint32_t size;
};

// Walks a RIFF tree and lists every chunk; false when a size leads outside
// its parent or the file.
bool walkRiff(const std::string& bytes, uint64_t from, uint64_t to, const std::string& prefix,
              std::vector<RiffChunk>& out)
{
    uint64_t at = from;
    while (at < to) {
        if (at + 8 > to) return false;
        std::string id = bytes.substr(at, 4);
        uint32_t size = le32(bytes, at + 4);
        uint64_t end = at + 8 + size + (size & 1);
        if (end > to) return false;
        if (id == "RIFF" || id == "LIST") {
            std::string type = bytes.substr(at + 8, 4);
            out.push_back({prefix + id + "/" + type, at, size});
            if (!walkRiff(bytes, at + 12, at + 8 + size, prefix + type + ":", out)) return false;
        } else {
            out.push_back({prefix + id, at, size});
        }
        at = end;
    }
    return true;
}

class AviTest : public testing::Test {
protected:
    ScratchDirectory dir{"avi"};
};

TEST_F(AviTest, RecordingOfNFramesIsACompleteRiffFile)
{
    const int n = 3;
    record(n);
    testing::internal::CaptureStdout();
    aviFinish();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(1, kStatusMark) + " Generating AVI Index ... Done\n");
    EXPECT_FALSE(aviIsOpen());

    std::string file = readFileBytes("demo.avi");
    ASSERT_EQ(file.size(), 324 + n * kFrameCost + 8 + 32 * n);

    std::vector<RiffChunk> chunks;
    ASSERT_TRUE(walkRiff(file, 0, file.size(), "", chunks));
    std::vector<std::string> ids;
    for (const RiffChunk& c : chunks) ids.push_back(c.id);
    std::vector<std::string> expected = {
        "RIFF/AVI ",
        "AVI :LIST/hdrl",
        "AVI :hdrl:avih",
        "AVI :hdrl:LIST/strl", "AVI :hdrl:strl:strh", "AVI :hdrl:strl:strf",
        "AVI :hdrl:LIST/strl", "AVI :hdrl:strl:strh", "AVI :hdrl:strl:strf",
        "AVI :LIST/movi",
    };
    for (int f = 0; f < n; ++f) {
        expected.push_back("AVI :movi:00db");
        expected.push_back("AVI :movi:01wb");
    }
    expected.push_back("AVI :idx1");
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(chunks[0].size, file.size() - 8);

    // The header fields that players read.
    struct Field {
        size_t offset;
        int width;
        uint32_t value;
        const char* what;
    } fields[] = {
        {32, 4, 20000, "microseconds per frame"},
        {44, 4, 0x110, "has index, interleaved"},
        {48, 4, n, "total frames"},
        {56, 4, 2, "streams"},
        {64, 4, 278, "width"},
        {68, 4, 208, "height"},
        {128, 4, 1, "video scale"},
        {132, 4, 50, "video rate"},
        {140, 4, n, "video length"},
        {144, 4, 147456, "video buffer"},
        {160, 2, 278, "frame right"},
        {162, 2, 208, "frame bottom"},
        {172, 4, 40, "bitmap header size"},
        {176, 4, 278, "bitmap width"},
        {180, 4, 208, "bitmap height, bottom-up"},
        {184, 2, 1, "planes"},
        {186, 2, 16, "bits per pixel"},
        {188, 4, 0, "uncompressed"},
        {252, 4, 2, "audio scale"},
        {256, 4, 44100, "audio rate"},
        {264, 4, 205065, "audio length, never patched"},
        {276, 4, 2, "audio sample size"},
        {296, 2, 1, "PCM"},
        {298, 2, 1, "mono"},
        {300, 4, 22050, "samples per second"},
        {304, 4, 44100, "bytes per second"},
        {308, 2, 2, "block alignment"},
        {310, 2, 16, "bits per sample"},
        {316, 4, static_cast<uint32_t>(n * kFrameCost + 4), "movie list size"},
    };
    for (const Field& f : fields) {
        uint32_t got = f.width == 2 ? le16(file, f.offset) : le32(file, f.offset);
        EXPECT_EQ(got, f.value) << f.what << " at " << f.offset;
    }
    EXPECT_EQ(file.substr(108, 8), "vidsDIB ");
    EXPECT_EQ(file.substr(232, 4), "auds");
    EXPECT_EQ(file.substr(320, 4), "movi");
}

TEST_F(AviTest, ChunksHoldTheFramesBottomUpIn15BitColourAndTheSamples)
{
    const int n = 2;
    record(n);
    aviFinish();
    std::string file = readFileBytes("demo.avi");
    ASSERT_EQ(file.size(), 324 + n * kFrameCost + 8 + 32 * n);

    for (int f = 0; f < n; ++f) {
        size_t video = 324 + f * kFrameCost;
        ASSERT_EQ(file.substr(video, 4), "00db");
        ASSERT_EQ(le32(file, video + 4), 115648u);
        int mismatches = 0;
        for (int row = 0; row < kFrameHeight; ++row) {
            int y = kFrameHeight - 1 - row;  // the first stored row is the bottom one
            for (int x = 0; x < kFrameWidth; ++x)
                if (le16(file, video + 8 + row * 556 + 2 * x) != expected16(framePixel(f, x, y))) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << "frame " << f;

        size_t audio = video + 8 + 115648;
        ASSERT_EQ(file.substr(audio, 4), "01wb");
        ASSERT_EQ(le32(file, audio + 4), 882u);
        for (int i = 0; i < 441; ++i)
            ASSERT_EQ(static_cast<int16_t>(le16(file, audio + 8 + 2 * i)), frameSample(f, i)) << i;
    }
}

TEST_F(AviTest, PixelConversionKeepsTheTopFiveBitsOfEachColour)
{
    struct Case {
        uint32_t pixel;
        uint16_t stored;
    } cases[] = {
        {0x00FFFFFF, 0x7FFF}, {0x00800000, 0x4000}, {0x0000FF00, 0x03E0},
        {0x000000FF, 0x001F}, {0x00070707, 0x0000}, {0x00080808, 0x0421},
    };
    ASSERT_NE(aviOpen(), 0);
    for (size_t i = 0; i < std::size(cases); ++i)  // one case per pixel of the bottom row
        machineMemory.frameBuffer[207 * kFrameWidth + i] = cases[i].pixel;
    aviWriteVideoFrame();
    aviWriteAudioChunk();
    aviFinish();
    std::string file = readFileBytes("demo.avi");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(le16(file, 324 + 8 + 2 * i), cases[i].stored) << std::hex << cases[i].pixel;
}

TEST_F(AviTest, IndexListsEveryChunkRelativeToTheMovieList)
{
    const int n = 3;
    record(n);
    aviFinish();
    std::string file = readFileBytes("demo.avi");
    size_t index = 324 + n * kFrameCost;
    ASSERT_EQ(file.substr(index, 4), "idx1");
    ASSERT_EQ(le32(file, index + 4), 32u * n);

    struct Entry {
        const char* id;
        uint32_t offset, size;
    } firstThree[] = {{"00db", 4, 115648}, {"01wb", 115660, 882}, {"00db", 116550, 115648}};
    for (int e = 0; e < 3; ++e) {
        size_t at = index + 8 + 16 * e;
        EXPECT_EQ(file.substr(at, 4), firstThree[e].id);
        EXPECT_EQ(le32(file, at + 4), 0x10u);
        EXPECT_EQ(le32(file, at + 8), firstThree[e].offset);
        EXPECT_EQ(le32(file, at + 12), firstThree[e].size);
    }
    for (int e = 0; e < 2 * n; ++e) {  // every entry points at its chunk
        size_t at = index + 8 + 16 * e;
        size_t chunk = 320 + le32(file, at + 8);
        EXPECT_EQ(file.substr(chunk, 4), file.substr(at, 4)) << "entry " << e;
        EXPECT_EQ(le32(file, chunk + 4), le32(file, at + 12)) << "entry " << e;
        EXPECT_EQ(le32(file, at + 4), 0x10u) << "entry " << e;
    }
}

TEST_F(AviTest, AFileThatCannotBeCreatedIsSilentlyNotRecorded)
{
    std::filesystem::create_directory("demo.avi");  // fopen of a directory fails
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(aviOpen(), 0);
    EXPECT_FALSE(aviIsOpen());
    aviWriteVideoFrame();
    aviWriteAudioChunk();
    aviFinish();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(AviTest, AWriteErrorStopsTheRecordingAndLeavesThePlaceholders)
{
    {
        // Room for the header, one frame and part of the second frame's picture.
        FileSizeLimit limit(324 + kFrameCost + 60000);
        testing::internal::CaptureStderr();
        record(4);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "!!! Error writing AVI\n");
    }
    EXPECT_FALSE(aviIsOpen());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    aviFinish();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    std::string file = readFileBytes("demo.avi");
    ASSERT_GE(file.size(), 324u + kFrameCost);
    EXPECT_LE(file.size(), 324u + kFrameCost + 60000);
    EXPECT_EQ(le32(file, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(file, 48), 794u);
    EXPECT_EQ(le32(file, 140), 794u);
    EXPECT_EQ(le32(file, 316), 0xFFFFFFFFu);
    EXPECT_EQ(file.find("idx1"), std::string::npos);
}

// The player's frame drives the recorder: a running program's frames and
// sound end up in the file, one pair per emulated frame.
TEST(AviRecording, TheRunningMachineIsRecordedFrameByFrame)
{
    ScratchDirectory dir("avi-run");
    ASSERT_TRUE(bootBusyMachine(ModelCreatiVision, 22050, 14));  // past the program's set-up
    settings.demoRecording = 1;
    ASSERT_NE(aviOpen(), 0);
    const int n = 12;
    harnessRunFrames(n);  // each frame is recorded at its end, the last one too
    testing::internal::CaptureStdout();
    aviFinish();
    testing::internal::GetCapturedStdout();
    settings.demoRecording = 0;
    harnessShutdown();

    std::string file = readFileBytes("demo.avi");
    ASSERT_EQ(file.size(), 324 + n * kFrameCost + 8 + 32 * n);
    EXPECT_EQ(le32(file, 48), uint32_t(n));
    EXPECT_EQ(le32(file, 140), uint32_t(n));
    std::vector<RiffChunk> chunks;
    ASSERT_TRUE(walkRiff(file, 0, file.size(), "", chunks));

    // By now the program sounds two tones and noise and keeps changing the
    // picture.
    int loudFrames = 0;
    std::set<std::string> pictures;
    for (int f = 0; f < n; ++f) {
        size_t video = 324 + f * kFrameCost;
        pictures.insert(file.substr(video + 8, 115648));
        size_t audio = video + 8 + 115648;
        ASSERT_EQ(file.substr(audio, 4), "01wb");
        int16_t peak = 0;
        for (int i = 0; i < 441; ++i) peak = std::max<int16_t>(peak, std::abs(int16_t(le16(file, audio + 8 + 2 * i))));
        if (peak > 1000) ++loudFrames;
    }
    EXPECT_EQ(loudFrames, n);
    EXPECT_EQ(pictures.size(), size_t(n));
}

// The recorder's sound is the generator's band-limited output: a tone
// above the band (31.25 kHz, which unfiltered would fold to 9.2 kHz at the
// file's 22,050 samples a second) leaves the file silent, a tone in the band
// keeps its level.
TEST(AviRecording, ATonePastTheAudioBandLeavesTheSoundTrackSilent)
{
    struct Case {
        uint8_t period;
        double rmsLow;  // RMS over the recorded frames, share of full level
        double rmsHigh;
    };
    const Case cases[] = {{2, 0.0, 0.01}, {57, 0.95, 1.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.period));
        ScratchDirectory dir("avi-band");
        ASSERT_TRUE(bootBusyMachine(ModelCreatiVision, 22050, 14));  // past the program's set-up
        // Tone 0 and noise off (the program only changes tone 0's period);
        // tone 1 at full level with the period of the case.
        for (uint8_t b : {uint8_t{0x9F}, uint8_t{0xFF}, static_cast<uint8_t>(0xA0 | (c.period & 0x0F)),
                          static_cast<uint8_t>(c.period >> 4), uint8_t{0xB0}})
            psgWrite(b);
        settings.demoRecording = 1;
        ASSERT_NE(aviOpen(), 0);
        const int n = 6;
        harnessRunFrames(n);
        testing::internal::CaptureStdout();
        aviFinish();
        testing::internal::GetCapturedStdout();
        settings.demoRecording = 0;
        harnessShutdown();

        const std::string file = readFileBytes("demo.avi");
        ASSERT_EQ(file.size(), 324 + n * kFrameCost + 8 + 32 * n);
        // The first frame holds the writes' own steps.
        double energy = 0;
        int samples = 0;
        for (int f = 1; f < n; ++f) {
            const size_t audio = 324 + f * kFrameCost + 8 + 115648;
            ASSERT_EQ(file.substr(audio, 4), "01wb");
            for (int i = 0; i < 441; ++i, ++samples) {
                const double v = int16_t(le16(file, audio + 8 + 2 * i));
                energy += v * v;
            }
        }
        const double rms = std::sqrt(energy / samples) / toneAmplitude[0];
        EXPECT_GE(rms, c.rmsLow);
        EXPECT_LE(rms, c.rmsHigh);
    }
}

// The program as a user runs it: "quillon -d" with the free BIOS and the
// demo cartridge records until the window is closed (here the terminate
// signal, which the media library turns into a quit event), then completes
// the file at shutdown. On a host without a sound device the run and the
// recording go on alike, its sound included, after one warning line.
TEST(AviProgram, ARunIsRecordedUntilTheEmulatorIsClosed)
{
    struct Case {
        const char* audioDriver;
        const char* warning;   // the end of the one line on standard error, or none
    };
    const Case cases[] = {
        {"dummy", nullptr},
        {"no-such-driver", " - playing on without sound\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audioDriver);
        ScratchDirectory dir("avi-program");
        const std::string build = QUILLON_BUILD_DIR;
        std::vector<std::string> args = {QUILLON_BIN, "-d", "-b", build + "/bios/bioscv.rom", "-r",
                                         build + "/roms/cart.bin"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", std::string("SDL_AUDIODRIVER=") + c.audioDriver};
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);

        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(pid, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int waited = 0; waited < 300 && !ended; ++waited) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "quillon did not stop after the quit request";
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string mark(1, kStatusMark);
        std::string out = readFileBytes("out.txt");
        EXPECT_NE(out.find(mark + " Demo recording enabled. Audio will be muted.\n"), std::string::npos) << out;
        const std::string done = mark + " Generating AVI Index ... Done\n";
        ASSERT_GE(out.size(), done.size());
        EXPECT_EQ(out.substr(out.size() - done.size()), done);
        const std::string err = readFileBytes("err.txt");
        if (c.warning == nullptr) {
            EXPECT_EQ(err, "");
        } else {
            // One line: the warning, whatever the sound system had to say.
            EXPECT_EQ(err.rfind("Error opening audio device SDL: ", 0), 0u) << err;
            EXPECT_TRUE(err.size() > std::strlen(c.warning) &&
                        err.compare(err.size() - std::strlen(c.warning), std::string::npos, c.warning) == 0)
                << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }

        std::string file = readFileBytes("demo.avi");
        ASSERT_GT(file.size(), 324u);
        const uint32_t n = le32(file, 48);
        EXPECT_GT(n, 10u);  // about 75 frames in 1.5 s at 50 frames a second
        EXPECT_EQ(le32(file, 140), n);
        ASSERT_EQ(file.size(), 324 + n * kFrameCost + 8 + 32 * n);
        std::vector<RiffChunk> chunks;
        ASSERT_TRUE(walkRiff(file, 0, file.size(), "", chunks));
        EXPECT_EQ(chunks.back().id, "AVI :idx1");
        EXPECT_EQ(chunks.back().size, 32 * n);
        // The demo cartridge plays a tune: the second half of the recording has sound.
        int loud = 0;
        for (uint32_t f = n / 2; f < n; ++f) {
            size_t audio = 324 + f * kFrameCost + 8 + 115648;
            for (int i = 0; i < 441; ++i)
                if (int16_t(le16(file, audio + 8 + 2 * i)) != 0) {
                    ++loud;
                    break;
                }
        }
        EXPECT_GT(loud, 0);
    }
}

TEST(AviLimit, RecordingStopsBeforeTheRiffSizesOverflow)
{
    // The largest recording the check lets through still has a 32-bit RIFF
    // size; one frame more would not.
    auto fileLength = [](uint64_t frames) { return 324 + frames * kFrameCost + 8 + 32 * frames; };
    uint64_t frames = 0;
    uint64_t step = 1u << 20;
    while (step > 0) {  // largest count whose chunks the check accepts one by one
        if (aviFrameFits(324 + (frames + step - 1) * kFrameCost, frames + step - 1)) frames += step;
        else step /= 2;
    }
    EXPECT_LE(fileLength(frames) - 8, 0xFFFFFFFFull);
    EXPECT_GT(fileLength(frames + 1) - 8, 0xFFFFFFFFull);
    EXPECT_TRUE(aviFrameFits(324, 0));
}

}  // namespace
