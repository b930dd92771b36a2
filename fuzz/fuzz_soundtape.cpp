// soundtape on arbitrary files, one or several recordings of one tape.
//
// The input is cut into recordings where "RIFF" begins again (at most
// kMaxTakes), so a seed of two WAV files one after the other is two takes.
// Whatever they hold, the program must end with one of its statuses for
// files that exist: decoded, decoded with damage, not a WAV file (always so
// when the input does not begin with "RIFF"), an unsupported encoding, or
// no cassette signal. An image is there exactly when it decoded, holds at
// most one cell for every sample the decoder worked on, and no temporary
// file is left beside it either way. One recording given twice decodes to
// the same image and status as given once: a second take that agrees adds
// nothing and takes nothing away.
#define main toolMain
#include "tools/soundtape/soundtape.cpp"
#undef main

#include <cstring>

#include "fuzz_support.h"
#include "tool_main.h"

namespace {

constexpr size_t kMaxTakes = 3;
constexpr size_t kTagBytes = 4;

std::string imagePath;

std::string takeName(size_t index) { return "take" + std::to_string(index) + ".wav"; }

// The files a run may leave in the scratch directory: the recordings of
// this input and of earlier ones, and the image.
std::vector<std::string> keptFiles()
{
    std::vector<std::string> kept{"program.cas"};
    for (size_t i = 0; i < kMaxTakes; ++i) kept.push_back(takeName(i));
    return kept;
}

// Decodes the recordings and checks what every run must hold; returns the status.
int decode(const std::vector<std::string>& takes, uint64_t workSamples, std::vector<uint8_t>& image)
{
    std::remove(imagePath.c_str());
    const int status = runTool("soundtape", takes, imagePath);
    FUZZ_CHECK(status == ExitOk || status == ExitDamaged || status == ExitNotWav || status == ExitUnsupported
                   || status == ExitNoSignal,
               "exit status %d", status);
    const bool written = status == ExitOk || status == ExitDamaged;
    FUZZ_CHECK(fuzzFileExists(imagePath) == written, "image %s after status %d",
               fuzzFileExists(imagePath) ? "present" : "missing", status);
    FUZZ_CHECK(fuzzStrayFiles(keptFiles()) == 0, "a temporary file was left after status %d", status);
    image = fuzzReadFile(imagePath);
    // Every cell needs two crossings, each at least a worked sample apart.
    if (written)
        FUZZ_CHECK(!image.empty() && (image.size() - 1) * kCellsPerByte <= workSamples,
                   "image of %zu bytes from %llu worked samples", image.size(), (unsigned long long)workSamples);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    imagePath = fuzzScratchPath("program.cas");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<size_t> starts{0};
    for (size_t at = 1; at + kTagBytes <= size && starts.size() < kMaxTakes; ++at)
        if (std::memcmp(data + at, "RIFF", kTagBytes) == 0) starts.push_back(at);
    std::vector<std::string> takes;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : size;
        takes.push_back(fuzzScratchPath(takeName(i)));
        fuzzWriteFile(takes.back(), data + starts[i], end - starts[i]);
    }
    const uint64_t workSamples = uint64_t(size) * kMaxUpsample;
    std::vector<uint8_t> image;
    const int status = decode(takes, workSamples, image);
    if (size < kTagBytes || std::memcmp(data, "RIFF", kTagBytes) != 0)
        FUZZ_CHECK(status == ExitNotWav, "a file without the RIFF tag gave status %d", status);
    if (takes.size() == 1) {
        std::vector<uint8_t> twice;
        const int again = decode({takes[0], takes[0]}, 2 * workSamples, twice);
        FUZZ_CHECK(again == status && twice == image, "the recording given twice gave status %d and %zu bytes, once %d and %zu",
                   again, twice.size(), status, image.size());
    }
    return 0;
}
