/*
 * Parses the header of a WAV file and turns its raw sample bytes into floats, one channel at a
 * time. wavOpen comes first: it walks the chunks, lets parseFormat accept or refuse the format,
 * and leaves the file at the first sample. wavReadChannel and wavLoudestChannel then read forward
 * through the same file position, frame counter and buffer in WavFile, so they cannot be
 * interleaved; wavRewind resets position and counter together. Both convert through sampleAt,
 * which relies on the checks parseFormat made.
 */
#include "tools/soundtape/wavfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kRiffHeaderBytes = 12;        // "RIFF", size, "WAVE"
constexpr size_t kChunkHeaderBytes = 8;        // tag, size
constexpr uint32_t kPlainFmtBytes = 16;        // the fmt body of PCM files
constexpr uint32_t kExtensibleFmtBytes = 40;   // fmt body with the extension
// Fields of the fmt body, by offset.
constexpr size_t kFmtTag = 0;
constexpr size_t kFmtChannels = 2;
constexpr size_t kFmtSampleRate = 4;
constexpr size_t kFmtBlockAlign = 12;
constexpr size_t kFmtBitsPerSample = 14;
constexpr size_t kChunkSizeField = 4;          // of a chunk header, after the tag
constexpr size_t kRiffWaveTag = 8;             // "WAVE" in the RIFF header
constexpr size_t kTagBytes = 4;
constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;
// Bytes 2-15 of the sub-format GUID of WAVE_FORMAT_EXTENSIBLE; bytes 0-1
// hold the plain format tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr size_t kSubFormatOffset = 24;        // of the GUID in the fmt body
constexpr size_t kReadChunkBytes = 1 << 16;    // raw bytes converted at a time
constexpr double kFloatLimit = 1e30;           // float samples beyond this are garbage, read as 0

// Names of the compressed encodings a user is most likely to meet.
struct TagName {
    uint16_t tag;
    const char* name;
};
constexpr TagName kTagNames[] = {
    {0x0002, "Microsoft ADPCM"}, {0x0006, "A-law"},         {0x0007, "mu-law"},
    {0x0011, "IMA ADPCM"},       {0x0031, "GSM 6.10"},      {0x0050, "MPEG audio"},
    {0x0055, "MPEG layer 3"},    {0x0161, "Windows Media"}, {0x2000, "AC-3"},
};

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift: a top byte of 0x80 or more shifted by 24
    // as a plain int would run into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads exactly n bytes at offset; false when the file holds fewer.
bool readAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t n)
{
    // Moves the shared file position, so a caller has to keep its own offset, as wavOpen does with
    // `at`.
    if (fseeko(file, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, file) == n;
}

std::string hex4(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string tagDescription(uint16_t tag)
{
    for (const TagName& known : kTagNames)
        if (known.tag == tag) return std::string(known.name) + " (format " + hex4(tag) + ")";
    return "format " + hex4(tag);
}

// Checks the body of a fmt chunk and fills the format fields.
WavResult parseFormat(WavFile& wav, const uint8_t* body, uint32_t size, std::string& problem)
{
    uint16_t tag = le16(body + kFmtTag);
    wav.channels = le16(body + kFmtChannels);
    wav.sampleRate = le32(body + kFmtSampleRate);
    wav.blockAlign = le16(body + kFmtBlockAlign);
    wav.bitsPerSample = le16(body + kFmtBitsPerSample);
    wav.extensible = tag == kTagExtensible;
    if (wav.extensible) {
        if (size < kExtensibleFmtBytes) {
            problem = "its extensible format description is cut short";
            return WavCutShort;
        }
        if (std::memcmp(body + kSubFormatOffset + 2, kSubFormatTail, sizeof kSubFormatTail) != 0) {
            problem = "its extensible format names an unknown sub-format";
            return WavUnsupported;
        }
        // From here on the real format tag stands in for the extensible one, so both kinds of
        // header go through the same checks below.
        tag = le16(body + kSubFormatOffset);
    }
    // sampleAt handles just the encoding and width pairs let through here, and its default case
    // takes whatever is not 8, 16 or 24 bits as 32-bit integers. A new width has to be added in
    // both places.
    if (tag == kTagPcm && (wav.bitsPerSample == 8 || wav.bitsPerSample == 16 || wav.bitsPerSample == 24
                           || wav.bitsPerSample == 32)) {
        wav.encoding = WavInteger;
    } else if (tag == kTagFloat && (wav.bitsPerSample == 32 || wav.bitsPerSample == 64)) {
        wav.encoding = WavFloat;
    } else if (tag == kTagPcm || tag == kTagFloat) {
        problem = "its samples of " + std::to_string(wav.bitsPerSample) + " bits are not supported";
        return WavUnsupported;
    } else {
        problem = "its encoding, " + tagDescription(tag) + ", is compressed or unknown";
        return WavUnsupported;
    }
    if (wav.channels == 0) {
        problem = "its format gives no channels";
        return WavUnsupported;
    }
    if (wav.sampleRate < kWavMinSampleRate || wav.sampleRate > kWavMaxSampleRate) {
        problem = "its sample rate of " + std::to_string(wav.sampleRate) + " Hz is outside 8000 to 192000 Hz";
        return WavUnsupported;
    }
    const uint32_t frameBytes = uint32_t(wav.channels) * (wav.bitsPerSample / 8);
    // A larger blockAlign is accepted, and the extra bytes of each frame are skipped when reading.
    // As channels and sample width are not zero here, passing this test also means blockAlign is
    // at least 1, which the later divisions by it need. Example: 2 channels of 16 bits need 4
    // bytes.
    if (wav.blockAlign < frameBytes) {
        problem = "its frame size of " + std::to_string(wav.blockAlign) + " bytes is too small for its samples";
        return WavUnsupported;
    }
    return WavOk;
}

float sampleAt(const WavFile& wav, const uint8_t* p)
{
    constexpr double kScale8 = 1.0 / 128;
    constexpr double kScale16 = 1.0 / 32768;
    constexpr double kScale24 = 1.0 / 8388608;
    constexpr double kScale32 = 1.0 / 2147483648.0;
    constexpr uint8_t kUnsignedZero = 0x80;   // 8-bit samples are unsigned about 128
    if (wav.encoding == WavFloat) {
        if (wav.bitsPerSample == 32) {
            uint32_t bits = le32(p);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return std::isfinite(value) && std::fabs(value) < kFloatLimit ? value : 0.0f;
        }
        uint64_t bits = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Out-of-range values would become infinities in single precision.
        return std::isfinite(value) && std::fabs(value) < kFloatLimit ? float(value) : 0.0f;
    }
    switch (wav.bitsPerSample) {
    // Byte 0 gives -1, 128 gives 0 and 255 gives 127/128.
    case 8: return float((int(p[0]) - kUnsignedZero) * kScale8);
    case 16: return float(int16_t(le16(p)) * kScale16);
    // The three bytes go into the top of a 32-bit word so that their sign bit becomes its sign
    // bit; dividing by 256 brings the value back down without loss, as the low byte is 0. Example:
    // FF FF FF becomes 0xFFFFFF00, which is -256, then -1.
    case 24: return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) / 256 * kScale24);
    default: return float(int32_t(le32(p)) * kScale32);
    }
}

}  // namespace

WavResult wavOpen(WavFile& wav, std::FILE* file, std::string& problem)
{
    wav = WavFile{};
    wav.file = file;
    struct stat info;
    // The chunk walk needs a known file size and the ability to seek, which a pipe does not offer.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
        return WavReadError;
    }
    const uint64_t fileBytes = uint64_t(info.st_size);

    uint8_t riff[kRiffHeaderBytes] = {};
    // There is no seek before this read, so the file must be handed over positioned at its start.
    const size_t got = std::fread(riff, 1, sizeof riff, file);
    if (std::ferror(file)) return WavReadError;
    // Only the bytes that arrived are compared, so a file that ends early but matches so far is
    // reported as cut short, not as something other than WAV. Ten bytes ending in "WA" pass both
    // tests and fail the length check below. An empty file would match too, hence the separate
    // test for 0.
    const bool riffTag = std::memcmp(riff, "RIFF", std::min(got, kTagBytes)) == 0;
    const bool waveTag = got <= kRiffWaveTag || std::memcmp(riff + kRiffWaveTag, "WAVE", got - kRiffWaveTag) == 0;
    if (got == 0 || !riffTag || !waveTag) {
        problem = "it is not a WAV file";
        return WavNotWav;
    }
    if (got < kRiffHeaderBytes) {
        problem = "its header is cut short";
        return WavCutShort;
    }

    bool haveFormat = false;
    bool haveData = false;
    uint64_t at = kRiffHeaderBytes;
    // Room for a whole chunk header is required, which also keeps `present` below from wrapping
    // under zero. The walk is bounded by the real file size; the size in the RIFF header is not
    // used.
    while (at + kChunkHeaderBytes <= fileBytes) {
        uint8_t head[kChunkHeaderBytes];
        if (!readAt(file, at, head, sizeof head)) return WavReadError;
        const uint32_t size = le32(head + kChunkSizeField);
        const uint64_t body = at + kChunkHeaderBytes;
        const uint64_t present = fileBytes - body;
        // The first fmt chunk counts; a later one is skipped like an unknown chunk, and the same
        // goes for data.
        if (std::memcmp(head, "fmt ", kTagBytes) == 0 && !haveFormat) {
            if (size < kPlainFmtBytes || present < kPlainFmtBytes) {
                problem = "its header is cut short";
                return WavCutShort;
            }
            // Holds 16 to 40 bytes: what the chunk declares, limited by what the file has and by
            // what parseFormat looks at.
            std::vector<uint8_t> bytes(std::min<uint64_t>(size, std::min<uint64_t>(present, kExtensibleFmtBytes)));
            if (!readAt(file, body, bytes.data(), bytes.size())) return WavReadError;
            const WavResult result = parseFormat(wav, bytes.data(), uint32_t(bytes.size()), problem);
            if (result != WavOk) return result;
            haveFormat = true;
        } else if (std::memcmp(head, "data", kTagBytes) == 0 && !haveData) {
            haveData = true;
            wav.dataOffset = body;
            wav.declaredBytes = size;
            wav.streamed = size == kWavStreamedSize;
            wav.cut = !wav.streamed && size > present;
            wav.dataBytes = wav.streamed || wav.cut ? present : size;
            // Data that runs to the end of the file leaves no room for chunks after it.
            if (wav.streamed || wav.cut) break;
        }
        // Computed in 64 bits, so a huge size moves past the end of the file and ends the loop
        // instead of wrapping round. Example: a body at 44 with size 5 puts the next chunk at 50,
        // after the pad byte.
        at = body + uint64_t(size) + (size & 1);
    }
    // A data chunk that runs to the end of the file stops the walk, so a fmt chunk must have come
    // before it.
    if (!haveFormat || !haveData) {
        problem = "its header is cut short";
        return WavCutShort;
    }
    // An incomplete last frame is left out: 10 bytes with 4-byte frames give 2 frames.
    wav.frames = wav.dataBytes / wav.blockAlign;
    // blockAlign is at most 65535, so the buffer holds at least one frame and a read can make
    // progress.
    wav.buffer.resize(std::max<size_t>(kReadChunkBytes, wav.blockAlign));
    if (!wavRewind(wav)) return WavReadError;
    return WavOk;
}

size_t wavReadChannel(WavFile& wav, int channel, float* out, size_t maxFrames, bool& failed)
{
    const uint64_t left = wav.frames - wav.framesRead;
    // One call returns no more than a buffer of frames, 16384 for 4-byte frames, even if maxFrames
    // is larger. Callers repeat until they get 0.
    size_t frames = size_t(std::min<uint64_t>({left, maxFrames, wav.buffer.size() / wav.blockAlign}));
    if (frames == 0) return 0;
    const size_t bytes = frames * wav.blockAlign;
    const size_t got = std::fread(wav.buffer.data(), 1, bytes, wav.file);
    if (got != bytes) {
        // The file shrank under us or the disk failed: stop at what arrived.
        if (std::ferror(wav.file)) failed = true;
        frames = got / wav.blockAlign;
        // Marks the data as used up, so the next call returns 0 and does not try the file again.
        wav.framesRead = wav.frames;
    } else {
        wav.framesRead += frames;
    }
    // `channel` is not checked against wav.channels here; the caller must keep it in range.
    // Channel 1 of 16-bit samples starts 2 bytes into the frame.
    const size_t offset = size_t(channel) * (wav.bitsPerSample / 8);
    for (size_t i = 0; i < frames; ++i) out[i] = sampleAt(wav, wav.buffer.data() + i * wav.blockAlign + offset);
    return frames;
}

bool wavRewind(WavFile& wav)
{
    wav.framesRead = 0;
    return fseeko(wav.file, off_t(wav.dataOffset), SEEK_SET) == 0;
}

int wavLoudestChannel(WavFile& wav, bool& failed)
{
    if (wav.channels == 1) return 0;
    std::vector<double> sum(wav.channels, 0.0), squares(wav.channels, 0.0);
    uint64_t frames = 0;
    // Counting starts at the present frame, so the whole recording is measured only straight after
    // wavOpen or wavRewind.
    while (wav.framesRead < wav.frames) {
        const size_t chunk = size_t(std::min<uint64_t>(wav.frames - wav.framesRead, wav.buffer.size() / wav.blockAlign));
        const size_t bytes = chunk * wav.blockAlign;
        const size_t got = std::fread(wav.buffer.data(), 1, bytes, wav.file);
        const size_t whole = got / wav.blockAlign;
        for (size_t i = 0; i < whole; ++i)
            for (int c = 0; c < wav.channels; ++c) {
                const double v = sampleAt(wav, wav.buffer.data() + i * wav.blockAlign + size_t(c) * (wav.bitsPerSample / 8));
                sum[size_t(c)] += v;
                squares[size_t(c)] += v * v;
            }
        frames += whole;
        wav.framesRead += chunk;
        if (got != bytes) {
            if (std::ferror(wav.file)) failed = true;
            break;
        }
    }
    int best = 0;
    // Starts below zero so that channel 0 is taken even when it is silent or no frames were read.
    // On a tie the lower channel stays.
    double bestVariance = -1;
    for (int c = 0; c < wav.channels; ++c) {
        const double mean = frames ? sum[size_t(c)] / double(frames) : 0;
        // Mean of the squares minus the square of the mean. A constant 0.5 gives 0.25 - 0.25 = 0,
        // while samples alternating between 0.5 and -0.5 give 0.25 - 0 = 0.25.
        const double variance = frames ? squares[size_t(c)] / double(frames) - mean * mean : 0;
        if (variance > bestVariance) {
            bestVariance = variance;
            best = c;
        }
    }
    if (!wavRewind(wav)) failed = true;
    return best;
}

std::string wavEncodingName(const WavFile& wav)
{
    return std::to_string(wav.bitsPerSample) + "-bit " + (wav.encoding == WavFloat ? "float" : "integer");
}
