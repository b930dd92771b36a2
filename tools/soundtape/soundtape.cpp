// soundtape: turns a WAV recording of a cassette back into a cassette image,
// the reverse of tapesound. Every cycle of the tape signal becomes one bit
// cell of the image, a long cycle a 1 cell and a short cycle a 0 cell, eight
// cells to a byte with the first in bit 7, exactly as the emulator's deck
// records them. Quiet stretches carry no cells. The decoder follows the
// recording's level, offset, polarity and speed (see tapedecoder.h).
//
// The decoded cells are checked against the records they hold (line
// packets and program blocks, see takes.h); given several recordings of one
// tape, the image is put together from the pieces that are good in any.
//
// Usage: soundtape recording.wav [another.wav ...] program.cas
// Standard output: the banner and a summary. Standard error: failures and
// warnings, and the progress of a long file when it is a terminal.
// Exit status: 0 on success (also after a warning), ExitDamaged when the
// image was written but holds damage (a checksum that fails, unclear
// cycles), otherwise the status of the failure, see the Exit* constants.
// After a failure no image is left: the image is written to a temporary
// file beside it and renamed at the end.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cassette/cassette.h"
#include "common/outfile/replacefile.h"
#include "tools/soundtape/takes.h"
#include "tools/soundtape/tapedecoder.h"
#include "tools/soundtape/wavfile.h"

constexpr int ExitOk = 0;
constexpr int ExitUsage = 1;
constexpr int ExitCannotRead = 2;
constexpr int ExitNotWav = 3;        // not a WAV file, or its header is cut short
constexpr int ExitUnsupported = 4;   // compressed or otherwise unreadable samples
constexpr int ExitNoSignal = 5;
constexpr int ExitCannotWrite = 6;
constexpr int ExitDamaged = 7;       // the image is written, but damaged blocks or unclear cycles are in it

constexpr size_t kFramesPerRead = 16384;
constexpr double kProgressStep = 0.01;      // progress is redrawn every 1 % of the file
constexpr int kSecondsPerMinute = 60;
constexpr long kMillisecondsPerSecond = 1000;
constexpr long kTenthsPerSecond = 10;
constexpr int kPercent = 100;
constexpr const char* kEraseLine = "\r\033[K";   // back to the line's start and clear it

namespace {

// m:ss.sss, or m:ss.s for the time of a block.
std::string timeText(double seconds, long fractions = kMillisecondsPerSecond)
{
    const long parts = std::lround(seconds * double(fractions));
    const long whole = parts / fractions;
    const int digits = fractions == kTenthsPerSecond ? 1 : 3;
    char text[48];  // room for the widest long values the format can take
    std::snprintf(text, sizeof text, "%ld:%02ld.%0*ld", whole / kSecondsPerMinute, whole % kSecondsPerMinute, digits,
                  parts % fractions);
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

// One recording: its file while it is open, then what was decoded from it.
struct Recording {
    std::string name;
    std::FILE* file = nullptr;
    WavFile wav;
    DecoderReport report;
};

double cellTime(const Take& take, size_t cell)
{
    if (take.times.empty()) return 0;
    return take.times[std::min(cell, take.times.size() - 1)];
}

// "line packet, line 20", "program block", ...
std::string pieceName(const Take& take, const Piece& piece)
{
    if (piece.record == kTapeStart) return "start of the tape";
    if (piece.record == kTapeEnd) return "end of the tape";
    const TapeRecord& record = take.records[size_t(piece.record)];
    if (record.kind == RecordProgramBlock) return "program block";
    if (record.endPacket) return "line packet, end of program";
    if (record.lineNumber >= 0) return "line packet, line " + std::to_string(record.lineNumber);
    return "line packet";
}

std::string problemText(unsigned problems)
{
    struct Text { unsigned problem; const char* text; };
    static const Text kTexts[] = {
        {ProblemChecksum, "its checksum fails"},
        {ProblemCutShort, "cut short"},
        {ProblemUnclear, "unclear cycles"},
        {ProblemUnclearAround, "unclear cycles after it"},
        {ProblemUnreadable, "cells after it that no block explains"},
    };
    std::string text;
    for (const Text& t : kTexts)
        if (problems & t.problem) text += (text.empty() ? "" : ", ") + std::string(t.text);
    return text;
}

// "line packet at 0:03.4 (line 20): its checksum fails"
std::string damageLine(const Take& take, const Piece& piece)
{
    if (piece.record < 0)
        return pieceName(take, piece) + ": unclear cycles at " + timeText(cellTime(take, piece.problemCell), kTenthsPerSecond);
    const TapeRecord& record = take.records[size_t(piece.record)];
    std::string text = record.kind == RecordProgramBlock ? "program block" : "line packet";
    text += " at " + timeText(cellTime(take, record.start), kTenthsPerSecond);
    if (record.kind == RecordLinePacket && record.endPacket) text += " (end of program)";
    else if (record.kind == RecordLinePacket && record.lineNumber >= 0) text += " (line " + std::to_string(record.lineNumber) + ")";
    return text + ": " + problemText(piece.problems);
}

void printChecked(const Take& take)
{
    size_t counts[2] = {0, 0};
    for (const TapeRecord& record : take.records) ++counts[record.kind];
    std::string text;
    if (counts[RecordLinePacket]) text = std::to_string(counts[RecordLinePacket]) + (counts[RecordLinePacket] == 1 ? " line packet" : " line packets");
    if (counts[RecordProgramBlock])
        text += (text.empty() ? "" : ", ") + std::to_string(counts[RecordProgramBlock])
                + (counts[RecordProgramBlock] == 1 ? " program block" : " program blocks");
    std::printf("Blocks checked: %s\n", text.empty() ? "none found" : text.c_str());
}

// Gaps, unclear cycles, skipped stretches and damaged blocks of one recording.
void printRecordingSummary(const Recording& recording, const Take& take)
{
    const DecoderReport& report = recording.report;
    std::printf("Gaps: %llu\n", (unsigned long long)(report.blocks ? report.blocks - 1 : 0));
    std::vector<double> unclear;
    for (size_t i = 0; i < take.flags.size() && unclear.size() < kMaxGuessTimes; ++i)
        if (take.flags[i] & kCellUnclear) unclear.push_back(take.times[i]);
    std::printf("Unclear cycles: %llu\n", (unsigned long long)report.guesses);
    listTimes(unclear, report.guesses);
    if (report.dropped) {
        std::printf("Stretches that were not cassette signal, skipped: %llu\n", (unsigned long long)report.dropped);
        listTimes(report.droppedTimes, report.dropped);
    }
    printChecked(take);
    std::vector<std::string> damaged;
    for (const Piece& piece : take.pieces)
        if (piece.problems) damaged.push_back(damageLine(take, piece));
    std::printf("Damaged blocks: %zu\n", damaged.size());
    for (const std::string& line : damaged) std::printf("  %s\n", line.c_str());
}

int fail(ReplacingFile& out, std::vector<Recording>& recordings, int status, const std::string& message)
{
    std::fprintf(stderr, "soundtape: %s\n", message.c_str());
    replacingDiscard(out);
    for (Recording& recording : recordings)
        if (recording.file) {
            std::fclose(recording.file);
            recording.file = nullptr;
        }
    return status;
}

// Opens a recording and reads its header; 0 or the failure's status.
int openRecording(ReplacingFile& out, std::vector<Recording>& recordings, Recording& recording)
{
    const std::string& name = recording.name;
    recording.file = std::fopen(name.c_str(), "rb");
    struct stat info;
    if (!recording.file || fstat(fileno(recording.file), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(out, recordings, ExitCannotRead, "Cannot open " + name + " for reading");
    std::string problem;
    switch (wavOpen(recording.wav, recording.file, problem)) {
    case WavOk: break;
    case WavNotWav: return fail(out, recordings, ExitNotWav, name + " is not a WAV file");
    case WavCutShort: return fail(out, recordings, ExitNotWav, name + ": " + problem);
    case WavUnsupported: return fail(out, recordings, ExitUnsupported, name + ": " + problem);
    case WavReadError: return fail(out, recordings, ExitCannotRead, "Cannot read " + name);
    }
    struct stat target;
    if (stat(out.name.c_str(), &target) == 0 && target.st_dev == info.st_dev && target.st_ino == info.st_ino)
        return fail(out, recordings, ExitCannotWrite, "Cannot write " + out.name + " over the recording");
    return 0;
}

// Decodes an opened recording; 0 or the failure's status.
int decodeRecording(ReplacingFile& out, std::vector<Recording>& recordings, size_t index, Take& take, const std::string& label)
{
    Recording& recording = recordings[index];
    WavFile& wav = recording.wav;
    const std::string& name = recording.name;
    if (wav.streamed)
        std::fprintf(stderr, "soundtape: warning: %s gives no data size; decoding to the end of the file\n", name.c_str());
    else if (wav.cut)
        std::fprintf(stderr, "soundtape: warning: %s ends %llu bytes into a data chunk of %llu; decoding what is there\n",
                     name.c_str(), (unsigned long long)wav.dataBytes, (unsigned long long)wav.declaredBytes);

    bool readFailed = false;
    const int channel = wavLoudestChannel(wav, readFailed);
    const double seconds = double(wav.frames) / wav.sampleRate;
    std::printf("%s: %u Hz, %s, %s, %s\n", label.c_str(), wav.sampleRate, wavEncodingName(wav).c_str(),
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
            std::fprintf(stderr, "\rDecoding %s: %3d%%", name.c_str(), int(done * kPercent));
            shown = done;
        }
    }
    if (showProgress) std::fputs(kEraseLine, stderr);
    if (readFailed) return fail(out, recordings, ExitCannotRead, "Cannot read " + name);
    std::fclose(recording.file);
    recording.file = nullptr;

    decoderFinish(decoder);
    if (!decoder.report.signal) return fail(out, recordings, ExitNoSignal, name + " holds no cassette signal");
    recording.report = decoder.report;
    take.flags.swap(decoder.cellFlags);
    take.times.swap(decoder.cellTimes);
    takeCheck(take, int(index));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("SOUNDTAPE Conversion Utility\n\n");
    std::fflush(stdout);
    if (argc < 3) {
        std::fprintf(stderr, "Usage: soundtape recording.wav [another.wav ...] program.cas\n");
        return ExitUsage;
    }
    const std::string outputName = argv[argc - 1];
    ReplacingFile out;
    out.name = outputName;
    std::vector<Recording> recordings(size_t(argc - 2));
    for (size_t i = 0; i < recordings.size(); ++i) {
        recordings[i].name = argv[i + 1];
        if (const int status = openRecording(out, recordings, recordings[i])) return status;
    }
    if (!replacingOpen(out, outputName)) return fail(out, recordings, ExitCannotWrite, "Cannot write " + outputName);

    const bool several = recordings.size() > 1;
    std::vector<Take> takes(recordings.size());
    for (size_t i = 0; i < recordings.size(); ++i) {
        const std::string label = several ? "Recording " + std::to_string(i + 1) + ", " + recordings[i].name : "Recording";
        if (const int status = decodeRecording(out, recordings, i, takes[i], label)) return status;
    }

    const std::vector<Piece> pieces = takesMerge(takes);
    CellWriter image;
    for (uint8_t cell : takesCells(takes, pieces)) cassettePutBit(image, cell);
    const uint64_t cells = uint64_t(image.bytes.size()) * kCellsPerByte + uint64_t(image.count);
    const int filled = cassetteFinishBytes(image);
    std::fwrite(image.bytes.data(), 1, image.bytes.size(), out.file);
    if (!replacingCommit(out)) return fail(out, recordings, ExitCannotWrite, "Cannot write " + outputName);

    size_t damaged = 0;
    for (const Piece& piece : pieces) damaged += piece.problems != 0;
    if (!several) {
        std::printf("Wrote %s: %zu bytes, %llu cells", outputName.c_str(), image.bytes.size(), (unsigned long long)cells);
        if (filled) std::printf(" (%d cells of value 0 added to fill the last byte)", filled);
        std::printf("\n");
        printRecordingSummary(recordings.front(), takes.front());
    } else {
        for (size_t i = 0; i < recordings.size(); ++i) {
            std::printf("\nRecording %zu, %s:\n", i + 1, recordings[i].name.c_str());
            printRecordingSummary(recordings[i], takes[i]);
        }
        std::printf("\nWrote %s: %zu bytes, %llu cells", outputName.c_str(), image.bytes.size(), (unsigned long long)cells);
        if (filled) std::printf(" (%d cells of value 0 added to fill the last byte)", filled);
        std::printf(", block by block from:\n");
        for (const Piece& piece : pieces) {
            const Take& take = takes[size_t(piece.take)];
            if (piece.problems)
                std::printf("  %s: damaged in every recording, kept from recording %d (%s)\n", pieceName(take, piece).c_str(),
                            piece.take + 1, damageLine(take, piece).c_str());
            else
                std::printf("  %s: recording %d\n", pieceName(take, piece).c_str(), piece.take + 1);
        }
        std::printf("Damaged blocks: %zu\n", damaged);
    }
    if (damaged == 0) return ExitOk;
    std::fprintf(stderr, "soundtape: the image holds %zu damaged %s (see the summary); it is written as it was read\n", damaged,
                 damaged == 1 ? "block" : "blocks");
    return ExitDamaged;
}
