// The two-player link against a peer that sends arbitrary bytes.
//
// The link has no parse function of its own: it reads its socket. So each
// input is played by a real peer over a loopback TCP connection: the
// fuzzer accepts the link's connection, writes the input's stream into it
// and closes its sending side, so the link sees exactly those bytes and
// then the end of the connection.
//
// Input layout:
//   byte 0  bit 0: the client's start-up transfer comes first
//           bit 1: for the per-frame exchange the local side is player 1
//                  (else player 2)
//           bit 2: the transfer holds a whole memory image (made here)
//                  followed by the input's page tables; else the input
//                  alone is the transfer, which is then short
//   rest    the peer's bytes
//
// What must hold:
//   - a transfer that is short or carries page tables no cartridge has is
//     refused and leaves the memory image and the page tables as they were;
//     an accepted one leaves exactly the bytes and tables that were sent;
//   - each exchange takes the next 10 bytes as the peer's packet: only a
//     press or release byte that names one key changes the matrix, and only
//     in the peer player's bits; the reset answer comes only to player 2,
//     for a press byte of exactly 0x40; a clock that differs is counted;
//   - when the bytes run out the peer is lost and the run is asked to end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <SDL_net.h>

#include "core/hook.h"
#include "core/machine.h"
#include "desktop/netlink.h"
#include "fuzz_support.h"
#include "io/keymatrix.h"

namespace {

constexpr int kSendBufferBytes = 1 << 20;       // holds a whole transfer without a reader
constexpr int kTransferBytes = kNetImageSize + 2 * kNetPageTableSize;
constexpr int kMaxExchanges = 600;
constexpr int kConnectAttempts = 100;
constexpr useconds_t kConnectRetryMicroseconds = 10000;

int listenFd = -1;
std::vector<uint8_t> imagePattern;   // the memory image before each input
uint16_t listenPort = 0;

// Matrix bits each player's link keys may change: (row, bits).
struct PlayerBits {
    int row;
    uint8_t bits;
};
constexpr PlayerBits kPlayer1Bits[] = {{kRowFE, 0x80 | 0x08 | 0x02 | 0x20 | 0x04}, {kRowFD, 0x80 | 0x0A}};
constexpr PlayerBits kPlayer2Bits[] = {{kRowF7, 0x80}, {kRowFB, 0x80 | 0x08 | 0x02 | 0x20 | 0x04}};

uint8_t allowedBits(int player, int row)
{
    uint8_t bits = 0;
    for (const PlayerBits& p : player == 1 ? kPlayer1Bits : kPlayer2Bits)
        if (p.row == row) bits |= p.bits;
    return bits;
}

void startListening()
{
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd, 4) != 0 || getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fuzzFail("cannot listen on the loopback interface");
    listenPort = ntohs(address.sin_port);
}

// Connects the link to the fuzzer's peer, sends the stream and closes the
// peer's sending side. Returns the peer's descriptor (closed by the caller).
int connectPeer(const std::vector<uint8_t>& stream)
{
    IPaddress address;
    if (SDLNet_ResolveHost(&address, "127.0.0.1", listenPort) != 0) fuzzFail("cannot resolve the loopback address");
    // A loopback connect can fail for a moment when the kernel has no local
    // port at hand; that is the test bench, not the link, so try again.
    for (int attempt = 0; attempt < kConnectAttempts && netLink.peerSocket == nullptr; ++attempt) {
        if (attempt > 0) usleep(kConnectRetryMicroseconds);
        errno = 0;
        netLink.peerSocket = SDLNet_TCP_Open(&address);
    }
    if (netLink.peerSocket == nullptr) fuzzFail("cannot connect: %s (%s)", SDLNet_GetError(), std::strerror(errno));
    const int peer = accept(listenFd, nullptr, nullptr);
    if (peer < 0) fuzzFail("cannot accept the link's connection");
    setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    // Closed with a reset, so that neither end waits in TIME_WAIT: thousands
    // of connections a second would otherwise use up the local ports.
    const linger reset{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    size_t sent = 0;
    while (sent < stream.size()) {
        const ssize_t n = write(peer, stream.data() + sent, stream.size() - sent);
        if (n <= 0) fuzzFail("cannot send the peer's bytes");
        sent += static_cast<size_t>(n);
    }
    shutdown(peer, SHUT_WR);
    return peer;
}

uint8_t imageByte(size_t i) { return fuzzPattern(i * 3 + 1); }

void checkExchanges(const uint8_t* stream, size_t size, int localPlayer)
{
    const int peerPlayer = localPlayer == 1 ? 2 : 1;
    size_t offset = 0;
    for (int frame = 0; frame < kMaxExchanges; ++frame) {
        uint8_t before[kKeyRows];
        std::memcpy(before, keyMatrix.rows, sizeof before);
        const uint64_t outOfSync = netLink.outOfSyncFrames;
        const uint64_t clock = 1000 + static_cast<uint64_t>(frame) * 39751;
        cycleClock.store(clock);
        netLink.downBits = 0;
        netLink.upBits = 0;

        const int answer = netExchange();
        const bool whole = offset + kNetPacketSize <= size;
        if (!whole) {
            FUZZ_CHECK(quitRequested == 1, "the peer's bytes ran out but the run goes on");
            FUZZ_CHECK(std::memcmp(before, keyMatrix.rows, sizeof before) == 0, "a lost peer changed the matrix");
            return;
        }
        FUZZ_CHECK(quitRequested == 0, "a whole packet ended the run (frame %d; %s; %s)", frame, SDLNet_GetError(),
                   std::strerror(errno));
        const uint8_t* packet = stream + offset;
        offset += kNetPacketSize;
        uint64_t peerClock = 0;
        for (int i = 0; i < 8; ++i) peerClock |= static_cast<uint64_t>(packet[2 + i]) << (8 * i);
        FUZZ_CHECK(netLink.outOfSyncFrames == outOfSync + (peerClock != clock ? 1 : 0), "clock mismatch not counted");

        const bool reset = localPlayer == 2 && packet[0] == kLinkReset;
        FUZZ_CHECK((answer == kNetResetAnswer) == reset, "reset answer %d for press byte %02X at player %d", answer,
                   packet[0], localPlayer);
        for (int row = 0; row < kKeyRows; ++row) {
            const uint8_t changed = before[row] ^ keyMatrix.rows[row];
            FUZZ_CHECK((changed & ~allowedBits(peerPlayer, row)) == 0,
                       "peer packet %02X %02X changed row %d bits %02X", packet[0], packet[1], row, changed);
        }
        const bool oneKey = [&] {
            for (uint8_t b = 1; b != 0; b = static_cast<uint8_t>(b << 1))
                if (packet[0] == b || packet[1] == b) return true;
            return false;
        }();
        if (!oneKey) FUZZ_CHECK(std::memcmp(before, keyMatrix.rows, sizeof before) == 0, "a packet naming no key changed the matrix");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (SDLNet_Init() != 0) fuzzFail("SDLNet_Init: %s", SDLNet_GetError());
    if (!memoryAllocate()) fuzzFail("no memory");
    startListening();
    for (size_t i = 0; i < kAddressSpaceSize; ++i) imagePattern.push_back(fuzzPattern(i));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool handshake = data[0] & 1;
    const int localPlayer = handshake ? 2 : (data[0] & 2 ? 1 : 2);
    const bool wholeTransfer = data[0] & 4;

    settings = Settings{};
    settings.playerNumber = localPlayer;
    settings.remoteHost = "127.0.0.1";
    quitRequested = 0;
    keyMatrixRelease();
    netLink.outOfSyncFrames = 0;
    std::memcpy(machineMemory.image, imagePattern.data(), imagePattern.size());
    for (int page = 0; page < kPageCount; ++page) {
        cartridgeMap.pageMapped[page] = page & 1;
        cartridgeMap.pageMask[page] = 0xFFFF;
    }
    const CartridgeMap mapBefore = cartridgeMap;

    std::vector<uint8_t> stream;
    const uint8_t* rest = data + 1;
    size_t restSize = size - 1;
    if (handshake && wholeTransfer) {
        for (int i = 0; i < kNetImageSize; ++i) stream.push_back(imageByte(static_cast<size_t>(i)));
        const size_t tables = std::min<size_t>(restSize, 2 * kNetPageTableSize);
        stream.insert(stream.end(), rest, rest + tables);
        rest += tables;
        restSize -= tables;
    }
    stream.insert(stream.end(), rest, rest + restSize);
    const int peer = connectPeer(stream);

    bool linked = true;
    if (handshake) {
        linked = netHandshake() != 0;
        const bool complete = stream.size() >= static_cast<size_t>(kTransferBytes);
        FUZZ_CHECK(!linked || complete, "a transfer of %zu bytes was accepted", stream.size());
        if (!linked) {
            FUZZ_CHECK(std::memcmp(machineMemory.image, imagePattern.data(), imagePattern.size()) == 0,
                       "a refused transfer changed the memory image");
            FUZZ_CHECK(std::memcmp(&cartridgeMap, &mapBefore, sizeof mapBefore) == 0,
                       "a refused transfer changed the page tables");
        } else {
            FUZZ_CHECK(std::memcmp(machineMemory.image, stream.data(), kNetImageSize) == 0,
                       "the memory image is not what was sent");
            for (int page = 0; page < kPageCount; ++page) {
                uint32_t mapped = 0, mask = 0;
                for (int b = 0; b < 4; ++b) {
                    mapped |= static_cast<uint32_t>(stream[kNetImageSize + 4 * page + b]) << (8 * b);
                    mask |= static_cast<uint32_t>(stream[kNetImageSize + kNetPageTableSize + 4 * page + b]) << (8 * b);
                }
                FUZZ_CHECK(cartridgeMap.pageMapped[page] == mapped && cartridgeMap.pageMask[page] == mask,
                           "page %X tables are not what was sent", page);
                FUZZ_CHECK(mapped <= 1 && mask <= 0xFFFF, "page %X accepted with mapped %u mask %X", page, mapped, mask);
            }
        }
    } else {
        netLink.peerSet = SDLNet_AllocSocketSet(1);
        if (netLink.peerSet == nullptr || SDLNet_TCP_AddSocket(netLink.peerSet, netLink.peerSocket) < 1)
            fuzzFail("cannot watch the connection");
    }

    if (linked) {
        const size_t consumed = handshake ? static_cast<size_t>(kTransferBytes) : 0;
        checkExchanges(stream.data() + consumed, stream.size() - consumed, localPlayer);
    }
    close(peer);
    netClose();
    return 0;
}
