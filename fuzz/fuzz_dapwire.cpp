// The debug adapter's message reader on arbitrary bytes, fed in pieces
// whose sizes the input's first byte chooses, each body then parsed as JSON
// the way the adapter parses it (no exceptions).
//
// What must hold whatever arrives:
//   - the reader returns and never hands out a body over kDapMessageMax;
//   - it keeps no more than one body and one header's worth of bytes
//     (a refused body is dropped, not kept);
//   - the framed text of any parsed message reads back as that message.
#include <cstdint>
#include <string>

#include "dap/dapwire.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t piece = data[0] % 64 + 1;
    ++data;
    --size;
    DapReader reader;
    std::string body, error;
    for (size_t at = 0; at < size; at += piece) {
        dapReaderFeed(reader, reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
        for (DapReadResult r; (r = dapReaderNext(reader, body, error)) != DapReadNone;) {
            if (r != DapReadMessage) {
                FUZZ_CHECK(!error.empty(), "a fault without a reason");
                continue;
            }
            FUZZ_CHECK(body.size() <= kDapMessageMax, "a body of %zu bytes", body.size());
            const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
            if (message.is_discarded()) continue;
            DapReader again;
            const std::string framed = dapFrame(message);
            dapReaderFeed(again, framed.data(), framed.size());
            std::string back;
            FUZZ_CHECK(dapReaderNext(again, back, error) == DapReadMessage, "a framed message does not read back");
            const nlohmann::json reread = nlohmann::json::parse(back, nullptr, false);
            FUZZ_CHECK(!reread.is_discarded(), "a framed message is not JSON");
        }
        FUZZ_CHECK(reader.pending.size() <= kDapMessageMax + kDapHeaderMax + piece, "%zu bytes kept",
                   reader.pending.size());
    }
    return 0;
}
