// Save states and snapshot files read whole, told apart by their header.
#include "snapshot/statefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "snapshot/state.h"

namespace {

// Moves a whole machine state between a file and the running machine. Loading reads the file
// through zlib into one buffer, picks the kind by magic and then by length, and hands the bytes to
// the state table's loader, which checks them before touching the live machine. Saving picks the
// format from the name, fills a buffer first and opens the file after that.
constexpr size_t kMagicBytes = 4;   // the save state's "QLST"

// Needs at least four bytes, which the caller checks. The first byte is the lowest: 51 4C 53 54
// gives 0x54534C51. The last byte is widened to unsigned so that shifting it by 24 cannot reach an
// int's sign bit.
uint32_t readMagic(const std::vector<uint8_t>& bytes)
{
    return static_cast<uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24));
}

}  // namespace

bool stateFileLoad(const std::string& path, std::string& error)
{
    // zlib passes a file without a gzip header through unchanged, so one read path serves both
    // forms.
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // One byte more than the longest file that can be right.
    const size_t limit = std::max(stateSaveSize(), stateFileBytes()) + 1;
    std::vector<uint8_t> bytes(limit);
    size_t length = 0;
    while (length < limit) {
        const int got = gzread(in, bytes.data() + length, static_cast<unsigned>(limit - length));
        // Zero is the end of the file and a negative value an error; the status below separates
        // them.
        if (got <= 0) break;
        length += static_cast<size_t>(got);
    }
    int status = Z_OK;
    // Must come before gzclose, which frees the stream that holds the status.
    gzerror(in, &status);
    gzclose(in);
    // Z_BUF_ERROR means the gzip data stopped early; the bytes that did arrive go on to the length
    // checks.
    if (status != Z_OK && status != Z_BUF_ERROR) {
        error = path + " is not a readable state: its compressed stream is damaged";
        return false;
    }
    bytes.resize(length);
    if (length >= kMagicBytes && readMagic(bytes) == kStateMagic) {
        if (length != stateSaveSize()) {
            error = path + " is a save state of " + std::to_string(length) + (length == limit ? "+" : "") +
                    " bytes; this model's have " + std::to_string(stateSaveSize());
            return false;
        }
        if (stateLoad(bytes.data(), bytes.size())) return true;
        error = path + " is a save state this machine refuses (another model, version or layout, or bad values)";
        return false;
    }
    if (length == stateFileBytes()) {
        if (stateReadFile(bytes.data())) return true;
        error = path + " is a snapshot with values this machine refuses";
        return false;
    }
    error = path + " is neither a save state nor a snapshot of this model (" + std::to_string(length) +
            (length == limit ? "+" : "") + " bytes)";
    return false;
}

bool stateFileSave(const std::string& path, std::string& error)
{
    constexpr char kSnapshotSuffix[] = ".snp";
    const size_t suffix = sizeof kSnapshotSuffix - 1;
    // The size test comes first because the subtraction would wrap for a name shorter than four
    // characters.
    if (path.size() >= suffix && path.compare(path.size() - suffix, suffix, kSnapshotSuffix) == 0) {
        std::vector<uint8_t> stream(stateFileBytes());
        stateWriteFile(stream.data());
        gzFile out = gzopen(path.c_str(), "wb");
        if (out == nullptr) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        bool written = gzwrite(out, stream.data(), static_cast<unsigned>(stream.size())) == static_cast<int>(stream.size());
        // gzclose flushes the last compressed data, so it can fail after a good gzwrite. It stands
        // first so that it runs either way.
        written = gzclose(out) == Z_OK && written;
        if (!written) error = "cannot write " + path;
        return written;
    }
    std::vector<uint8_t> bytes(stateSaveSize());
    // Done before fopen, so a failure here leaves an existing file untouched.
    if (!stateSave(bytes.data(), bytes.size())) {
        error = "no machine to save";
        return false;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    written = std::fclose(out) == 0 && written;
    if (!written) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
