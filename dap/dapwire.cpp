// Content-Length framing, read incrementally.
#include "dap/dapwire.h"

#include <charconv>
#include <strings.h>

namespace {

// Turns a byte stream that arrives in arbitrary pieces into whole message bodies, and wraps
// outgoing JSON in the same framing. Feeding only stores bytes; the parsing happens in
// dapReaderNext, which yields one result per call and so is called until it returns DapReadNone.
// Between calls the reader holds the unread bytes plus two recovery states: skipLeft counts
// refused body bytes still to come, and longHeader marks an oversized header whose end has not
// been seen.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kLengthName = "Content-Length";
constexpr size_t kLengthDigitsMax = 19;   // fits 64 bits

// Drops what a refused body still has in `pending`.
void dropSkipped(DapReader& reader)
{
    const size_t now = std::min(reader.skipLeft, reader.pending.size());
    reader.pending.erase(0, now);
    reader.skipLeft -= now;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The Content-Length of a header block (without its final empty line).
// False with `error` set when it has none or a bad one.
bool headerLength(std::string_view header, uint64_t& length, std::string& error)
{
    bool found = false;
    while (!header.empty()) {
        size_t end = header.find(kLineEnd);
        if (end == std::string_view::npos) end = header.size();
        const std::string_view line = header.substr(0, end);
        // The last line has no line end, as the block is cut before its empty line, so the step is
        // capped: remove_prefix beyond the view's size is undefined.
        header.remove_prefix(std::min(header.size(), end + kLineEnd.size()));
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            error = "a header line without ':'";
            return false;
        }
        const std::string_view name = trim(line.substr(0, colon));
        // Sizes are compared first because a view has no terminator; the name then matches in any
        // letter case, and other headers are ignored.
        if (name.size() != kLengthName.size() || strncasecmp(name.data(), kLengthName.data(), name.size()) != 0)
            continue;
        const std::string_view value = trim(line.substr(colon + 1));
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        // The end pointer must reach the end of the value, so "12a" is refused although from_chars
        // reads 12 from it. If the header is repeated, the last value stands.
        if (value.empty() || value.size() > kLengthDigitsMax || ec != std::errc() ||
            ptr != value.data() + value.size()) {
            error = "Content-Length is not a number";
            return false;
        }
        found = true;
    }
    if (!found) error = "a message without Content-Length";
    return found;
}

} // namespace

void dapReaderFeed(DapReader& reader, const char* data, size_t size)
{
    // Bytes of a refused body are dropped as they come, never kept.
    if (reader.skipLeft > 0) {
        // With 100 bytes left to skip and 130 arriving, 100 are dropped and 30 are kept as the
        // start of the next header.
        const size_t now = std::min(reader.skipLeft, size);
        reader.skipLeft -= now;
        data += now;
        size -= now;
    }
    reader.pending.append(data, size);
}

DapReadResult dapReaderNext(DapReader& reader, std::string& body, std::string& error)
{
    dropSkipped(reader);
    if (reader.skipLeft > 0) return DapReadNone;
    const size_t end = reader.pending.find(kHeaderEnd);
    if (reader.longHeader) {
        // The rest of a header already reported: dropped up to its end.
        if (end == std::string::npos) {
            // Up to three bytes stay, since the four-byte header end may be split between two
            // reads.
            reader.pending.erase(0, reader.pending.size() - std::min(reader.pending.size(), kHeaderEnd.size() - 1));
            return DapReadNone;
        }
        reader.pending.erase(0, end + kHeaderEnd.size());
        reader.longHeader = false;
        // The flag is cleared first, so this call goes on to parse what follows and does not come
        // back here.
        return dapReaderNext(reader, body, error);
    }
    if ((end == std::string::npos && reader.pending.size() > kDapHeaderMax) ||
        (end != std::string::npos && end > kDapHeaderMax)) {
        // Reported once, then dropped as it arrives, keeping only the bytes
        // that may begin its empty line.
        error = "a header longer than " + std::to_string(kDapHeaderMax) + " bytes";
        reader.longHeader = true;
        if (end == std::string::npos)
            reader.pending.erase(0, reader.pending.size() - (kHeaderEnd.size() - 1));
        return DapReadBadHeader;
    }
    if (end == std::string::npos) return DapReadNone;
    uint64_t length = 0;
    if (!headerLength(std::string_view(reader.pending).substr(0, end), length, error)) {
        // Without a usable length the body's extent is unknown, so only the header goes and the
        // following bytes are read as a new header.
        reader.pending.erase(0, end + kHeaderEnd.size());
        return DapReadBadHeader;
    }
    if (length > kDapMessageMax) {
        reader.pending.erase(0, end + kHeaderEnd.size());
        // Set after the header is erased, so that the count covers body bytes alone.
        reader.skipLeft = length;
        dropSkipped(reader);
        error = "a message of " + std::to_string(length) + " bytes, longer than the " +
                std::to_string(kDapMessageMax) + " read";
        return DapReadTooLarge;
    }
    const size_t start = end + kHeaderEnd.size();
    // Nothing is removed until the body is complete, so the header is parsed again on the next
    // call. For "Content-Length: 5", end is 17 and start 21, and 26 bytes are needed.
    if (reader.pending.size() - start < length) return DapReadNone;
    body.assign(reader.pending, start, length);
    reader.pending.erase(0, start + length);
    return DapReadMessage;
}

std::string dapFrame(const nlohmann::json& message)
{
    // Invalid UTF-8 is replaced, where the default handler would throw. The length is taken from
    // the dumped text because the protocol counts bytes, not characters.
    const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
