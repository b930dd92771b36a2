// WAV files as sound programs and sound cards write them: a RIFF file of
// chunks, one "fmt " chunk describing the samples and one "data" chunk
// holding them, interleaved frame by frame, little-endian.
//
// Read here: PCM integer samples of 8 (unsigned), 16, 24 and 32 bits and
// IEEE float samples of 32 and 64 bits, plain or WAVE_FORMAT_EXTENSIBLE,
// any number of channels, sample rates from 8 kHz to 192 kHz. Chunks may
// come in any order; unknown chunks are skipped, an odd chunk size is
// followed by one pad byte.
//
// A recorder that stopped without finishing its file leaves a data chunk
// whose size claims more than the file holds, and one that streams writes
// 0xFFFFFFFF as the size: the samples are then read to the end of the file
// and the file is marked as cut.
//
// The reader streams: it keeps only the header and a chunk of frames, so a
// recording of any length is read in constant memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t kWavMinSampleRate = 8000;    // slower rates cannot carry the short cycle
constexpr uint32_t kWavMaxSampleRate = 192000;
constexpr uint32_t kWavStreamedSize = 0xFFFFFFFF; // data size of a file written as a stream

enum WavEncoding {
    WavInteger = 0,   // PCM: 8-bit unsigned, 16/24/32-bit signed
    WavFloat = 1,     // IEEE float, 32 or 64 bits
};

enum WavResult {
    WavOk = 0,
    WavNotWav,        // not a RIFF/WAVE file at all
    WavCutShort,      // the file ends inside the header, or a needed chunk is missing
    WavUnsupported,   // a compressed or otherwise unreadable sample encoding or rate
    WavReadError,     // the operating system failed to read the file
};

struct WavFile {
    std::FILE* file = nullptr;
    WavEncoding encoding = WavInteger;
    bool extensible = false;      // the format came as WAVE_FORMAT_EXTENSIBLE
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;   // size of one sample's container
    uint16_t blockAlign = 0;      // bytes of one frame (all channels)
    uint64_t dataOffset = 0;      // file offset of the first sample
    uint64_t dataBytes = 0;       // sample bytes present in the file
    uint64_t declaredBytes = 0;   // sample bytes the header announces
    bool cut = false;             // the header announces more than the file holds
    bool streamed = false;        // the header gives 0xFFFFFFFF as the data size
    uint64_t frames = 0;          // whole frames present
    uint64_t framesRead = 0;      // frames returned so far
    std::vector<uint8_t> buffer;  // raw bytes of the frames being converted
};

// Reads and checks the header of an open file. On failure `problem` says
// what is wrong in words for the user.
WavResult wavOpen(WavFile& wav, std::FILE* file, std::string& problem);
// Up to maxFrames samples of one channel (0-based), as floats in [-1, 1).
// Returns the frames converted; 0 at the end of the data. Sets `failed`
// when the operating system reported a read error.
size_t wavReadChannel(WavFile& wav, int channel, float* out, size_t maxFrames, bool& failed);
// Back to the first frame.
bool wavRewind(WavFile& wav);
// The channel carrying the most signal: the one whose samples vary most
// about their own mean (a constant offset or silence carries nothing).
// Reads all the data once and rewinds. Sets `failed` on a read error.
int wavLoudestChannel(WavFile& wav, bool& failed);
// "16-bit integer", "32-bit float", ...
std::string wavEncodingName(const WavFile& wav);
