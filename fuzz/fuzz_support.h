// Helpers shared by the libFuzzer targets: a private scratch directory for
// the files a loader reads, and a few checks that end the run with a
// report when a property of the code under test does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fresh directory under /tmp for this fuzzing process; created on first use.
const std::string& fuzzScratchDir();
// fuzzScratchDir() + "/" + name.
std::string fuzzScratchPath(const std::string& name);

// Writes (replaces) a whole file; aborts when it cannot, since every later
// check would be meaningless.
void fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size);
void fuzzWriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The whole file, or an empty vector when it is missing.
std::vector<uint8_t> fuzzReadFile(const std::string& path);
bool fuzzFileExists(const std::string& path);
// Files in the scratch directory other than those named (a converter's
// inputs and output): temporary files a converter left behind.
int fuzzStrayFiles(const std::vector<std::string>& kept);

// Reports a broken property on stderr and aborts, so that libFuzzer keeps
// the input as a crash.
[[noreturn]] void fuzzFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
#define FUZZ_CHECK(condition, ...)                    \
    do {                                              \
        if (!(condition)) fuzzFail(__VA_ARGS__);      \
    } while (0)

// A deterministic byte pattern, used to fill memory whose later changes
// are checked.
inline uint8_t fuzzPattern(size_t index)
{
    return static_cast<uint8_t>((index * 0x9Du) ^ (index >> 8) ^ 0x5A);
}
