/*
 * Collects a file's bytes chunk by chunk in a local string and hands them to the caller only once
 * the whole read has succeeded.
 */
#include "core/textfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kReadChunk = 65536;   // bytes per read of the file

} // namespace

bool textFileRead(const std::string& path, const char* what, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "Cannot open %s %s: %s\n", what, path.c_str(), std::strerror(errno));
        return false;
    }
    std::string read;
    char chunk[kReadChunk];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) read.append(chunk, got);
    // A zero-byte read means either the end or an error; ferror tells them apart.
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "Cannot read %s %s: %s\n", what, path.c_str(), std::strerror(readError));
        return false;
    }
    text = std::move(read);
    return true;
}
