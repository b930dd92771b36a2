// tileconv: converts graphics data between a binary file and a text dump
// that can be edited by hand. Each byte becomes one line,
//     "%04X [        ]\n"
// the byte's offset, then eight mark positions, an "X" for each set bit,
// most significant bit leftmost. A file made only of the characters such a
// dump can contain is taken as a dump and converted back to binary; any
// other file is dumped.
//
// Reading a dump, only mark positions 6-13 count: offsets are not read, so
// lines may be removed, inserted or renumbered freely, and a line too short
// to reach a position has a clear bit there. Conversion stops at the first
// empty line.
//
// Files over 64 KiB: the offset column keeps four digits and wraps after
// FFFF, so the marks stay at their fixed positions and the dump converts
// back to the same bytes.
//
// Usage: tileconv infile outfile
// Exit status: 0 when the output was written, 1 after any failure (the
// usage text included), so a script can tell a failed conversion from a
// good one. The output is written under a temporary name and renamed at
// the end, so after a failure no output is left and one that was there
// before is unchanged.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/outfile/replacefile.h"

constexpr int kMarkColumn = 6;             // character position of the mark for bit 7
constexpr int kMarkCount = 8;              // one mark per bit
constexpr char kMarkSet = 'X';             // a set bit; anything else is clear
constexpr unsigned kOffsetMask = 0xFFFF;   // the offset column shows four hex digits
constexpr int kExitFailure = 1;            // status after any failure
constexpr char kDumpAlphabet[] = "ABCDEF0123456789X[] \r\n"; // every character a dump may hold

// True when every byte belongs to the dump alphabet.
static bool looksLikeDump(const std::vector<unsigned char>& data) {
    for (unsigned char c : data)
        if (c == 0 || std::strchr(kDumpAlphabet, c) == nullptr) return false;
    return true;
}

static bool dumpToText(const std::vector<unsigned char>& data, const char* outputName) {
    ReplacingFile output;
    if (!replacingOpen(output, outputName)) {
        std::printf("Cannot open %s for writing\n", outputName);
        return false;
    }
    for (size_t i = 0; i < data.size(); ++i) {
        char marks[kMarkCount + 1];
        for (int k = 0; k < kMarkCount; ++k) marks[k] = (data[i] >> (7 - k)) & 1 ? kMarkSet : ' ';
        marks[kMarkCount] = 0;
        std::fprintf(output.file, "%04X [%s]\n", unsigned(i) & kOffsetMask, marks);
    }
    if (!replacingCommit(output)) {
        std::printf("Error writing output to %s\n", outputName);
        return false;
    }
    std::printf("Output converted to text in %s\n", outputName);
    return true;
}

static bool textToBinary(const std::vector<unsigned char>& data, const char* outputName) {
    ReplacingFile output;
    if (!replacingOpen(output, outputName)) {
        std::printf("Cannot open %s for writing\n", outputName);
        return false;
    }
    long written = 0;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = pos;
        while (end < data.size() && data[end] != '\n') ++end;
        // A CR before the LF plays no part; a line of nothing else is empty.
        size_t length = end - pos;
        if (length > 0 && data[pos + length - 1] == '\r') --length;
        if (length == 0) break;
        unsigned char value = 0;
        for (int k = 0; k < kMarkCount; ++k) {
            size_t column = size_t(kMarkColumn + k);
            if (column < length && data[pos + column] == kMarkSet) value |= uint8_t(0x80 >> k);
        }
        if (std::fputc(value, output.file) == EOF) {
            std::printf("Error writing output to %s\n", outputName);
            replacingDiscard(output);
            return false;
        }
        ++written;
        pos = end + 1;
    }
    if (!replacingCommit(output)) {
        std::printf("Error writing output to %s\n", outputName);
        return false;
    }
    std::printf("Written %ld to binary file %s\n", written, outputName);
    return true;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("Usage: tileconv infile outfile\n");
        return kExitFailure;
    }
    const char* inputName = argv[1];
    const char* outputName = argv[2];

    struct stat info;
    if (stat(inputName, &info) != 0) {
        std::printf("Cannot open %s for reading\n", inputName);
        return kExitFailure;
    }
    if (info.st_size == 0) {
        std::printf("%s is a zero length file!\n", inputName);
        return kExitFailure;
    }
    std::FILE* in = std::fopen(inputName, "rb");
    if (!in) {
        std::printf("Cannot open %s for reading\n", inputName);
        return kExitFailure;
    }
    std::vector<unsigned char> data(size_t(info.st_size));
    size_t got = std::fread(data.data(), 1, data.size(), in);
    std::fclose(in);
    if (got < data.size()) {
        std::printf("Error reading %s\n", inputName);
        return kExitFailure;
    }
    std::printf("Loaded %lld bytes from %s\n", static_cast<long long>(data.size()), inputName);

    bool written = looksLikeDump(data) ? textToBinary(data, outputName) : dumpToText(data, outputName);
    return written ? 0 : kExitFailure;
}
