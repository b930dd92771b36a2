// The two-player link against a scripted peer: the start-up transfer in
// both directions, the per-frame packet and its rules, and what a hostile or
// broken peer can and cannot do to this side.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/hook.h"
#include "core/machine.h"
#include "desktop/netlink.h"
#include "io/keymatrix.h"
#include "net_peer.h"

namespace {

constexpr uint32_t kShortTimeoutMs = 300;   // peer silence limit used by the stall cases

// A start-up transfer as a server would send it: the image, then pageMapped
// and pageMask as 16 little-endian 32-bit entries each (an 8 KiB cartridge).
struct Transfer {
    // The fields stand in wire order: bytes() sends them as declared, so a test can spoil one
    // table entry and the rest of the stream stays valid.
    std::vector<uint8_t> image;
    uint32_t mapped[kPageCount];
    uint32_t mask[kPageCount];

    Transfer() : image(kNetImageSize)
    {
        // A fixed seed gives the same image on every run, so a mismatch can be repeated. Each byte
        // comes from bits 16 to 23 of the generator, since its lowest bits run through short
        // cycles and would hide misplaced data.
        uint32_t seed = 12345;
        for (uint8_t& b : image) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        // These values are the accepted baseline: flags are 0 or 1 and masks fit in 16 bits. Page
        // 4 has the narrow mask but is not mapped and page 7 has both, so the two tables differ
        // and swapping them on arrival would show.
        for (int page = 0; page < kPageCount; ++page) {
            mapped[page] = (page == 0x7 || page == 0xA || page == 0xB) ? 1 : 0;
            mask[page] = (page == 0x4 || page == 0x7) ? 0x4FFF : 0xFFFF;
        }
    }

    // Serialises the fields on each call, so changes made to mapped or mask beforehand are
    // included. The image is followed by two tables of 16 * 4 = 64 bytes, which puts the first
    // mask entry at kNetImageSize + 64.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out(image);
        for (uint32_t v : mapped) appendLe32(out, v);
        for (uint32_t v : mask) appendLe32(out, v);
        return out;
    }
};

// Builds the ten bytes one side sends per frame: presses in byte 0, releases in byte 1, the clock
// in bytes 2 to 9 with its low byte first. runSteps relies on this layout when it alters byte 2.
std::vector<uint8_t> packet(uint8_t down, uint8_t up, uint64_t clock)
{
    std::vector<uint8_t> out = {down, up};
    appendLe64(out, clock);
    return out;
}

class NetLinkTest : public ::testing::Test {
protected:
    // The link, settings, clock and key matrix are globals that outlive a test, so each test
    // starts by putting them back. A failed ASSERT here makes gtest skip the test body but still
    // run TearDown.
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        ASSERT_EQ(SDLNet_Init(), 0) << SDLNet_GetError();
        settings = Settings{};
        quitRequested = 0;
        cycleClock.store(0);
        keyMatrixRelease();
        // This overwrites the socket pointers without closing them, so it relies on the netClose()
        // in the previous TearDown. It also restores the normal peer time limit, which the stall
        // cases shorten.
        netLink = NetLink{nullptr, nullptr, 0, 0, {0, 0}, nullptr, kNetPeerTimeoutMs, 0};
        const uint16_t port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        useNetPort(port);   // where this side listens; a client test moves it to its peer's port
        ASSERT_TRUE(memoryAllocate());
        cartridgeMapClear();
    }

    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise carry this test's port
        // into later code.
        unsetenv(kNetPortVariable);
        // Both ends are closed before SDLNet_Quit(), because sockets must not be used once the
        // library that owns them has shut down.
        netClose();
        peer.close();
        memoryFree();
        SDLNet_Quit();
        SDL_Quit();
        quitRequested = 0;
        keyMatrixRelease();
    }

    // This side as player 2, connected to the scripted server.
    void connectAsClient()
    {
        // The peer listens first, since its port is needed before this side can open. netOpen()
        // can then finish on the same thread before acceptOne() runs, because TCP completes a
        // connection to a listening socket without waiting for the accept.
        ASSERT_TRUE(peer.listen());
        useNetPort(peer.port());
        settings.playerNumber = 2;
        settings.remoteHost = "127.0.0.1";
        ASSERT_EQ(netOpen(), 1);
        ASSERT_TRUE(peer.acceptOne(5000));
    }

    // This side as player 1 after a complete handshake with the scripted client.
    void connectAsServer()
    {
        settings.playerNumber = 1;
        ASSERT_EQ(netOpen(), 1);
        ASSERT_TRUE(peer.connectTo(netPort()));
        std::vector<uint8_t> received;
        // The peer reads while the handshake sends. Without a reader, a transfer of this size
        // could fill the socket buffers and leave both ends waiting on the one thread.
        std::thread drain([&] { received = peer.receive(kNetImageSize + 2 * kNetPageTableSize); });
        testing::internal::CaptureStdout();
        const int ok = netHandshake();
        testing::internal::GetCapturedStdout();
        // The join comes before the assertions: received is written by the thread, and an ASSERT
        // that returned with the thread still joinable would end the whole test program.
        drain.join();
        ASSERT_EQ(ok, 1);
        ASSERT_EQ(received.size(), size_t(kNetImageSize + 2 * kNetPageTableSize));
    }

    FakePeer peer;
};

TEST_F(NetLinkTest, PortComesFromTheEnvironmentOrIsTheLinksOwn)
{
    struct Case {
        const char* value;   // nullptr: not set
        uint16_t port;       // 0: refused with a message
    };
    // The accepted numbers include both ends of the range, 1 and 65535. The refused ones cover
    // values that a cast to 16 bits would disguise (65536 becomes 0, -1 becomes 65535), trailing
    // letters, a leading space that strtol would skip, and a number too large for 32 bits.
    const Case cases[] = {
        {nullptr, kNetPort}, {"", kNetPort}, {"1", 1}, {"65535", 65535}, {"6502", 6502},
        {"0", 0}, {"65536", 0}, {"-1", 0}, {"12ab", 0}, {" 80", 0}, {"99999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value != nullptr) setenv(kNetPortVariable, c.value, 1);
        else unsetenv(kNetPortVariable);
        testing::internal::CaptureStderr();
        EXPECT_EQ(netPort(), c.port);
        const std::string err = testing::internal::GetCapturedStderr();
        // The comparison works both ways: a refused value must name the variable in its message,
        // and an accepted one must not mention it.
        EXPECT_EQ(err.find(kNetPortVariable) != std::string::npos, c.port == 0) << err;
    }
    settings.playerNumber = 1;
    setenv(kNetPortVariable, "nonsense", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(netOpen(), 0) << "a bad port must not fall back to another one";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(netLink.listenSocket, nullptr);
}

TEST_F(NetLinkTest, ClientRefusesAnEmptyServerAddress)
{
    // remoteHost is left as SetUp's fresh Settings made it. The message has to mention -i so the
    // user learns which option is lacking.
    settings.playerNumber = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(netOpen(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("-i"), std::string::npos) << err;
    EXPECT_EQ(netLink.peerSocket, nullptr);
}

TEST_F(NetLinkTest, ServerSendsImageAndPageTablesLittleEndian)
{
    settings.playerNumber = 1;
    // i * 7 alone repeats every 256 bytes, so a block sent from the wrong offset could still
    // match. Adding i >> 8 shifts each block: byte 0 is 0, while byte 256 is 1792 + 1, which is
    // stored as 1.
    for (int i = 0; i < kNetImageSize; ++i) machineMemory.image[i] = uint8_t(i * 7 + (i >> 8));
    for (int page = 0; page < kPageCount; ++page) {
        cartridgeMap.pageMapped[page] = page >= 8 && page <= 0xB;
        // Page 3 gets 0xFFFC, which must travel as FC FF 00 00. An entry sent high byte first, or
        // in the wrong place in the table, therefore differs from the expected bytes.
        cartridgeMap.pageMask[page] = 0x10000u - 1 - page;   // distinct bytes in every entry
    }
    ASSERT_EQ(netOpen(), 1);
    ASSERT_TRUE(peer.connectTo(netPort()));
    std::vector<uint8_t> received;
    std::thread drain([&] { received = peer.receive(kNetImageSize + 2 * kNetPageTableSize); });
    testing::internal::CaptureStdout();
    const int ok = netHandshake();
    const std::string out = testing::internal::GetCapturedStdout();
    drain.join();
    ASSERT_EQ(ok, 1);
    EXPECT_NE(out.find(std::string(1, kStatusMark) + " Waiting for client to connect ... OK\n"), std::string::npos);

    std::vector<uint8_t> expected(machineMemory.image, machineMemory.image + kNetImageSize);
    for (uint32_t v : cartridgeMap.pageMapped) appendLe32(expected, v);
    for (uint32_t v : cartridgeMap.pageMask) appendLe32(expected, v);
    EXPECT_EQ(received, expected);
}

// How the scripted server delivers the transfer, and whether the client takes it.
struct TransferCase {
    const char* what;
    size_t piece;          // send in pieces of this size (0: at once)
    int pauseMs;           // pause between pieces
    size_t cutAfter;       // close after this many bytes (0: send all)
    bool stall;            // stop sending after cutAfter bytes but stay connected
    // When a page is given, both its flag and its mask are replaced, so a case that spoils one of
    // them must supply a valid value for the other.
    int badPage;           // page whose table entry is spoiled (-1: none)
    uint32_t badMapped;
    uint32_t badMask;
    bool accepted;
};

class ClientTransferTest : public NetLinkTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(ClientTransferTest, TakesOnlyACompleteAndSensibleTransfer)
{
    const TransferCase& c = GetParam();
    Transfer transfer;
    if (c.badPage >= 0) {
        transfer.mapped[c.badPage] = c.badMapped;
        transfer.mask[c.badPage] = c.badMask;
    }
    std::vector<uint8_t> bytes = transfer.bytes();
    // A cut at kNetImageSize + 100 leaves the whole image, all 64 bytes of flags and 36 bytes of
    // masks, which is nine of the sixteen. Everything up to there is valid, so only the missing
    // end can cause the refusal.
    if (c.cutAfter != 0) bytes.resize(c.cutAfter);

    netLink.peerTimeoutMs = kShortTimeoutMs;
    // Copies of the live state are taken before connecting, so a refused transfer can be shown to
    // have written nothing, even when most of it had already arrived.
    const std::vector<uint8_t> imageBefore(machineMemory.image, machineMemory.image + kNetImageSize);
    const CartridgeMap mapBefore = cartridgeMap;
    connectAsClient();
    std::thread server([&] {
        peer.send(bytes, c.piece, c.pauseMs);
        // The connection stays open for 900 ms, three times the silence limit, so the client's own
        // time limit runs out before the close could end its wait.
        if (c.stall) std::this_thread::sleep_for(std::chrono::milliseconds(3 * kShortTimeoutMs));
        peer.close();
    });
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const int ok = netHandshake();
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = testing::internal::GetCapturedStderr();
    // Joined before any ASSERT can leave the test, as the thread refers to this function's locals.
    server.join();

    if (c.accepted) {
        ASSERT_EQ(ok, 1) << err;
        EXPECT_EQ(std::memcmp(machineMemory.image, transfer.image.data(), kNetImageSize), 0);
        for (int page = 0; page < kPageCount; ++page) {
            EXPECT_EQ(cartridgeMap.pageMapped[page], transfer.mapped[page]) << page;
            EXPECT_EQ(cartridgeMap.pageMask[page], transfer.mask[page]) << page;
        }
    } else {
        EXPECT_EQ(ok, 0);
        EXPECT_FALSE(err.empty()) << "a failed handshake says why";
        EXPECT_EQ(std::memcmp(machineMemory.image, imageBefore.data(), kNetImageSize), 0) << "live memory untouched";
        EXPECT_EQ(std::memcmp(&cartridgeMap, &mapBefore, sizeof mapBefore), 0) << "page tables untouched";
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

// The spoiled entries sit where a careless check would let them through: 0x10000 is one above the
// largest mask, 0xFFFFFFFF is -1 to a signed comparison, and 0x100 looks like 0 if only the low
// byte of the flag is read.
INSTANTIATE_TEST_SUITE_P(
    Transfers, ClientTransferTest,
    ::testing::Values(
        TransferCase{"at once", 0, 0, 0, false, -1, 0, 0, true},
        TransferCase{"in odd pieces", 4093, 5, 0, false, -1, 0, 0, true},
        TransferCase{"one byte, then the rest", 1, 0, 0, false, -1, 0, 0, true},
        TransferCase{"closed inside the image", 0, 0, 1000, false, -1, 0, 0, false},
        TransferCase{"closed inside the page masks", 0, 0, kNetImageSize + 100, false, -1, 0, 0, false},
        TransferCase{"stalled inside the image", 0, 0, 30000, true, -1, 0, 0, false},
        TransferCase{"mask beyond 16 bits", 0, 0, 0, false, 0xA, 1, 0x10000, false},
        TransferCase{"negative mask", 0, 0, 0, false, 0x4, 0, 0xFFFFFFFF, false},
        TransferCase{"mapped flag not 0 or 1", 0, 0, 0, false, 0xB, 0x100, 0xFFFF, false}),
    [](const ::testing::TestParamInfo<TransferCase>& info) {
        // gtest accepts only letters, digits and underscores in a parameter name, so "closed
        // inside the image" becomes closed_inside_the_image. The descriptions must remain distinct
        // after this change.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// One frame of the exchange: what the scripted peer sends (possibly in two
// pieces), what this side sends, and the four console rows afterwards.
struct FrameStep {
    const char* what;
    std::vector<uint8_t> peerPacket;   // empty: the peer closes instead
    size_t firstPiece;                 // bytes sent before a pause (0: at once)
    bool peerClockDiffers;
    int result;
    // The rows are cumulative: nothing releases the matrix between steps, so each expected value
    // includes keys still held from earlier steps.
    uint8_t rowFE, rowFD, rowFB, rowF7;
};

// Plays the steps in order, one netExchange() per step, with the peer sending from a second
// thread. A step in which the peer closes must come last, since quitRequested stays 1 and later
// steps expect 0.
void runSteps(FakePeer& peer, const std::vector<FrameStep>& steps)
{
    // Callers that fill in the peer's clock repeat this start value and the step of 39751. The
    // first frame has clock 40751, or 0x9F2F, which makes down 0x2F and up 0x9F.
    uint64_t clock = 1000;
    for (const FrameStep& s : steps) {
        SCOPED_TRACE(s.what);
        clock += 39751;
        cycleClock.store(clock);
        const uint8_t down = uint8_t(clock), up = uint8_t(clock >> 8);   // this side's bits, any values
        netLink.downBits = down;
        netLink.upBits = up;
        const uint64_t syncBefore = netLink.outOfSyncFrames;
        std::vector<uint8_t> bytes = s.peerPacket;
        // Flipping the lowest bit of the clock's low byte puts the peer off by exactly one, the
        // smallest difference the link has to notice.
        if (bytes.size() == kNetPacketSize && s.peerClockDiffers) bytes[2] ^= 1;
        std::thread sender([&] {
            if (bytes.empty()) {
                peer.close();
                return;
            }
            if (s.firstPiece == 0) {
                peer.send(bytes);
            } else {
                peer.send(std::vector<uint8_t>(bytes.begin(), bytes.begin() + s.firstPiece));
                // The pause leaves this side with an incomplete packet, so netExchange() has to
                // wait for the remainder instead of dropping it or leaving it to the next frame.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                peer.send(std::vector<uint8_t>(bytes.begin() + s.firstPiece, bytes.end()));
            }
        });
        testing::internal::CaptureStdout();
        const int result = netExchange();
        const std::string out = testing::internal::GetCapturedStdout();
        sender.join();

        EXPECT_EQ(result, s.result);
        EXPECT_EQ(keyMatrix.rows[kRowFE], s.rowFE);
        EXPECT_EQ(keyMatrix.rows[kRowFD], s.rowFD);
        EXPECT_EQ(keyMatrix.rows[kRowFB], s.rowFB);
        EXPECT_EQ(keyMatrix.rows[kRowF7], s.rowF7);
        // The row checks above have already shown that losing the peer leaves the keys as they
        // were. There is no packet to read here, because the peer's socket is closed.
        if (s.peerPacket.empty()) {
            EXPECT_EQ(quitRequested, 1) << "a lost peer ends the run";
            continue;
        }
        EXPECT_EQ(quitRequested, 0);
        // This side's packet: press, release, clock little-endian.
        const std::vector<uint8_t> sent = peer.receive(kNetPacketSize);
        // Stops here if the packet is short, because the checks below index into it.
        ASSERT_EQ(sent.size(), size_t(kNetPacketSize));
        EXPECT_EQ(sent[0], down);
        EXPECT_EQ(sent[1], up);
        EXPECT_EQ(readLe64(sent.data() + 2), clock);
        EXPECT_EQ(netLink.outOfSyncFrames - syncBefore, s.peerClockDiffers ? 1u : 0u);
        EXPECT_EQ(out, s.peerClockDiffers ? "Out of sync!" : "");
    }
}

// The peer's clock is filled in by runSteps; here it is a placeholder.
std::vector<uint8_t> keys(uint8_t down, uint8_t up) { return packet(down, up, 0); }

TEST_F(NetLinkTest, ServerAppliesTheClientsKeysToPlayerTwoRows)
{
    connectAsServer();
    // Follow the last rows to see keys accumulate. Fire 1 takes F7 to 0x7F; the next packet
    // presses fire 2, taking FB to 0x7F, and releases fire 1, restoring F7 to 0xFF. Up then clears
    // bit 3 of FB, giving 0x77, which survives the client's departure.
    std::vector<FrameStep> steps = {
        {"left pressed", keys(kLinkLeft, 0), 0, false, 0, 0xFF, 0xFF, 0xDF, 0xFF},
        {"left released", keys(0, kLinkLeft), 0, false, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {"two bits at once are no key", keys(kLinkUp | kLinkDown, 0), 0, false, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {"player 2 has no reset", keys(kLinkReset, 0), 0, false, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {"player 2 has no z", keys(kLinkZ, 0), 0, false, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {"a packet in two pieces counts in its frame", keys(kLinkFire1, 0), 3, false, 0, 0xFF, 0xFF, 0xFF, 0x7F},
        {"press and release together", keys(kLinkFire2, kLinkFire1), 0, false, 0, 0xFF, 0xFF, 0x7F, 0xFF},
        {"clock differs: reported, keys still applied", keys(kLinkUp, 0), 0, true, 0, 0xFF, 0xFF, 0x77, 0xFF},
        {"the client goes away", {}, 0, false, 0, 0xFF, 0xFF, 0x77, 0xFF},
    };
    // Every packet carries the clock this side will have at that frame.
    uint64_t clock = 1000;
    for (FrameStep& s : steps) {
        clock += 39751;
        // The closing step is skipped because its packet is empty: it has no bytes 0 and 1 to
        // read, and being empty is what tells runSteps to close the peer.
        if (!s.peerPacket.empty()) s.peerPacket = packet(s.peerPacket[0], s.peerPacket[1], clock);
    }
    // Standard error is captured around the whole run, while runSteps captures standard output for
    // each step. The two can overlap because gtest keeps a separate capture for each stream.
    testing::internal::CaptureStderr();
    runSteps(peer, steps);
    testing::internal::GetCapturedStderr();
}

TEST_F(NetLinkTest, ClientAppliesTheServersKeysAndItsReset)
{
    connectAsClient();
    Transfer transfer;
    std::thread server([&] { peer.send(transfer.bytes()); });
    ASSERT_EQ(netHandshake(), 1);
    server.join();
    // As a client, this side puts the peer's keys in rows FE and FD. The release sent along with
    // the reset is ignored, so up stays held and FE reads 0xF7 to the end. The z release is split
    // after 6 bytes, in the middle of the clock.
    std::vector<FrameStep> steps = {
        {"up pressed", keys(kLinkUp, 0), 0, false, 0, 0xF7, 0xFF, 0xFF, 0xFF},
        {"z pressed", keys(kLinkZ, 0), 0, false, 0, 0xF7, 0xF5, 0xFF, 0xFF},
        {"reset answers at once, release not looked at", keys(kLinkReset, kLinkUp), 0, false, kNetResetAnswer, 0xF7,
         0xF5, 0xFF, 0xFF},
        {"z released", keys(0, kLinkZ), 6, false, 0, 0xF7, 0xFF, 0xFF, 0xFF},
        {"garbage byte values", keys(0xFF, 0x81), 0, false, 0, 0xF7, 0xFF, 0xFF, 0xFF},
    };
    uint64_t clock = 1000;
    for (FrameStep& s : steps) {
        clock += 39751;
        s.peerPacket = packet(s.peerPacket[0], s.peerPacket[1], clock);
    }
    runSteps(peer, steps);
}

TEST_F(NetLinkTest, SilentPeerEndsTheRunAfterTheTimeLimit)
{
    connectAsClient();
    Transfer transfer;
    std::thread server([&] { peer.send(transfer.bytes()); });
    ASSERT_EQ(netHandshake(), 1);
    server.join();
    // Shortened only after the handshake, so the transfer runs under the normal limit and only the
    // exchange is timed against 300 ms.
    netLink.peerTimeoutMs = kShortTimeoutMs;
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    netExchange();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quitRequested, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(err.empty());
    // No peer packet ever arrived, so finding this one shows that sending does not wait for the
    // peer.
    EXPECT_EQ(peer.receive(kNetPacketSize).size(), size_t(kNetPacketSize)) << "this side still sent its packet";
}

// One host event per call: which link bits and matrix bits it gives.
struct PollCase {
    // Used unchanged as the gtest name, so it must be unique and contain only letters, digits and
    // underscores.
    const char* what;
    int player;
    Uint32 type;
    SDL_Keycode key;
    int result;
    uint8_t down, up;
    int row;
    uint8_t rowValue;
    int quit;
};

class PollEventTest : public NetLinkTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollEventTest, TurnsOneHostEventIntoLinkBits)
{
    const PollCase& c = GetParam();
    settings.playerNumber = c.player;
    // Starting a release from 0x00 makes the bits it sets visible: left going up gives 0x20. A
    // press starts from 0xFF and shows the bits it clears: left going down gives 0xDF.
    keyMatrix.rows[c.row] = c.type == SDL_KEYUP ? 0x00 : 0xFF;   // a release has bits to set
    const uint8_t before = keyMatrix.rows[c.row];
    SDL_Event event{};
    event.type = c.type;
    event.key.keysym.sym = c.key;
    // An Escape is queued behind the event under test. If netPollEvent() drained the queue, it
    // would set quitRequested in cases that expect 0 and leave nothing for the final poll.
    SDL_Event second{};
    second.type = SDL_KEYDOWN;
    second.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    ASSERT_EQ(SDL_PushEvent(&second), 1);
    // Leftover bits from an earlier frame. Each call must replace both fields, even with 0 when
    // the event means nothing, or old keys would be sent to the peer again.
    netLink.downBits = 0x55;
    netLink.upBits = 0xAA;

    EXPECT_EQ(netPollEvent(), c.result);
    EXPECT_EQ(netLink.downBits, c.down);
    EXPECT_EQ(netLink.upBits, c.up);
    // The marker 0x01 compares with the starting value instead, which is 0xFF for most events but
    // 0x00 for a key release, as in the case of the reset key going up.
    EXPECT_EQ(keyMatrix.rows[c.row], c.rowValue == 0x01 ? before : c.rowValue);
    EXPECT_EQ(quitRequested, c.quit);
    // Only one event was taken: the Escape behind it is still queued.
    SDL_Event left;
    EXPECT_EQ(SDL_PollEvent(&left), 1);
    EXPECT_EQ(left.key.keysym.sym, SDLK_ESCAPE);
}

// rowValue 0x01 means "unchanged".
INSTANTIATE_TEST_SUITE_P(
    Events, PollEventTest,
    ::testing::Values(PollCase{"p1_left_down", 1, SDL_KEYDOWN, SDLK_LEFT, 0, kLinkLeft, 0, kRowFE, 0xDF, 0},
                      PollCase{"p1_left_up", 1, SDL_KEYUP, SDLK_LEFT, 0, 0, kLinkLeft, kRowFE, 0x20, 0},
                      PollCase{"p2_left_down", 2, SDL_KEYDOWN, SDLK_LEFT, 0, kLinkLeft, 0, kRowFB, 0xDF, 0},
                      PollCase{"p1_ctrl_down", 1, SDL_KEYDOWN, SDLK_LCTRL, 0, kLinkFire1, 0, kRowFE, 0x7F, 0},
                      PollCase{"p2_ctrl_down", 2, SDL_KEYDOWN, SDLK_LCTRL, 0, kLinkFire1, 0, kRowF7, 0x7F, 0},
                      PollCase{"p2_shift_up", 2, SDL_KEYUP, SDLK_LSHIFT, 0, 0, kLinkFire2, kRowFB, 0x80, 0},
                      PollCase{"p1_z_down", 1, SDL_KEYDOWN, SDLK_z, 0, kLinkZ, 0, kRowFD, 0xF5, 0},
                      PollCase{"p2_z_does_nothing", 2, SDL_KEYDOWN, SDLK_z, 0, 0, 0, kRowFD, 0x01, 0},
                      PollCase{"p1_reset", 1, SDL_KEYDOWN, SDLK_F3, 1, kLinkReset, 0, kRowFE, 0x01, 0},
                      PollCase{"p2_reset_does_nothing", 2, SDL_KEYDOWN, SDLK_F3, 0, 0, 0, kRowFE, 0x01, 0},
                      PollCase{"p1_reset_has_no_release", 1, SDL_KEYUP, SDLK_F3, 0, 0, 0, kRowFE, 0x01, 0},
                      PollCase{"other_keys_do_nothing", 1, SDL_KEYDOWN, SDLK_a, 0, 0, 0, kRowFD, 0x01, 0},
                      PollCase{"escape_quits", 2, SDL_KEYDOWN, SDLK_ESCAPE, 0, 0, 0, kRowFE, 0x01, 1},
                      PollCase{"window_close_does_nothing", 1, SDL_QUIT, 0, 0, 0, 0, kRowFE, 0x01, 0}),
    [](const ::testing::TestParamInfo<PollCase>& info) { return std::string(info.param.what); });

}  // namespace
