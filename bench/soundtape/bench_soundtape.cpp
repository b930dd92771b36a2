// Speed of soundtape's decoding: seconds of tape decoded per second of
// processor time, the whole path from the WAV file on disk through the
// decoder to the cells and their check against the records they hold, for
// the sample rates and layouts recordings come in. The recording is a random cell stream as tapesound plays it (19- and
// 10-sample cycles at 22,050 Hz, scaled to the other rates), with a short
// silence after every 748 cells. The goal is 200 seconds of tape per
// second: a 30-minute cassette side in 9 seconds.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tools/soundtape/takes.h"
#include "tools/soundtape/tapedecoder.h"
#include "tools/soundtape/wavfile.h"

namespace {

constexpr double kTapeSeconds = 120;          // of recording per run
constexpr double kLongCycleSeconds = 19.0 / 22050;
constexpr double kShortCycleSeconds = 10.0 / 22050;
constexpr double kGapSeconds = 256.0 / 22050;
constexpr int kCellsBetweenGaps = 748;
constexpr double kAmplitude = 0.9;
constexpr size_t kFramesPerRead = 16384;

double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void put16(std::string& s, uint16_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// A 16-bit WAV of random cells; with two channels the signal is on the right.
std::string recording(uint32_t rate, uint16_t channels)
{
    std::mt19937 random(1);
    std::string data;
    const size_t total = size_t(kTapeSeconds * rate);
    size_t frames = 0;
    int cells = 0;
    auto frame = [&](double value) {
        for (uint16_t c = 0; c < channels; ++c) put16(data, uint16_t(int16_t(c + 1 == channels ? value * 32767 : 0)));
        ++frames;
    };
    while (frames < total) {
        const double cycle = (random() & 1) ? kLongCycleSeconds : kShortCycleSeconds;
        const size_t n = size_t(std::lround(cycle * rate));
        for (size_t i = 0; i < n; ++i) frame(kAmplitude * std::sin(2 * M_PI * double(i) / double(n)));
        if (++cells % kCellsBetweenGaps == 0)
            for (size_t i = 0; i < size_t(kGapSeconds * rate); ++i) frame(0);
    }
    std::string wav = "RIFF";
    put32(wav, uint32_t(36 + data.size()));
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, channels);
    put32(wav, rate);
    put32(wav, rate * channels * 2);
    put16(wav, uint16_t(channels * 2));
    put16(wav, 16);
    wav += "data";
    put32(wav, uint32_t(data.size()));
    return wav + data;
}

// Decodes the file as soundtape does; returns the tape seconds per second.
double decodeSpeed(const std::string& path, uint64_t& cells)
{
    const double start = threadSeconds();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return 0;
    WavFile wav;
    std::string problem;
    if (wavOpen(wav, file, problem) != WavOk) {
        std::fclose(file);
        return 0;
    }
    bool failed = false;
    const int channel = wavLoudestChannel(wav, failed);
    static TapeDecoder decoder;
    decoderInit(decoder, wav.sampleRate);
    std::vector<float> samples(kFramesPerRead);
    size_t got;
    while ((got = wavReadChannel(wav, channel, samples.data(), samples.size(), failed)) > 0)
        decoderFeed(decoder, samples.data(), got);
    decoderFinish(decoder);
    std::fclose(file);
    Take take;
    take.flags.swap(decoder.cellFlags);
    take.times.swap(decoder.cellTimes);
    takeCheck(take, 0);
    cells = decoder.report.cells;
    const double seconds = threadSeconds() - start;
    return double(wav.frames) / wav.sampleRate / seconds;
}

}  // namespace

int main()
{
    char directory[] = "/tmp/quillon-bench-soundtape-XXXXXX";
    if (mkdtemp(directory) == nullptr) return 1;
    struct Layout { const char* name; uint32_t rate; uint16_t channels; };
    const Layout layouts[] = {
        {"22050_mono", 22050, 1},
        {"44100_stereo", 44100, 2},
        {"8000_mono", 8000, 1},
        {"96000_mono", 96000, 1},
        {"192000_mono", 192000, 1},
    };
    int status = 0;
    for (const Layout& layout : layouts) {
        const std::string path = std::string(directory) + "/" + layout.name + ".wav";
        const std::string wav = recording(layout.rate, layout.channels);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(wav.data(), 1, wav.size(), file) != wav.size()) status = 1;
        if (file) std::fclose(file);
        uint64_t cells = 0;
        const double speed = decodeSpeed(path, cells);
        std::printf("soundtape_tape_seconds_per_second_%s: %.0f\n", layout.name, speed);
        std::fprintf(stderr, "(%llu cells from %.0f s of tape)\n", (unsigned long long)cells, kTapeSeconds);
        std::fflush(stderr);
        std::remove(path.c_str());
    }
    std::remove(directory);
    return status;
}
