// linetape on arbitrary text.
//
// The input is the text file. The image written is decoded packet by
// packet and compared with what the text asks for: the leader, one packet
// per program line carrying the line after its leading blanks (up to a CR)
// with its checksum, the two end packets, and the size that follows from
// the packet count. A text with a byte from 0x80 up before its first 0x00
// must be refused with status 4, and a line over 64 characters (or over the
// 1023-character line buffer) with status 5; a refused text leaves the image
// that was there before as it was, and no temporary file. Any other status
// is a failure for an input that exists.
#define main toolMain
#include "tools/linetape/linetape.cpp"
#undef main

#include <cstring>

#include "fuzz_support.h"
#include "tool_main.h"

namespace {

constexpr int kMaxPayload = 64;

struct Expected {
    int status = ExitOk;
    std::vector<std::vector<uint8_t>> payloads;  // program lines, end packets not included
};

// What the text asks for, line by line.
Expected expectedFor(const std::string& text)
{
    Expected e;
    for (char c : text) {
        if (c == 0) break;
        if (uint8_t(c) >= 0x80) {
            e.status = ExitInvalidCharacters;
            return e;
        }
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t next = end < text.size() ? end + 1 : end;
        if (end > pos && end < text.size() && text[end - 1] == '\r') --end;
        std::string line = text.substr(pos, end - pos);
        pos = next;
        line = line.substr(0, line.find('\0'));
        if (line.empty()) continue;
        if (line.size() > 1023) {
            e.status = ExitLineTooLong;
            return e;
        }
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line.erase(0, first);
        if (line.size() > size_t(kMaxPayload)) {
            e.status = ExitLineTooLong;
            return e;
        }
        std::vector<uint8_t> payload(kMaxPayload, 0);
        size_t n = 0;
        while (n < line.size() && line[n] != '\r') {
            payload[n] = uint8_t(line[n]);
            ++n;
        }
        if (n < size_t(kMaxPayload)) payload[n] = 0x0D;
        e.payloads.push_back(payload);
    }
    return e;
}

// Reads one packet; the tail's last cells may be missing at the end of the
// image (the stream's last byte is never stored) and then read as 0.
bool readPacket(CellReader& reader, std::vector<uint8_t>& payload, size_t index)
{
    auto cell = [&]() {
        const int c = cassetteNextCell(reader);
        return c < 0 ? 0 : c;
    };
    if (cassetteCellsLeft(reader) + kPacketTailCells < size_t(kPacketCells)) return false;
    for (int g = 0; g < kPacketLeadInGroups; ++g) {
        FUZZ_CHECK(cell() == 1, "packet %zu: lead-in group %d does not start with a 1 cell", index, g);
        for (int z = 0; z < kPacketLeadInZeros; ++z) FUZZ_CHECK(cell() == 0, "packet %zu: lead-in has a 1 cell", index);
    }
    for (int s = 0; s < kPacketSyncCells; ++s) FUZZ_CHECK(cell() == kPacketSync[s], "packet %zu: bad sync run", index);
    payload.assign(kPacketPayloadBytes, 0);
    for (int b = kPacketPayloadBytes - 1; b >= 0; --b)
        for (int k = 0; k < 8; ++k) payload[size_t(b)] = uint8_t(payload[size_t(b)] << 1 | cell());
    uint8_t checksum = 0;
    for (int k = 0; k < 8; ++k) checksum = uint8_t(checksum << 1 | cell());
    FUZZ_CHECK(checksum == cassettePacketChecksum(payload.data()), "packet %zu: checksum %02X is wrong", index, checksum);
    for (int t = 0; t < kPacketTailCells; ++t) FUZZ_CHECK(cell() == 0, "packet %zu: tail has a 1 cell", index);
    return true;
}

std::string inputPath, imagePath;
// The image that was there before each run.
const std::vector<uint8_t> kOldImage = {'o', 'l', 'd'};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    inputPath = fuzzScratchPath("program.txt");
    imagePath = fuzzScratchPath("program.cas");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzWriteFile(inputPath, data, size);
    fuzzWriteFile(imagePath, kOldImage);
    writer = CellWriter{};   // a fresh process starts with an empty cell writer

    const int status = runTool("linetape", inputPath, imagePath);
    const Expected expected = expectedFor(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(status == expected.status, "exit status %d, expected %d", status, expected.status);
    FUZZ_CHECK(fuzzStrayFiles({"program.txt", "program.cas"}) == 0, "a temporary file was left after status %d",
               status);
    if (status != ExitOk) {
        FUZZ_CHECK(fuzzReadFile(imagePath) == kOldImage, "status %d changed the image that was there", status);
        return 0;
    }

    const std::vector<uint8_t> image = fuzzReadFile(imagePath);
    FUZZ_CHECK(image.size() >= kLineLeaderBytes, "image of %zu bytes has no whole leader", image.size());
    for (size_t i = 0; i < kLineLeaderBytes; ++i) FUZZ_CHECK(image[i] == 0, "leader byte %zu is not 0", i);

    CellReader reader = cassetteReaderAt(image.data(), image.size(), kLineLeaderBytes * kCellsPerByte);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> payload;
    while (readPacket(reader, payload, packets.size())) packets.push_back(payload);
    FUZZ_CHECK(cassetteCellsLeft(reader) < size_t(kCellsPerByte), "%zu cells left after the last packet",
               cassetteCellsLeft(reader));

    FUZZ_CHECK(packets.size() >= size_t(kLineEndPackets), "only %zu packets", packets.size());
    const size_t lines = packets.size() - kLineEndPackets;
    for (size_t p = lines; p < packets.size(); ++p)
        for (uint8_t b : packets[p]) FUZZ_CHECK(b == 0, "end packet %zu carries data", p);
    FUZZ_CHECK(image.size() == cassetteLineImageSize(lines), "image of %zu bytes for %zu lines", image.size(), lines);
    FUZZ_CHECK(lines == expected.payloads.size(), "%zu line packets for %zu lines", lines, expected.payloads.size());
    for (size_t p = 0; p < lines; ++p)
        FUZZ_CHECK(packets[p] == expected.payloads[p], "packet %zu does not carry line %zu", p, p);
    return 0;
}
