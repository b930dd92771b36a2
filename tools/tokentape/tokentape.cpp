// tokentape: tokenises a Microsoft BASIC listing (one numbered program line
// per text line) into the in-memory program format of the Salora Manager's
// BASIC and writes it as one program block, ready for the machine's block
// loader to put at 0x5001 in one step.
//
// Program format, one entry per line, each right after the previous one:
//   link (2 bytes, address of the next entry), line number (2 bytes),
//   tokenised text, 0x00.
// After the last entry comes the end mark, a link of 0x00 0x00.
//
// Usage: tokentape msbasic.bas quillon.cas
// Exit status: 0 on success; ExitUsage after the usage text;
// ExitCannotReadListing when the listing cannot be read; ExitNotText when it
// holds a 0x00 byte, which no text has (a picture or a program given by
// mistake); ExitProgramTooLarge when the program does not fit the program
// area; ExitCannotWriteOutput when the image cannot be written. The image
// is written under a temporary name and renamed at the end, so after a
// failure no image is left and one that was there before is unchanged.

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/cassette/cassette.h"
#include "common/outfile/replacefile.h"

constexpr uint16_t kAreaBase = 0x5000;        // address of program area byte 0
constexpr size_t kProgramAreaBytes = 0x7000;  // 28,672 bytes, 0x5000-0xBFFF
constexpr size_t kFirstEntry = kProgramLoadAddress - kAreaBase; // the program starts at area byte 1
constexpr uint8_t kQuote = 0x22;              // opens and closes a string
constexpr uint8_t kEndOfLine = 0x00;          // ends the text of an entry
constexpr uint8_t kTokenRem = 0xB2;           // the rest of the line is a remark

constexpr int ExitOk = 0;
constexpr int ExitProgramTooLarge = 1;
constexpr int ExitCannotWriteOutput = 2;
constexpr int ExitCannotReadListing = 3;
constexpr int ExitNotText = 4;
constexpr int ExitUsage = 5;

struct Keyword {
    const char* text;
    uint8_t token;
};

// Tried in this order at every position; the first whole match wins, so a
// keyword that begins with another comes before it (ONERR/ON, NOTRACE/NOT,
// ATN/AT, ** / *). Matching is exact and case-sensitive.
static const Keyword kKeywords[] = {
    {"END", 0x80},    {"FOR", 0x81},    {"NEXT", 0x82},    {"DATA", 0x83},   {"INPUT", 0x84},  {"DISK", 0x85},
    {"DIM", 0x86},    {"READ", 0x87},   {"GR", 0x88},      {"TEXT", 0x89},   {"BRUN", 0x8A},   {"CRUN", 0x8B},
    {"CALL", 0x8C},   {"PLOT", 0x8D},   {"RECT", 0x8E},    {"CIRCLE", 0x8F}, {"SOUND", 0x90},  {"MUSIC", 0x91},
    {"BLOAD", 0x92},  {"UNPLOT", 0x93}, {"BSAVE", 0x94},   {"SGEN", 0x95},   {"HOME", 0x97},   {"RECALL", 0x99},
    {"VPOKE", 0x9A},  {"TRACE", 0x9B},  {"NOTRACE", 0x9C}, {"FLASH", 0x9F},  {"COLOR=", 0xA0}, {"ONERR", 0xA5},
    {"LPRINT", 0xA6}, {"LLIST", 0xA7},  {"STORE", 0xA8},   {"LET", 0xAA},    {"GOTO", 0xAB},   {"RUN", 0xAC},
    {"IF", 0xAD},     {"RESTORE", 0xAE},{"&", 0xAF},       {"GOSUB", 0xB0},  {"RETURN", 0xB1}, {"REM", 0xB2},
    {"STOP", 0xB3},   {"ON", 0xB4},     {"WAIT", 0xB5},    {"CLOAD", 0xB6},  {"CSAVE", 0xB7},  {"POKE", 0xB9},
    {"PRINT", 0xBA},  {"CONT", 0xBB},   {"LIST", 0xBC},    {"CLEAR", 0xBD},  {"GET", 0xBE},    {"NEW", 0xBF},
    {"TAB(", 0xC0},   {"TO", 0xC1},     {"SPC(", 0xC3},    {"THEN", 0xC4},   {"ATN", 0xE1},    {"AT", 0xC5},
    {"NOT", 0xC6},    {"STEP", 0xC7},   {"+", 0xC8},       {"-", 0xC9},      {"**", 0xCA},     {"/", 0xCB},
    {"*", 0xCC},      {"AND", 0xCD},    {"OR", 0xCE},      {">", 0xCF},      {"=", 0xD0},      {"<", 0xD1},
    {"SGN", 0xD2},    {"INT", 0xD3},    {"ABS", 0xD4},     {"RAM", 0xD6},    {"VPEEK", 0xD8},  {"POS", 0xD9},
    {"SQR", 0xDA},    {"RND", 0xDB},    {"LOG", 0xDC},     {"EXP", 0xDD},    {"COS", 0xDE},    {"SIN", 0xDF},
    {"TAN", 0xE0},    {"PEEK", 0xE2},   {"LEN", 0xE3},     {"STR$", 0xE4},   {"VAL", 0xE5},    {"ASC", 0xE6},
    {"CHR$", 0xE7},   {"LEFT$", 0xE8},  {"RIGHT$", 0xE9},  {"MID$", 0xEA},
};
static_assert(sizeof kKeywords / sizeof kKeywords[0] == 94, "the keyword table has 94 entries");

enum TokenMode { ModeNormal, ModeString, ModeRemark };

// The program as it will sit in memory from 0x5000; `used` is the index of
// the next free byte, `full` is set once a byte would fall past the area.
struct ProgramArea {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kProgramAreaBytes, 0x00);
    size_t used = kFirstEntry;
    bool full = false;
};

static void areaPut(ProgramArea& area, uint8_t value) {
    if (area.used >= kProgramAreaBytes) {
        area.full = true;
        return;
    }
    area.bytes[area.used++] = value;
}

static void areaPutWordAt(ProgramArea& area, size_t index, uint16_t value) {
    area.bytes[index] = uint8_t(value & 0xFF);
    area.bytes[index + 1] = uint8_t(value >> 8);
}

// The keyword that matches text at pos, or null.
static const Keyword* matchKeyword(const std::string& text, size_t pos) {
    for (const Keyword& keyword : kKeywords) {
        size_t length = std::strlen(keyword.text);
        if (text.compare(pos, length, keyword.text) == 0) return &keyword;
    }
    return nullptr;
}

// Line number as a decimal integer with an optional sign, its low 16 bits.
static uint16_t parseLineNumber(const std::string& text, size_t pos) {
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    uint16_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        value = uint16_t(value * 10 + (text[pos++] - '0'));
    return negative ? uint16_t(-value) : value;
}

// Writes one program line as an entry. The link and line-number bytes are
// reserved first; the link is filled in once the entry's end is known.
static void encodeLine(ProgramArea& area, const std::string& line) {
    size_t entry = area.used;
    size_t pos = line.find_first_not_of(' ');
    if (pos == std::string::npos) pos = line.size();
    uint16_t number = parseLineNumber(line, pos);
    for (int i = 0; i < 4; ++i) areaPut(area, 0x00);
    if (area.full) return;
    areaPutWordAt(area, entry + 2, number);

    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::string rest = line.substr(pos);
    if (rest.size() >= 2 && rest.back() == ' ') rest.erase(rest.find_last_not_of(' ') + 1);

    TokenMode mode = ModeNormal;
    for (size_t i = 0; i < rest.size() && !area.full;) {
        uint8_t c = uint8_t(rest[i]);
        if (mode == ModeString) {
            areaPut(area, c);
            if (c == kQuote) mode = ModeNormal;
            ++i;
        } else if (mode == ModeRemark) {
            areaPut(area, c);
            ++i;
        } else if (const Keyword* keyword = matchKeyword(rest, i)) {
            areaPut(area, keyword->token);
            i += std::strlen(keyword->text);
            if (keyword->token == kTokenRem) mode = ModeRemark;
        } else {
            if (c != ' ') areaPut(area, c);
            if (c == kQuote) mode = ModeString;
            ++i;
        }
    }
    areaPut(area, kEndOfLine);
    if (area.full) return;
    areaPutWordAt(area, entry, uint16_t(kAreaBase + area.used));
}

int main(int argc, char** argv) {
    std::printf("MSBASIC to CV Cassette Conversion Utility 0.2\n");
    std::printf("A part of the Quillon utilities pack\n");
    if (argc != 3) {
        std::printf("Usage: tokentape msbasic.bas quillon.cas\n");
        return ExitUsage;
    }
    const char* listingName = argv[1];
    const char* imageName = argv[2];

    std::FILE* listing = std::fopen(listingName, "r");
    std::string text;
    struct stat info;
    bool readable = listing && fstat(fileno(listing), &info) == 0 && !S_ISDIR(info.st_mode);
    if (readable) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, listing)) > 0) text.append(chunk, got);
        readable = !std::ferror(listing);
    }
    if (listing) std::fclose(listing);
    if (!readable) {
        std::printf("Cannot open %s for reading\n", listingName);
        return ExitCannotReadListing;
    }
    if (text.find('\0') != std::string::npos) {
        std::printf("%s is not a text file (it holds a 0x00 byte) - aborted\n", listingName);
        return ExitNotText;
    }

    ProgramArea area;
    int lineCount = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // One text line, ending at LF or CR LF; empty lines are skipped.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t next = end < text.size() ? end + 1 : end;
        if (end > pos && end < text.size() && text[end - 1] == '\r') --end;
        std::string line = text.substr(pos, end - pos);
        pos = next;
        if (line.empty()) continue;
        encodeLine(area, line);
        if (area.full) break;
        ++lineCount;
    }
    // The end mark must fit the area too.
    areaPut(area, 0x00);
    areaPut(area, 0x00);
    if (area.full) {
        std::printf("Program exceeds the %zu-byte program area - aborted\n", kProgramAreaBytes);
        return ExitProgramTooLarge;
    }

    size_t n = area.used - kFirstEntry;
    std::vector<uint8_t> image = cassetteBuildProgramBlock(kProgramLoadAddress, &area.bytes[kFirstEntry], n);
    ReplacingFile output;
    if (!replacingOpen(output, imageName)) {
        std::printf("Cannot create %s for writing\n", imageName);
        return ExitCannotWriteOutput;
    }
    std::fwrite(image.data(), 1, image.size(), output.file);
    if (!replacingCommit(output)) {
        std::printf("Cannot write to %s\n", imageName);
        return ExitCannotWriteOutput;
    }
    std::printf("Encoded %d lines\n", lineCount);
    return ExitOk;
}
