// The adapter's framing: bodies cut out exactly by their byte length however
// the bytes arrive, faults of the header reported and passed, and a body
// over the limit dropped as it arrives rather than kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dap/dapwire.h"

namespace {

struct Got {
    DapReadResult result;
    std::string text;   // the body, or the start of the error
};

// Feeds `input` in pieces of `piece` bytes (0: whole) and collects all that
// comes out.
std::vector<Got> readAll(const std::string& input, size_t piece)
{
    DapReader reader;
    std::vector<Got> got;
    const size_t step = piece == 0 ? input.size() : piece;
    for (size_t at = 0; at < input.size(); at += step) {
        dapReaderFeed(reader, input.data() + at, std::min(step, input.size() - at));
        std::string body, error;
        for (DapReadResult r; (r = dapReaderNext(reader, body, error)) != DapReadNone;)
            got.push_back({r, r == DapReadMessage ? body : error});
    }
    return got;
}

std::string framed(const std::string& body)
{
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(DapWire, BodiesAreCutByTheirByteLength)
{
    const std::string utf8 = "{\"text\":\"caf\xC3\xA9 \xE2\x82\xAC\"}";   // 2- and 3-byte characters
    struct Case {
        const char* name;
        std::string input;
        std::vector<Got> expected;
    };
    const std::vector<Case> cases = {
        {"one", framed("{}"), {{DapReadMessage, "{}"}}},
        {"two back to back", framed("{\"a\":1}") + framed("[2]"), {{DapReadMessage, "{\"a\":1}"}, {DapReadMessage, "[2]"}}},
        {"non-ASCII counted in bytes", framed(utf8) + framed("{}"), {{DapReadMessage, utf8}, {DapReadMessage, "{}"}}},
        {"other headers passed over", "Content-Type: application/json\r\ncontent-length:  2 \r\n\r\n{}",
         {{DapReadMessage, "{}"}}},
        {"empty body", framed(""), {{DapReadMessage, ""}}},
        {"a body not yet whole", "Content-Length: 10\r\n\r\n{\"a\"", {}},
        {"no length", "Content-Type: x\r\n\r\n" + framed("{}"),
         {{DapReadBadHeader, "a message without Content-Length"}, {DapReadMessage, "{}"}}},
        {"length not a number", "Content-Length: 1x\r\n\r\n" + framed("{}"),
         {{DapReadBadHeader, "Content-Length is not a number"}, {DapReadMessage, "{}"}}},
        {"negative length", "Content-Length: -2\r\n\r\n" + framed("{}"),
         {{DapReadBadHeader, "Content-Length is not a number"}, {DapReadMessage, "{}"}}},
        {"header line without colon", "Content-Length 2\r\n\r\n" + framed("{}"),
         {{DapReadBadHeader, "a header line without ':'"}, {DapReadMessage, "{}"}}},
        {"over the limit, then a good one",
         "Content-Length: " + std::to_string(kDapMessageMax + 1) + "\r\n\r\n" + std::string(kDapMessageMax + 1, 'x') +
             framed("{}"),
         {{DapReadTooLarge, "a message of 4194305 bytes"}, {DapReadMessage, "{}"}}},
        {"a header that never ends", std::string(kDapHeaderMax + 10, 'h') + "\r\n\r\n" + framed("{}"),
         {{DapReadBadHeader, "a header longer than"}, {DapReadMessage, "{}"}}},
    };
    for (const Case& c : cases)
        for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const std::vector<Got> got = readAll(c.input, piece);
            ASSERT_EQ(got.size(), c.expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].result, c.expected[i].result);
                if (got[i].result == DapReadMessage) EXPECT_EQ(got[i].text, c.expected[i].text);
                else EXPECT_EQ(got[i].text.rfind(c.expected[i].text, 0), 0u) << got[i].text;
            }
        }
}

TEST(DapWire, AnOversizeBodyIsNeverKept)
{
    // A body announced far over the limit: what arrives of it is dropped as
    // it comes, so the reader holds no more than a piece at a time.
    DapReader reader;
    const std::string header = "Content-Length: 1000000000\r\n\r\n";
    dapReaderFeed(reader, header.data(), header.size());
    std::string body, error;
    EXPECT_EQ(dapReaderNext(reader, body, error), DapReadTooLarge);
    const std::string piece(65536, 'x');
    for (int i = 0; i < 64; ++i) {
        dapReaderFeed(reader, piece.data(), piece.size());
        EXPECT_EQ(dapReaderNext(reader, body, error), DapReadNone);
        EXPECT_EQ(reader.pending.size(), 0u);
    }
    EXPECT_EQ(reader.skipLeft, 1000000000u - 64u * 65536u);
}

TEST(DapWire, FramesCountBytesAndSurviveBadText)
{
    const nlohmann::json message = {{"output", "caf\xC3\xA9"}};
    const std::string text = dapFrame(message);
    const std::vector<Got> got = readAll(text, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(got[0].text)["output"], "caf\xC3\xA9");
    // Bytes that are not UTF-8 go out replaced, not as a broken frame.
    const std::string bad = dapFrame({{"output", std::string("a\xFF" "b")}});
    const std::vector<Got> again = readAll(bad, 0);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(nlohmann::json::parse(again[0].text, nullptr, false).is_discarded());
}

} // namespace
