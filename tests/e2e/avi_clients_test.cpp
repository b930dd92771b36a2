// A demo recording as other programs see it: `quillon -d` records the demo
// cartridge headless until it is closed, and FFmpeg's tools, which know
// nothing of this emulator, read the file: ffprobe finds 278 x 208 video at
// 50 frames a second and 22,050 Hz mono sound, counts as many frames as the
// file's header and index, and ffmpeg decodes every frame and sample to
// exactly the pixels and samples the chunks hold. Skipped where ffmpeg or
// ffprobe is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "host_programs.h"
#include "process.h"
#include "stop_process.h"

namespace {

const std::string kBuild = QUILLON_BUILD_DIR;

// The recording's layout: a 324-byte header, then per frame a video chunk
// of 208 rows of 278 16-bit pixels, bottom row first, and a sound chunk of
// 441 samples; the index follows.
constexpr size_t kHeaderSize = 324;
constexpr size_t kChunkHeader = 8;
constexpr size_t kRowBytes = kFrameWidth * 2;
constexpr size_t kVideoBytes = kRowBytes * kFrameHeight;  // 115,648
constexpr size_t kAudioBytes = 441 * 2;
constexpr size_t kFramesField = 48;   // total frames in the main header

uint32_t le32(const std::string& bytes, size_t offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// ffprobe's "key=value" lines of one stream.
std::map<std::string, std::string> probeStream(const std::string& ffprobe, const std::string& file, const std::string& stream,
                                               const std::string& counting, const std::string& entries)
{
    const ProcessResult probe = runProcess({ffprobe, "-v", "error", "-select_streams", stream, counting,
                                            "-show_entries", "stream=" + entries, "-of",
                                            "default=noprint_wrappers=1", file});
    EXPECT_EQ(probe.exitStatus, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    std::map<std::string, std::string> fields;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

TEST(AviClients, FfmpegReadsEveryFrameAndSampleOfADemoRecording)
{
    const std::string ffprobe = hostProgram("ffprobe");
    const std::string ffmpeg = hostProgram("ffmpeg");
    if (ffprobe.empty()) GTEST_SKIP() << "ffprobe is not installed";
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = makeTempDir("e2e-avi");

    // About a second of the demo, then the close request a desktop sends.
    ProcessOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 30;
    const StoppedProcess run =
        runThenTerminate({QUILLON_BIN, "-d", "-b", kBuild + "/bios/bioscv.rom", "-r", kBuild + "/roms/cart.bin"},
                         options, std::string(1, kStatusMark) + " ROM Loaded OK", 1000, 10);
    ASSERT_TRUE(run.signalSent) << "quillon ended before it was closed:\n" << run.result.out << run.result.err;
    ASSERT_FALSE(run.killed) << "quillon did not end after the close request";
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    const std::string avi = dir + "/demo.avi";
    const std::string file = readFileBytes(avi);
    ASSERT_GT(file.size(), kHeaderSize);
    const uint32_t frames = le32(file, kFramesField);
    ASSERT_GT(frames, 10u);
    ASSERT_EQ(file.size(), kHeaderSize + frames * (2 * kChunkHeader + kVideoBytes + kAudioBytes) + kChunkHeader +
                               32 * frames)
        << "the recording is not complete";

    // The streams as ffprobe sees them, every packet read and counted.
    auto video = probeStream(ffprobe, avi, "v:0", "-count_frames",
                             "codec_type,codec_name,pix_fmt,width,height,r_frame_rate,nb_frames,nb_read_frames");
    EXPECT_EQ(video["codec_type"], "video");
    EXPECT_EQ(video["codec_name"], "rawvideo");
    EXPECT_EQ(video["pix_fmt"], "rgb555le");
    EXPECT_EQ(video["width"], "278");
    EXPECT_EQ(video["height"], "208");
    EXPECT_EQ(video["r_frame_rate"], "50/1");
    EXPECT_EQ(video["nb_frames"], std::to_string(frames));
    EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));
    auto audio = probeStream(ffprobe, avi, "a:0", "-count_packets",
                             "codec_type,codec_name,sample_rate,channels,bits_per_sample,nb_read_packets");
    EXPECT_EQ(audio["codec_type"], "audio");
    EXPECT_EQ(audio["codec_name"], "pcm_s16le");
    EXPECT_EQ(audio["sample_rate"], "22050");
    EXPECT_EQ(audio["channels"], "1");
    EXPECT_EQ(audio["bits_per_sample"], "16");
    EXPECT_EQ(audio["nb_read_packets"], std::to_string(frames));

    // A full decode meets no error.
    const ProcessResult decode = runProcess({ffmpeg, "-v", "error", "-xerror", "-i", avi, "-f", "null", "-"});
    EXPECT_EQ(decode.exitStatus, 0) << decode.err;
    EXPECT_EQ(decode.err, "");

    // Decoded without conversion, every frame is its chunk's rows top row
    // first, and the sound is the chunks' samples one after the other.
    const ProcessResult raw = runProcess({ffmpeg, "-v", "error", "-i", avi, "-map", "0:v", "-f", "rawvideo",
                                          "-pix_fmt", "rgb555le", dir + "/video.raw", "-map", "0:a", "-f", "s16le",
                                          dir + "/audio.raw"});
    ASSERT_EQ(raw.exitStatus, 0) << raw.err;
    const std::string pictures = readFileBytes(dir + "/video.raw");
    const std::string sound = readFileBytes(dir + "/audio.raw");
    ASSERT_EQ(pictures.size(), frames * kVideoBytes);
    ASSERT_EQ(sound.size(), frames * kAudioBytes);
    size_t chunk = kHeaderSize;
    int wrongRows = 0, wrongSound = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        ASSERT_EQ(file.compare(chunk, 4, "00db"), 0) << "frame " << f;
        for (int y = 0; y < kFrameHeight; ++y) {
            const size_t stored = chunk + kChunkHeader + (kFrameHeight - 1 - y) * kRowBytes;
            if (pictures.compare(f * kVideoBytes + y * kRowBytes, kRowBytes, file, stored, kRowBytes) != 0)
                ++wrongRows;
        }
        chunk += kChunkHeader + kVideoBytes;
        ASSERT_EQ(file.compare(chunk, 4, "01wb"), 0) << "frame " << f;
        if (sound.compare(f * kAudioBytes, kAudioBytes, file, chunk + kChunkHeader, kAudioBytes) != 0) ++wrongSound;
        chunk += kChunkHeader + kAudioBytes;
    }
    EXPECT_EQ(wrongRows, 0);
    EXPECT_EQ(wrongSound, 0);
    // The demo moves and plays: the frames and the sound are not all alike.
    EXPECT_NE(pictures.compare(0, kVideoBytes, pictures, (frames - 1) * kVideoBytes, kVideoBytes), 0);
    EXPECT_NE(sound.find_first_not_of('\0'), std::string::npos);
    std::filesystem::remove_all(dir);
}

} // namespace
