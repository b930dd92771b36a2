// A scripted peer for the two-player link tests: a plain TCP socket on the
// loopback interface that plays the other emulator's part byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The link's fixed port.
constexpr uint16_t kTestNetPort = 54321;

// True once something listens on the loopback port (read from the kernel's
// socket table, so nobody's accept queue is touched). Waits up to timeoutMs.
bool waitForListener(uint16_t port, int timeoutMs);

class FakePeer {
public:
    ~FakePeer();
    // Listens on the port (as a server would) and accepts one connection.
    bool listenOn(uint16_t port);
    bool acceptOne(int timeoutMs);
    // Connects to the port on the loopback interface (as a client would).
    bool connectTo(uint16_t port);
    // Sends bytes, optionally in pieces of `piece` bytes with a pause between.
    bool send(const std::vector<uint8_t>& bytes, size_t piece = 0, int pauseMs = 0);
    // Receives exactly n bytes; empty on timeout or close.
    std::vector<uint8_t> receive(size_t n, int timeoutMs = 10000);
    void close();

private:
    int listenFd_ = -1;
    int fd_ = -1;
};

// Little-endian helpers for building wire bytes in tests.
void appendLe32(std::vector<uint8_t>& out, uint32_t value);
void appendLe64(std::vector<uint8_t>& out, uint64_t value);
uint64_t readLe64(const uint8_t* in);
