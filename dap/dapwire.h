// The debug adapter's wire: messages framed as the Debug Adapter Protocol
// frames them, on standard input and output or on a socket alike.
//
// Each message is a header of "Name: value" lines, each ended by CR LF, an
// empty line (CR LF), then exactly Content-Length bytes of UTF-8 JSON.
// Content-Length is the only header required; others (Content-Type) are
// passed over. The reader takes bytes as they arrive, in any pieces, and
// hands out whole bodies. A body longer than kDapMessageMax is not kept:
// its bytes are counted off as they arrive and dropped, and the reader says
// so once, so the adapter can answer with an error and go on with the next
// message. A header that breaks the framing (no Content-Length, a length
// that is not a number, a header longer than kDapHeaderMax) is reported and
// dropped up to its empty line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

constexpr size_t kDapMessageMax = size_t{4} << 20;   // the longest body read: 4 MiB
constexpr size_t kDapHeaderMax = 1024;               // the longest header block

struct DapReader {
    std::string pending;        // bytes received and not yet used
    size_t skipLeft = 0;        // bytes of a refused body still to drop
    bool longHeader = false;    // dropping a header over the bound up to its empty line
};

enum DapReadResult {
    DapReadNone,        // no whole message yet
    DapReadMessage,     // `body` holds one message's body
    DapReadTooLarge,    // a message longer than kDapMessageMax was dropped
    DapReadBadHeader,   // a header that breaks the framing was dropped
};

// Adds received bytes.
void dapReaderFeed(DapReader& reader, const char* data, size_t size);

// The next message, if a whole one has arrived. `error` says what was wrong
// for the two faults.
DapReadResult dapReaderNext(DapReader& reader, std::string& body, std::string& error);

// The framed text of `message`: header and JSON body, the length counted in
// bytes. Text that is not valid UTF-8 is sent with replacement characters.
std::string dapFrame(const nlohmann::json& message);
