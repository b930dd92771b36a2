// Two-player link over TCP.
//
// Two emulators play one console game in lockstep over one TCP connection.
// Player 1 is the server: it loads the BIOS and cartridge and, once the
// client has connected, sends it the whole memory image and the cartridge
// page tables. Player 2 is the client and starts from that image. Then once
// per frame each side sends the other its player's key changes and its
// CycleClock, waits for the peer's packet and applies the peer's changes to
// the rows of the peer's player, so both machines see the same inputs in the
// same frame.
//
// The peer is outside input. Its packets are read whole (a packet that
// arrives in pieces is put back together), a press or release byte is
// applied only when it names exactly one key, page tables are checked
// before they replace the live ones, and a peer that closes the connection
// or stays silent for kNetPeerTimeoutMs ends the run.
#pragma once
#include <cstdint>

#include <SDL_net.h>

constexpr uint16_t kNetPort = 54321;              // TCP port of both sides
constexpr const char* kNetPortVariable = "QUILLON_NET_PORT";   // environment: another port for both sides
constexpr int kNetPacketSize = 10;                // per-frame packet: press, release, clock
constexpr int kNetImageSize = 0x10000;            // memory image in the start-up transfer
constexpr int kNetPageTableSize = 16 * 4;         // one page table: 16 entries of 32 bits
constexpr int kNetAcceptLastAttempt = 200;        // the accept attempt after this one gives up
constexpr uint32_t kNetAcceptDelayMs = 100;       // sleep between accept attempts
constexpr uint32_t kNetPeerTimeoutMs = 20000;     // silence after which the peer is lost
constexpr uint32_t kNetPageMaskLimit = 0xFFFF;    // page masks act on 16-bit addresses
constexpr int kNetResetAnswer = 999;              // netExchange(): the peer pressed reset

// Link bits: one byte of presses and one of releases per frame.
constexpr uint8_t kLinkFire1 = 0x01;   // SDLK_LCTRL
constexpr uint8_t kLinkFire2 = 0x02;   // SDLK_LSHIFT
constexpr uint8_t kLinkUp = 0x04;      // SDLK_UP
constexpr uint8_t kLinkDown = 0x08;    // SDLK_DOWN
constexpr uint8_t kLinkLeft = 0x10;    // SDLK_LEFT
constexpr uint8_t kLinkRight = 0x20;   // SDLK_RIGHT
constexpr uint8_t kLinkReset = 0x40;   // SDLK_F3, player 1 only, press only
constexpr uint8_t kLinkZ = 0x80;       // SDLK_z, player 1 only

struct NetLink {
    TCPsocket listenSocket;       // player 1: the listening socket
    TCPsocket peerSocket;         // the connection to the other player
    uint8_t downBits;             // local presses this frame; after the exchange, the peer's
    uint8_t upBits;               // local releases this frame; after the exchange, the peer's
    IPaddress peerAddress;        // player 1: the client's address (kept, not used)
    SDLNet_SocketSet peerSet;     // lets a receive wait with a time limit
    uint32_t peerTimeoutMs;       // silence after which the peer is lost
    uint64_t outOfSyncFrames;     // frames whose two clocks differed
};
extern NetLink netLink;

// The link's port: kNetPort, or the port named by kNetPortVariable in the
// environment (both players must name the same one). Returns 0, after a
// message, when the variable holds anything but a port number 1-65535.
uint16_t netPort();
// Player 1: listen on netPort(). Player 2: connect to settings.remoteHost.
// Returns 1 when the socket opened, 0 (after a message) otherwise.
int netOpen();
// Player 1 waits for the client and sends the start-up transfer; player 2
// receives it into the memory image and the cartridge page tables.
// Returns 1 on success, 0 (after a message) otherwise.
int netHandshake();
// Takes at most one host event and turns a key of the link into local
// matrix changes and link bits. Returns 1 when player 1 pressed reset.
int netPollEvent();
// Sends this frame's packet, waits for the peer's and applies its bits.
// Returns kNetResetAnswer when the peer, player 1, pressed reset.
int netExchange();
// Closes both sockets (the program's exit would do it too).
void netClose();
