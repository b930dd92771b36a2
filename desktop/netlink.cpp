/*
 * Keeps two machines on the same inputs by passing key changes across one connection, with all
 * link state in the global netLink. The calls build on each other: netOpen makes the socket,
 * netHandshake needs it and adds the socket set that lets receives time out, and in each frame
 * netPollEvent has to run before netExchange. The first fills downBits and upBits; the second
 * sends them and then overwrites them with the peer's. Both change the same keyMatrix through
 * applyKey, one for the local player and one for the peer.
 */
#include "desktop/netlink.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "io/keymatrix.h"

NetLink netLink = {nullptr, nullptr, 0, 0, {0, 0}, nullptr, kNetPeerTimeoutMs, 0};

namespace {

constexpr int kServer = 1;   // settings.playerNumber of player 1
constexpr int kClient = 2;   // settings.playerNumber of player 2
// Image first, then the mapped table, then the masks: 65536 + 2 * 64 = 65664 bytes. The server's
// three sends and the client's offsets both rely on this order.
constexpr int kTransferSize = kNetImageSize + 2 * kNetPageTableSize;
constexpr char kSpinner[] = {'|', '/', '-', '\\'};

// One key of the link: its bit, and the matrix bits it closes for each
// player (no bits: the key does nothing for that player).
struct LinkKey {
    SDL_Keycode key;
    uint8_t linkBit;
    int row1;
    uint8_t bits1;   // player 1's matrix bits
    int row2;
    uint8_t bits2;   // player 2's matrix bits
};

// Each linkBit must be a single bit of its own, since keyOfBits finds a key by it alone. Both
// players press the same host keys but reach different rows: Up acts on bit 0x08 of kRowFE for
// player 1 and of kRowFB for player 2.
constexpr LinkKey kLinkKeys[] = {
    {SDLK_LCTRL, kLinkFire1, kRowFE, 0x80, kRowF7, 0x80},
    {SDLK_LSHIFT, kLinkFire2, kRowFD, 0x80, kRowFB, 0x80},
    {SDLK_UP, kLinkUp, kRowFE, 0x08, kRowFB, 0x08},
    {SDLK_DOWN, kLinkDown, kRowFE, 0x02, kRowFB, 0x02},
    {SDLK_LEFT, kLinkLeft, kRowFE, 0x20, kRowFB, 0x20},
    {SDLK_RIGHT, kLinkRight, kRowFE, 0x04, kRowFB, 0x04},
    {SDLK_F3, kLinkReset, 0, 0, 0, 0},
    {SDLK_z, kLinkZ, kRowFD, 0x0A, 0, 0},
};

const LinkKey* keyOfCode(SDL_Keycode key)
{
    for (const LinkKey& k : kLinkKeys)
        if (k.key == key) return &k;
    return nullptr;
}

// Only a byte that equals one key's bit names a key; anything else (several
// bits, or none) names nothing.
const LinkKey* keyOfBits(uint8_t bits)
{
    for (const LinkKey& k : kLinkKeys)
        if (k.linkBit == bits) return &k;
    return nullptr;
}

// Closes (pressed) or opens (released) the key's matrix bits for a player.
void applyKey(const LinkKey& k, int player, bool pressed)
{
    const int row = player == kServer ? k.row1 : k.row2;
    const uint8_t bits = player == kServer ? k.bits1 : k.bits2;
    if (bits == 0) return;
    // The matrix is active low: a pressed key is a 0 bit. With bits 0x08 a row of 0xFF becomes
    // 0xF7 on a press and 0xFF again on the release, and the other keys of the row keep their
    // state.
    if (pressed) keyMatrix.rows[row] &= uint8_t(~bits);
    else keyMatrix.rows[row] |= bits;
}

// Writes the low byte first whatever the host's own byte order, so both ends read the same number:
// 0xFFFF goes out as FF FF 00 00.
void putLe32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}

uint32_t getLe32(const uint8_t* in)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(in[i]) << (8 * i);
    return value;
}

void putLe64(uint8_t* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(value >> (8 * i));
}

uint64_t getLe64(const uint8_t* in)
{
    uint64_t value = 0;
    // The cast comes before the shift because a plain uint8_t would be promoted to int, and
    // shifting a 32-bit int by 32 or more is undefined.
    for (int i = 0; i < 8; ++i) value |= uint64_t(in[i]) << (8 * i);
    return value;
}

// Receives exactly `length` bytes, however the peer splits them. Gives up
// when the connection closes or fails, or when nothing arrives for the
// peer time limit. Returns true when all bytes arrived.
bool receiveAll(uint8_t* data, int length)
{
    int got = 0;
    while (got < length) {
        // The time limit starts anew for each piece, so it bounds silence and not the whole
        // transfer. Without this wait SDLNet_TCP_Recv would block for as long as the peer says
        // nothing.
        const int ready = SDLNet_CheckSockets(netLink.peerSet, netLink.peerTimeoutMs);
        if (ready <= 0) return false;   // silence (0) or a failed wait (-1)
        const int n = SDLNet_TCP_Recv(netLink.peerSocket, data + got, length - got);
        if (n <= 0) return false;       // closed (0) or failed (-1)
        got += n;
    }
    return true;
}

bool watchPeer()
{
    netLink.peerSet = SDLNet_AllocSocketSet(1);
    if (netLink.peerSet == nullptr || SDLNet_TCP_AddSocket(netLink.peerSet, netLink.peerSocket) < 1) {
        std::fprintf(stderr, "Network: cannot watch the connection: %s\n", SDLNet_GetError());
        return false;
    }
    return true;
}

void peerLost()
{
    // The message appears only while no quit is pending, so an exit already asked for on this side
    // is not reported as a lost peer.
    if (quitRequested == kQuitNone) std::fprintf(stderr, "Network: the other player has gone\n");
    quitRequested = kQuitAtFrameEnd;
}

int serverHandshake()
{
    for (int attempt = 0;; ++attempt) {
        std::printf("%c Waiting for client to connect ... %c\r", kStatusMark, kSpinner[attempt % 4]);
        std::fflush(stdout);
        // Accepting on a listening SDL_net socket does not block: null is taken to mean that
        // nobody has connected yet, so the loop sleeps and tries again. Attempts 0 to 201 with 100
        // ms after each make the wait about 20 seconds.
        TCPsocket peer = SDLNet_TCP_Accept(netLink.listenSocket);
        if (peer != nullptr) {
            netLink.peerSocket = peer;
            if (const IPaddress* address = SDLNet_TCP_GetPeerAddress(peer)) netLink.peerAddress = *address;
            std::printf("%c Waiting for client to connect ... OK\n", kStatusMark);
            break;
        }
        SDL_Delay(kNetAcceptDelayMs);
        if (attempt > kNetAcceptLastAttempt) {
            std::printf("%c Waiting for client to connect ... TIMEOUT\n", kStatusMark);
            return 0;
        }
    }
    if (!watchPeer()) return 0;

    uint8_t mapped[kNetPageTableSize];
    uint8_t masks[kNetPageTableSize];
    for (int page = 0; page < kPageCount; ++page) {
        putLe32(mapped + 4 * page, cartridgeMap.pageMapped[page]);
        putLe32(masks + 4 * page, cartridgeMap.pageMask[page]);
    }
    const bool sent = SDLNet_TCP_Send(netLink.peerSocket, machineMemory.image, kNetImageSize) == kNetImageSize &&
                      SDLNet_TCP_Send(netLink.peerSocket, mapped, kNetPageTableSize) == kNetPageTableSize &&
                      SDLNet_TCP_Send(netLink.peerSocket, masks, kNetPageTableSize) == kNetPageTableSize;
    if (!sent) std::fprintf(stderr, "Network: cannot send the machine to the client: %s\n", SDLNet_GetError());
    return sent ? 1 : 0;
}

// The transfer goes into a scratch copy; only a complete transfer with
// sensible page tables replaces the memory image and the page tables.
int clientHandshake()
{
    if (!watchPeer()) return 0;
    std::vector<uint8_t> transfer(kTransferSize);
    if (!receiveAll(transfer.data(), kTransferSize)) {
        std::fprintf(stderr, "Network: the server closed or stopped before sending the whole machine\n");
        return 0;
    }
    CartridgeMap received;
    const uint8_t* mapped = transfer.data() + kNetImageSize;
    const uint8_t* masks = mapped + kNetPageTableSize;
    for (int page = 0; page < kPageCount; ++page) {
        received.pageMapped[page] = getLe32(mapped + 4 * page);
        received.pageMask[page] = getLe32(masks + 4 * page);
        // A mapped entry may be 0 or 1 and a mask at most 0xFFFF. One bad page returns before the
        // copies below, so the live memory and tables stay as they were.
        if (received.pageMapped[page] > 1 || received.pageMask[page] > kNetPageMaskLimit) {
            std::fprintf(stderr, "Network: the server sent a cartridge page table no cartridge has (page %X)\n", page);
            return 0;
        }
    }
    std::copy(transfer.begin(), transfer.begin() + kNetImageSize, machineMemory.image);
    cartridgeMap = received;
    return 1;
}

} // namespace

uint16_t netPort()
{
    const char* text = std::getenv(kNetPortVariable);
    if (text == nullptr || *text == '\0') return kNetPort;
    unsigned port = 0;
    const char* end = text + std::strlen(text);
    // from_chars takes neither leading spaces nor a plus sign, and stop has to reach the end:
    // "80x" stops at the x and is refused, as is "70000", which parses but exceeds 0xFFFF.
    const auto [stop, error] = std::from_chars(text, end, port);
    if (error != std::errc() || stop != end || port < 1 || port > 0xFFFF) {
        std::fprintf(stderr, "Network: %s must be a port number from 1 to 65535, not \"%s\"\n", kNetPortVariable, text);
        return 0;
    }
    return uint16_t(port);
}

int netOpen()
{
    IPaddress address;
    const uint16_t port = netPort();
    if (port == 0) return 0;
    // Only the listening socket opens here; player 1 gets its peerSocket when serverHandshake
    // accepts a client. Any playerNumber other than 1 takes the connecting path below.
    if (settings.playerNumber == kServer) {
        if (SDLNet_ResolveHost(&address, nullptr, port) != 0) return 0;
        netLink.listenSocket = SDLNet_TCP_Open(&address);
        if (netLink.listenSocket == nullptr)
            std::fprintf(stderr, "Network: cannot listen on port %d: %s\n", port, SDLNet_GetError());
        return netLink.listenSocket != nullptr ? 1 : 0;
    }
    if (settings.remoteHost.empty()) {
        std::fprintf(stderr, "Network: player 2 needs the server's address: -i <host>\n");
        return 0;
    }
    if (SDLNet_ResolveHost(&address, settings.remoteHost.c_str(), port) != 0) {
        std::fprintf(stderr, "Network: cannot find the server %s\n", settings.remoteHost.c_str());
        return 0;
    }
    netLink.peerSocket = SDLNet_TCP_Open(&address);
    if (netLink.peerSocket == nullptr)
        std::fprintf(stderr, "Network: cannot connect to %s port %d: %s\n", settings.remoteHost.c_str(), port,
                     SDLNet_GetError());
    return netLink.peerSocket != nullptr ? 1 : 0;
}

int netHandshake()
{
    netLink.outOfSyncFrames = 0;
    return settings.playerNumber == kServer ? serverHandshake() : clientHandshake();
}

int netPollEvent()
{
    // After the previous netExchange these hold the peer's bits. Without clearing them, a frame
    // with no key event would send the peer's own changes back to it.
    netLink.downBits = 0;
    netLink.upBits = 0;
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0) return 0;
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return 0;   // window close, joystick: dropped

    const SDL_Keycode key = event.key.keysym.sym;
    const int player = settings.playerNumber;
    if (event.type == SDL_KEYDOWN && key == SDLK_ESCAPE) {
        quitRequested = kQuitAtFrameEnd;
        return 0;
    }
    const LinkKey* k = keyOfCode(key);
    if (k == nullptr) return 0;
    if (k->linkBit == kLinkReset) {
        // Reset touches no matrix row. Player 1 gets the return value 1 here, and the bit left in
        // downBits makes the client's netExchange return kNetResetAnswer when that packet arrives.
        // The release of F3 is dropped.
        if (event.type != SDL_KEYDOWN || player != kServer) return 0;
        netLink.downBits = kLinkReset;
        return 1;
    }
    if (player != kServer && k->bits2 == 0) return 0;   // player 1's keys only
    const bool pressed = event.type == SDL_KEYDOWN;
    applyKey(*k, player, pressed);
    (pressed ? netLink.downBits : netLink.upBits) = k->linkBit;
    return 0;
}

int netExchange()
{
    if (netLink.peerSocket == nullptr) {
        peerLost();
        return 0;
    }
    uint8_t packet[kNetPacketSize];
    packet[0] = netLink.downBits;
    packet[1] = netLink.upBits;
    const uint64_t localClock = cycleClock.load();
    putLe64(packet + 2, localClock);
    // Both sides send before they wait; if each received first, both would sit idle until the time
    // limit.
    SDLNet_TCP_Send(netLink.peerSocket, packet, kNetPacketSize);   // a failed send shows at the receive

    if (!receiveAll(packet, kNetPacketSize)) {
        peerLost();
        return 0;
    }
    netLink.downBits = packet[0];
    netLink.upBits = packet[1];
    // A difference is only printed and counted; play goes on and the peer's keys are still
    // applied.
    if (getLe64(packet + 2) != localClock) {
        std::printf("Out of sync!");
        ++netLink.outOfSyncFrames;
    }

    const int peer = settings.playerNumber == kServer ? kClient : kServer;
    if (const LinkKey* k = keyOfBits(netLink.downBits)) {
        // Only player 1 may reset. The same bit from player 2 goes on to applyKey, where its zero
        // matrix bits change nothing.
        if (k->linkBit == kLinkReset && peer == kServer) return kNetResetAnswer;
        applyKey(*k, peer, true);
    }
    if (const LinkKey* k = keyOfBits(netLink.upBits)) applyKey(*k, peer, false);
    return 0;
}

void netClose()
{
    // The set goes first so that it never refers to a closed socket. The pointers are nulled below
    // so that a second call does nothing and a later netExchange ends in peerLost.
    if (netLink.peerSet != nullptr) SDLNet_FreeSocketSet(netLink.peerSet);
    if (netLink.peerSocket != nullptr) SDLNet_TCP_Close(netLink.peerSocket);
    if (netLink.listenSocket != nullptr) SDLNet_TCP_Close(netLink.listenSocket);
    netLink.peerSet = nullptr;
    netLink.peerSocket = nullptr;
    netLink.listenSocket = nullptr;
}
