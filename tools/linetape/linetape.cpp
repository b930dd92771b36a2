// linetape: turns a BASIC program written as plain text (one program line
// per text line) into a cassette image of line packets that the console's
// own tape-load routine reads. Nothing is tokenised: every line is sent as
// the characters it holds, one 64-byte packet per line, followed by two
// empty packets that end the program.
//
// Usage: linetape infile.txt outfile.cas
// Exit status: 0 on success, otherwise the status of the failure (the usage
// text included), see the Exit* constants below. The image is written under
// a temporary name and renamed at the end, so after a failure no image is
// left and one that was there before is unchanged.

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/cassette/cassette.h"
#include "common/outfile/replacefile.h"

constexpr char kStatusMark = char(254);   // first byte of every status line
constexpr size_t kLineBufferBytes = 1024; // a text line holds at most 1023 characters
constexpr uint8_t kFirstInvalidByte = 0x80; // bytes from here up are not BASIC text

// Exit statuses.
constexpr int ExitOk = 0;
constexpr int ExitCannotOpenInput = 1;
constexpr int ExitCannotFindInput = 2;
constexpr int ExitUsage = 3;
constexpr int ExitInvalidCharacters = 4;
constexpr int ExitLineTooLong = 5;
constexpr int ExitCannotCreateOutput = 6;

static CellWriter writer;

// The two halves of a line packet.
static void writePacketHead() { cassetteWritePacketHead(writer); }
static void writePacketBody(const uint8_t payload[kPacketPayloadBytes]) {
    cassetteWritePacketBody(writer, payload);
}

// Moves the bytes the writer has completed into the image file. The cells
// still in the accumulator stay there; the last of them are never written.
static bool drainWriter(std::FILE* image) {
    bool ok = true;
    if (!writer.bytes.empty())
        ok = std::fwrite(writer.bytes.data(), 1, writer.bytes.size(), image) == writer.bytes.size();
    writer.bytes.clear();
    return ok;
}

// Reads the whole input. False when it cannot be read (a directory, an I/O error).
static bool readInput(std::FILE* input, std::string& text) {
    struct stat info;
    if (fstat(fileno(input), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, input)) > 0) text.append(chunk, got);
    return !std::ferror(input);
}

// Only 7-bit characters may appear before the first 0x00 of the input.
static bool charactersValid(const std::string& text) {
    for (char c : text) {
        if (c == 0) break;
        if (uint8_t(c) >= kFirstInvalidByte) return false;
    }
    return true;
}

int main(int argc, char** argv) {
    std::printf("%c %s\n%c %s\n", kStatusMark, "creatiVision LINETAPE Conversion Utility 0.2",
                kStatusMark, "Built on " __DATE__ " " __TIME__);
    if (argc != 3) {
        std::printf("%c\n%c Usage: linetape infile.txt outfile.cas", kStatusMark, kStatusMark);
        return ExitUsage;
    }
    const char* inputName = argv[1];
    const char* imageName = argv[2];

    struct stat info;
    if (stat(inputName, &info) != 0) {
        std::printf("%c Cannot find %s\n", kStatusMark, inputName);
        return ExitCannotFindInput;
    }
    std::FILE* input = std::fopen(inputName, "r");
    std::string text;
    if (!input || !readInput(input, text)) {
        if (input) std::fclose(input);
        std::printf("%c Cannot open input file %s\n", kStatusMark, inputName);
        return ExitCannotOpenInput;
    }
    if (!charactersValid(text)) {
        std::printf("%c File contains invalid BASIC characters - aborted\n", kStatusMark);
        std::fclose(input);
        return ExitInvalidCharacters;
    }

    ReplacingFile output;
    if (!replacingOpen(output, imageName)) {
        std::printf("%c Cannot create %s for writing\n", kStatusMark, imageName);
        std::fclose(input);
        return ExitCannotCreateOutput;
    }
    std::FILE* image = output.file;
    bool written = true;
    const std::vector<uint8_t> leader(kLineLeaderBytes, 0x00);
    written &= std::fwrite(leader.data(), 1, leader.size(), image) == leader.size();

    uint8_t payload[kPacketPayloadBytes];
    size_t pos = 0;
    while (pos < text.size()) {
        // One text line, ending at LF or CR LF; the line end is not part of it.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t next = end < text.size() ? end + 1 : end;
        if (end > pos && end < text.size() && text[end - 1] == '\r') --end;
        std::string line = text.substr(pos, end - pos);
        pos = next;
        // The text of a line ends at its first 0x00, as in a C string.
        line = line.substr(0, line.find('\0'));

        if (line.empty()) continue;
        // A line that does not fit the line buffer is too long whatever it holds.
        bool overlong = line.size() >= kLineBufferBytes;
        size_t start = line.find_first_not_of(' ');
        if (!overlong && start == std::string::npos) continue;
        line.erase(0, start == std::string::npos ? line.size() : start);
        // No image is made; one that was there stays as it was.
        if (overlong || line.size() > size_t(kPacketPayloadBytes)) {
            std::printf("%c Line exceeds maximum packet length - aborted!\n", kStatusMark);
            std::fclose(input);
            replacingDiscard(output);
            return ExitLineTooLong;
        }
        cassetteFillPayload(payload, line.data(), line.size());
        std::printf("[%s]\n", line.c_str());
        writePacketHead();
        writePacketBody(payload);
        written &= drainWriter(image);
    }

    const uint8_t endPayload[kPacketPayloadBytes] = {};
    for (int i = 0; i < kLineEndPackets; ++i) {
        writePacketHead();
        writePacketBody(endPayload);
    }
    written &= drainWriter(image);
    // The cells left in the accumulator are dropped: the last byte of the
    // stream is never stored.
    std::fclose(input);
    if (!written) replacingDiscard(output);
    if (!written || !replacingCommit(output)) {
        std::printf("%c Cannot write to %s\n", kStatusMark, imageName);
        return ExitCannotCreateOutput;
    }
    return ExitOk;
}
