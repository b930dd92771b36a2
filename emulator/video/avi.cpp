// AVI demo recording. The file is a RIFF "AVI " form: a fixed header that
// describes a 278 x 208, 16-bit, 50 frames-per-second video stream and a
// 22050 Hz mono 16-bit audio stream, then one "00db" video chunk and one
// "01wb" audio chunk per emulated frame, then an "idx1" index. The sizes and
// frame counts that are unknown while recording are written as placeholders
// and patched when the recording is finished at shutdown. Everything runs
// on the emulation thread; the audio device stays paused while recording.
#include "video/avi.h"

#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "core/machine.h"
#include "sound/psg.h"

namespace {

// --- Header values ------------------------------------------------------------
constexpr uint32_t kPlaceholder = 0xFFFFFFFF;      // size patched at shutdown
constexpr uint32_t kFramesPlaceholder = 794;       // frame count patched at shutdown
constexpr uint32_t kHdrlListBytes = 292;
constexpr uint32_t kMainHeaderBytes = 56;
constexpr uint32_t kMicrosecondsPerFrame = 20000;
constexpr uint32_t kMaxBytesPerSecond = 3700403;
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifInterleaved = 0x100;
constexpr uint32_t kStreamCount = 2;
constexpr uint32_t kVideoListBytes = 116;
constexpr uint32_t kStreamHeaderBytes = 56;
constexpr uint32_t kFramesPerSecond = 50;
constexpr uint32_t kVideoSuggestedBuffer = 147456;
constexpr uint32_t kDefaultQuality = 0xFFFFFFFF;
constexpr uint32_t kBitmapHeaderBytes = 40;
constexpr uint16_t kPixelBits = 16;
constexpr uint32_t kBitmapImageBytes = 147456;
constexpr uint32_t kAudioListBytes = 92;
constexpr uint32_t kAudioScale = 2;
constexpr uint32_t kAudioRate = 44100;             // rate / scale = 22050 samples a second
constexpr uint32_t kAudioLength = 205065;          // never patched
constexpr uint32_t kAudioSuggestedBuffer = 22050;
constexpr uint32_t kAudioSampleBytes = 2;
constexpr uint16_t kAudioFrameRect[4] = {42, 46, 118, 100};
constexpr uint32_t kWaveFormatBytes = 16;
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kAudioChannels = 1;
constexpr uint32_t kAudioSamplesPerSecond = 22050;
constexpr uint32_t kAudioBytesPerSecond = 44100;
constexpr uint16_t kAudioBlockAlign = 2;
constexpr uint16_t kAudioBitsPerSample = 16;

// --- Offsets patched by aviFinish ----------------------------------------------
constexpr long kRiffSizeOffset = 4;
constexpr long kTotalFramesOffset = 48;
constexpr long kVideoLengthOffset = 140;
constexpr long kMoviSizeOffset = 316;

constexpr int kVideoRowBytes = kFrameWidth * 2;     // 556
constexpr uint64_t kFramePairBytes =
    2 * kAviChunkHeaderBytes + kAviVideoChunkBytes + kAviAudioChunkBytes;

struct AviRecorder {
    FILE* file = nullptr;      // open while recording
    uint64_t frames = 0;       // video chunks written
    bool full = false;         // the 32-bit RIFF sizes allow no more frames
};
AviRecorder recorder;

void put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void putTag(uint8_t* at, const char* tag) { std::memcpy(at, tag, 4); }

uint32_t get32(const uint8_t* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// The fixed header, field by field at its offset.
void buildHeader(uint8_t* h)
{
    std::memset(h, 0, kAviHeaderBytes);
    putTag(h + 0, "RIFF");
    put32(h + 4, kPlaceholder);
    putTag(h + 8, "AVI ");
    putTag(h + 12, "LIST");
    put32(h + 16, kHdrlListBytes);
    putTag(h + 20, "hdrl");
    // Main header.
    putTag(h + 24, "avih");
    put32(h + 28, kMainHeaderBytes);
    put32(h + 32, kMicrosecondsPerFrame);
    put32(h + 36, kMaxBytesPerSecond);
    put32(h + 40, 0);
    put32(h + 44, kAvifHasIndex | kAvifInterleaved);
    put32(h + 48, kFramesPlaceholder);
    put32(h + 52, 0);
    put32(h + 56, kStreamCount);
    put32(h + 60, 0);
    put32(h + 64, kFrameWidth);
    put32(h + 68, kFrameHeight);
    // 72-87 reserved, zero.
    // Video stream.
    putTag(h + 88, "LIST");
    put32(h + 92, kVideoListBytes);
    putTag(h + 96, "strl");
    putTag(h + 100, "strh");
    put32(h + 104, kStreamHeaderBytes);
    putTag(h + 108, "vids");
    putTag(h + 112, "DIB ");
    put32(h + 128, 1);                  // scale
    put32(h + 132, kFramesPerSecond);   // rate
    put32(h + 140, kFramesPlaceholder);
    put32(h + 144, kVideoSuggestedBuffer);
    put32(h + 148, kDefaultQuality);
    put16(h + 160, kFrameWidth);        // frame rectangle: 0, 0, 278, 208
    put16(h + 162, kFrameHeight);
    putTag(h + 164, "strf");
    put32(h + 168, kBitmapHeaderBytes);
    put32(h + 172, kBitmapHeaderBytes);
    put32(h + 176, kFrameWidth);
    put32(h + 180, kFrameHeight);       // positive: rows stored bottom-up
    put16(h + 184, 1);                  // planes
    put16(h + 186, kPixelBits);
    put32(h + 188, 0);                  // uncompressed RGB
    put32(h + 192, kBitmapImageBytes);
    // Audio stream.
    putTag(h + 212, "LIST");
    put32(h + 216, kAudioListBytes);
    putTag(h + 220, "strl");
    putTag(h + 224, "strh");
    put32(h + 228, kStreamHeaderBytes);
    putTag(h + 232, "auds");
    put32(h + 252, kAudioScale);
    put32(h + 256, kAudioRate);
    put32(h + 264, kAudioLength);
    put32(h + 268, kAudioSuggestedBuffer);
    put32(h + 272, kDefaultQuality);
    put32(h + 276, kAudioSampleBytes);
    for (int i = 0; i < 4; ++i) put16(h + 280 + 2 * i, kAudioFrameRect[i]);
    putTag(h + 288, "strf");
    put32(h + 292, kWaveFormatBytes);
    put16(h + 296, kWaveFormatPcm);
    put16(h + 298, kAudioChannels);
    put32(h + 300, kAudioSamplesPerSecond);
    put32(h + 304, kAudioBytesPerSecond);
    put16(h + 308, kAudioBlockAlign);
    put16(h + 310, kAudioBitsPerSample);
    // Movie list.
    putTag(h + 312, "LIST");
    put32(h + 316, kPlaceholder);
    putTag(h + 320, "movi");
}

// 0x00RRGGBB to 5 bits each of red, green and blue, bit 15 clear.
uint16_t pixel16(uint32_t pixel)
{
    uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

bool writeAll(const void* data, size_t length)
{
    return std::fwrite(data, 1, length, recorder.file) == length;
}

bool writeChunkHeader(const char* id, uint32_t size)
{
    uint8_t header[kAviChunkHeaderBytes];
    putTag(header, id);
    put32(header + 4, size);
    return writeAll(header, sizeof header);
}

bool patch32(off_t offset, uint32_t value)
{
    uint8_t bytes[4];
    put32(bytes, value);
    return fseeko(recorder.file, offset, SEEK_SET) == 0 && writeAll(bytes, sizeof bytes);
}

void closeAndForget()
{
    std::fclose(recorder.file);
    recorder.file = nullptr;
}

}  // namespace

bool aviFrameFits(uint64_t end, uint64_t frames)
{
    uint64_t indexBytes = kAviChunkHeaderBytes + 2 * (frames + 1) * kAviIndexEntryBytes;
    return end + kFramePairBytes + indexBytes <= kAviMaxFileBytes;
}

bool aviIsOpen() { return recorder.file != nullptr; }

void aviFail()
{
    std::fputs("!!! Error writing AVI\n", stderr);
    if (recorder.file != nullptr) closeAndForget();
}

int aviOpen()
{
    if (recorder.file == nullptr) {
        recorder.file = std::fopen(kAviFileName, "wb+");
        if (recorder.file == nullptr) return 0;
        recorder.frames = 0;
        recorder.full = false;
        uint8_t header[kAviHeaderBytes];
        buildHeader(header);
        if (!writeAll(header, sizeof header)) {
            aviFail();
            return 0;
        }
    }
    return 1;
}

void aviWriteVideoFrame()
{
    if (recorder.file == nullptr || recorder.full) return;
    off_t end = ftello(recorder.file);
    if (end < 0 || !aviFrameFits(static_cast<uint64_t>(end), recorder.frames)) {
        // Another frame would overflow the 32-bit sizes of the RIFF file.
        // Stop here and keep what was recorded; aviFinish still completes it.
        recorder.full = true;
        std::fputs("!!! AVI file size limit reached, recording stopped\n", stderr);
        return;
    }
    if (!writeChunkHeader("00db", kAviVideoChunkBytes)) {
        aviFail();
        return;
    }
    const uint32_t* frame = machineMemory.frameBuffer;
    uint8_t row[kVideoRowBytes];
    for (int y = kFrameHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            uint16_t pixel = frame != nullptr ? pixel16(frame[y * kFrameWidth + x]) : 0;
            put16(row + 2 * x, pixel);
        }
        if (!writeAll(row, sizeof row)) {
            aviFail();
            return;
        }
    }
    ++recorder.frames;
}

void aviWriteAudioChunk()
{
    if (recorder.file == nullptr || recorder.full) return;
    uint8_t samples[kAviAudioChunkBytes];
    for (int i = 0; i < kAviAudioSamples; ++i)
        put16(samples + 2 * i, static_cast<uint16_t>(renderBuffer[i]));
    if (!writeChunkHeader("01wb", kAviAudioChunkBytes) || !writeAll(samples, sizeof samples)) {
        std::fputs("!!! Error writing AVI data\n", stderr);
        closeAndForget();
    }
}

void aviFinish()
{
    if (recorder.file == nullptr) return;
    std::fprintf(stdout, "%c Generating AVI Index ...", kStatusMark);
    std::fflush(stdout);

    FILE* file = recorder.file;
    off_t end = ftello(file);
    if (end < 0 || !writeChunkHeader("idx1", 0)) {
        aviFail();
        return;
    }

    // Walk the chunks from the start of the movie list and append one index
    // entry for each; offsets count from the "movi" identifier.
    uint64_t offset = kAviHeaderBytes;
    uint64_t relative = kAviHeaderBytes - kAviMoviOffset;
    uint32_t frames = 0;
    while (offset < static_cast<uint64_t>(end)) {
        uint8_t header[kAviChunkHeaderBytes];
        if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
            std::fread(header, 1, sizeof header, file) != sizeof header) {
            aviFail();
            return;
        }
        uint32_t size = get32(header + 4);
        offset += kAviChunkHeaderBytes + size;
        if (std::memcmp(header, "00db", 4) == 0) ++frames;
        uint8_t entry[kAviIndexEntryBytes];
        std::memcpy(entry, header, 4);
        put32(entry + 4, kAviKeyFrame);
        put32(entry + 8, static_cast<uint32_t>(relative));
        put32(entry + 12, size);
        if (fseeko(file, 0, SEEK_END) != 0 || !writeAll(entry, sizeof entry)) {
            aviFail();
            return;
        }
        relative += size + kAviChunkHeaderBytes;
    }

    if (fseeko(file, 0, SEEK_END) != 0) {
        aviFail();
        return;
    }
    off_t length = ftello(file);
    uint32_t riffSize = static_cast<uint32_t>(length - 8);
    uint32_t moviSize = static_cast<uint32_t>(end - kAviMoviOffset);
    uint32_t indexSize = static_cast<uint32_t>(length - end - kAviChunkHeaderBytes);
    if (length < 0 || !patch32(kRiffSizeOffset, riffSize) || !patch32(kTotalFramesOffset, frames) ||
        !patch32(kVideoLengthOffset, frames) || !patch32(kMoviSizeOffset, moviSize) ||
        !patch32(end + 4, indexSize)) {
        aviFail();
        return;
    }
    // Bytes still buffered must reach the disk before the file counts as done.
    if (std::fflush(file) != 0) {
        aviFail();
        return;
    }
    recorder.file = nullptr;
    if (std::fclose(file) != 0) {
        std::fputs("!!! Error writing AVI\n", stderr);
        return;
    }
    std::fputs(" Done\n", stdout);
}
