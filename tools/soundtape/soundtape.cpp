// soundtape: turns a WAV recording of a cassette back into a cassette image,
// the reverse of tapesound. Every cycle of the tape signal becomes one bit
// cell of the image, a long cycle a 1 cell and a short cycle a 0 cell, eight
// cells to a byte with the first in bit 7, exactly as the emulator's deck
// records them. Quiet stretches carry no cells. The decoder follows the
// recording's level, offset, polarity and speed (see tapedecoder.h).
//
// Usage: soundtape recording.wav program.cas
// Standard output: the banner and a summary. Standard error: failures and
// warnings, and the progress of a long file when it is a terminal.
// Exit status: 0 on success (also after a warning), otherwise the status of
// the failure, see the Exit* constants. After a failure no image is left:
// the image is written to a temporary file beside it and renamed at the end.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cassette/cassette.h"
#include "common/outfile/replacefile.h"
#include "tools/soundtape/tapedecoder.h"
#include "tools/soundtape/wavfile.h"

constexpr int ExitOk = 0;
constexpr int ExitUsage = 1;
constexpr int ExitCannotRead = 2;
constexpr int ExitNotWav = 3;        // not a WAV file, or its header is cut short
constexpr int ExitUnsupported = 4;   // compressed or otherwise unreadable samples
constexpr int ExitNoSignal = 5;
constexpr int ExitCannotWrite = 6;

constexpr size_t kFramesPerRead = 16384;
constexpr double kProgressStep = 0.01;      // progress is redrawn every 1 % of the file
constexpr int kSecondsPerMinute = 60;
constexpr long kMillisecondsPerSecond = 1000;
constexpr int kPercent = 100;
constexpr const char* kEraseLine = "\r\033[K";   // back to the line's start and clear it

namespace {

std::string timeText(double seconds)
{
    const long millis = std::lround(seconds * kMillisecondsPerSecond);
    const long whole = millis / kMillisecondsPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", whole / kSecondsPerMinute, whole % kSecondsPerMinute,
                  millis % kMillisecondsPerSecond);
    return text;
}

std::string channelText(const WavFile& wav, int channel)
{
    if (wav.channels == 1) return "mono";
    if (wav.channels == 2) return std::string("stereo, signal in the ") + (channel == 0 ? "left" : "right") + " channel";
    return std::to_string(wav.channels) + " channels, signal in channel " + std::to_string(channel + 1);
}

void listTimes(const std::vector<double>& times, uint64_t total)
{
    for (double t : times) std::printf("  at %s\n", timeText(t).c_str());
    if (total > times.size()) std::printf("  and %llu more\n", (unsigned long long)(total - times.size()));
}

int fail(ReplacingFile& out, std::FILE* input, int status, const std::string& message)
{
    std::fprintf(stderr, "soundtape: %s\n", message.c_str());
    replacingDiscard(out);
    if (input) std::fclose(input);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("SOUNDTAPE Conversion Utility\n\n");
    std::fflush(stdout);
    if (argc != 3) {
        std::fprintf(stderr, "Usage: soundtape recording.wav program.cas\n");
        return ExitUsage;
    }
    const std::string inputName = argv[1];
    const std::string outputName = argv[2];
    ReplacingFile out;

    std::FILE* input = std::fopen(inputName.c_str(), "rb");
    struct stat info;
    if (!input || fstat(fileno(input), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(out, input, ExitCannotRead, "Cannot open " + inputName + " for reading");
    WavFile wav;
    std::string problem;
    switch (wavOpen(wav, input, problem)) {
    case WavOk: break;
    case WavNotWav: return fail(out, input, ExitNotWav, inputName + " is not a WAV file");
    case WavCutShort: return fail(out, input, ExitNotWav, inputName + ": " + problem);
    case WavUnsupported: return fail(out, input, ExitUnsupported, inputName + ": " + problem);
    case WavReadError: return fail(out, input, ExitCannotRead, "Cannot read " + inputName);
    }
    struct stat target;
    if (stat(outputName.c_str(), &target) == 0 && target.st_dev == info.st_dev && target.st_ino == info.st_ino)
        return fail(out, input, ExitCannotWrite, "Cannot write " + outputName + " over the recording");
    if (!replacingOpen(out, outputName)) return fail(out, input, ExitCannotWrite, "Cannot write " + outputName);
    if (wav.streamed)
        std::fprintf(stderr, "soundtape: warning: %s gives no data size; decoding to the end of the file\n",
                     inputName.c_str());
    else if (wav.cut)
        std::fprintf(stderr, "soundtape: warning: %s ends %llu bytes into a data chunk of %llu; decoding what is there\n",
                     inputName.c_str(), (unsigned long long)wav.dataBytes, (unsigned long long)wav.declaredBytes);

    bool readFailed = false;
    const int channel = wavLoudestChannel(wav, readFailed);
    const double seconds = double(wav.frames) / wav.sampleRate;
    std::printf("Recording: %u Hz, %s, %s, %s\n", wav.sampleRate, wavEncodingName(wav).c_str(),
                channelText(wav, channel).c_str(), timeText(seconds).c_str());
    std::fflush(stdout);

    static TapeDecoder decoder;
    decoderInit(decoder, wav.sampleRate);
    std::vector<float> samples(kFramesPerRead);
    const bool showProgress = isatty(STDERR_FILENO) && wav.frames > 0;
    double shown = -1;
    size_t got;
    while (!readFailed && (got = wavReadChannel(wav, channel, samples.data(), samples.size(), readFailed)) > 0) {
        decoderFeed(decoder, samples.data(), got);
        const double done = double(wav.framesRead) / double(wav.frames);
        if (showProgress && done - shown >= kProgressStep) {
            std::fprintf(stderr, "\rDecoding %s: %3d%%", inputName.c_str(), int(done * kPercent));
            shown = done;
        }
    }
    if (showProgress) std::fputs(kEraseLine, stderr);
    if (readFailed) return fail(out, input, ExitCannotRead, "Cannot read " + inputName);
    std::fclose(input);
    input = nullptr;

    const int filled = decoderFinish(decoder);
    const DecoderReport& report = decoder.report;
    if (!report.signal)
        return fail(out, input, ExitNoSignal, inputName + " holds no cassette signal");
    std::fwrite(decoder.cells.bytes.data(), 1, decoder.cells.bytes.size(), out.file);
    if (!replacingCommit(out)) return fail(out, input, ExitCannotWrite, "Cannot write " + outputName);

    std::printf("Wrote %s: %zu bytes, %llu cells", outputName.c_str(), decoder.cells.bytes.size(),
                (unsigned long long)report.cells);
    if (filled) std::printf(" (%d cells of value 0 added to fill the last byte)", filled);
    std::printf("\nGaps: %llu\n", (unsigned long long)(report.blocks ? report.blocks - 1 : 0));
    std::printf("Unclear cycles: %llu\n", (unsigned long long)report.guesses);
    listTimes(report.guessTimes, report.guesses);
    if (report.dropped) {
        std::printf("Stretches that were not cassette signal, skipped: %llu\n", (unsigned long long)report.dropped);
        listTimes(report.droppedTimes, report.dropped);
    }
    return ExitOk;
}
