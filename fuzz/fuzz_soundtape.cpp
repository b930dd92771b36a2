// soundtape on arbitrary files.
//
// The input is the recording. Whatever it holds, the program must end with
// one of its statuses for a file that exists: decoded, not a WAV file (always
// so for a file that does not begin with "RIFF"), an unsupported encoding, or
// no cassette signal. An image is there exactly when it decoded, holds at
// most one cell for every sample the decoder worked on, and no temporary
// file is left beside it either way.
#define main toolMain
#include "tools/soundtape/soundtape.cpp"
#undef main

#include <cstring>

#include "fuzz_support.h"
#include "tool_main.h"

namespace {

std::string recordingPath, imagePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    recordingPath = fuzzScratchPath("recording.wav");
    imagePath = fuzzScratchPath("program.cas");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzWriteFile(recordingPath, data, size);
    std::remove(imagePath.c_str());
    const int status = runTool("soundtape", recordingPath, imagePath);
    FUZZ_CHECK(status == ExitOk || status == ExitNotWav || status == ExitUnsupported || status == ExitNoSignal,
               "exit status %d", status);
    if (size < 4 || std::memcmp(data, "RIFF", 4) != 0)
        FUZZ_CHECK(status == ExitNotWav, "a file without the RIFF tag gave status %d", status);
    FUZZ_CHECK(fuzzFileExists(imagePath) == (status == ExitOk), "image %s after status %d",
               fuzzFileExists(imagePath) ? "present" : "missing", status);
    FUZZ_CHECK(fuzzStrayFiles("recording.wav", "program.cas") == 0, "a temporary file was left after status %d", status);
    if (status == ExitOk) {
        const std::vector<uint8_t> image = fuzzReadFile(imagePath);
        // Every cell needs two crossings, each at least a worked sample apart.
        const uint64_t workSamples = uint64_t(size) * kMaxUpsample;
        FUZZ_CHECK(!image.empty() && (image.size() - 1) * kCellsPerByte <= workSamples,
                   "image of %zu bytes from %zu bytes of recording", image.size(), size);
    }
    return 0;
}
