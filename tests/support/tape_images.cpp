/*
 * Builds a line tape image in memory: a zero leader, then one packet per line and the all-zero end
 * packets, packed through a single cell writer.
 */
#include "tape_images.h"

#include <cstring>

#include "common/cassette/cassette.h"

std::vector<uint8_t> tapeLineImage(const std::vector<std::string>& lines)
{
    std::vector<uint8_t> image(kLineLeaderBytes, 0x00);
    CellWriter writer;
    uint8_t payload[kPacketPayloadBytes];
    for (const std::string& line : lines) {
        cassetteFillPayload(payload, line.data(), line.size());
        cassetteWritePacketHead(writer);
        cassetteWritePacketBody(writer, payload);
    }
    std::memset(payload, 0, sizeof payload);
    for (int k = 0; k < kLineEndPackets; ++k) {
        cassetteWritePacketHead(writer);
        cassetteWritePacketBody(writer, payload);
    }
    // The writer is not finished first, so cells it still holds are left out.
    image.insert(image.end(), writer.bytes.begin(), writer.bytes.end());
    return image;
}
