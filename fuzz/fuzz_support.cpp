/*
 * Lets a fuzz target put its input in a file, run a tool on it and read the result back, all in
 * one scratch directory per process. Failing to create, write or list ends the run through
 * fuzzFail, but a file that cannot be opened for reading gives no bytes, just as an empty one
 * does.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

const std::string& fuzzScratchDir()
{
    static const std::string dir = [] {
        // mkdtemp overwrites the X's in place, so name must be a writable array.
        char name[] = "/tmp/quillon-fuzz-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::string(name);
    }();
    return dir;
}

std::string fuzzScratchPath(const std::string& name) { return fuzzScratchDir() + "/" + name; }

void fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) fuzzFail("cannot create %s", path.c_str());
    // An empty vector may hand over a null pointer, so size 0 skips fwrite and leaves an empty
    // file.
    if (size != 0 && std::fwrite(data, 1, size, file) != size) fuzzFail("cannot write %s", path.c_str());
    // Buffered bytes may be written only here, so a full disk can first show as a failed close.
    if (std::fclose(file) != 0) fuzzFail("cannot close %s", path.c_str());
}

void fuzzWriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    fuzzWriteFile(path, bytes.data(), bytes.size());
}

std::vector<uint8_t> fuzzReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

bool fuzzFileExists(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

int fuzzStrayFiles(const std::vector<std::string>& kept)
{
    int count = 0;
    DIR* dir = opendir(fuzzScratchDir().c_str());
    if (dir == nullptr) fuzzFail("cannot list %s", fuzzScratchDir().c_str());
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // kept holds bare names such as "listing.bas", not paths; a subdirectory counts too.
        if (name != "." && name != ".." && std::find(kept.begin(), kept.end(), name) == kept.end()) ++count;
    }
    closedir(dir);
    return count;
}

namespace {
// The targets run with -close_fd_mask, which closes standard error while the
// loaders under test write their messages; a copy taken before that keeps
// the reason of a failed check visible next to libFuzzer's crash report.
const int reportFd = dup(2);
}  // namespace

void fuzzFail(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // dprintf bypasses the stdio buffers, which abort need not flush.
    dprintf(reportFd >= 0 ? reportFd : 2, "\n*** fuzz check failed: %s\n", text);
    std::abort();
}
