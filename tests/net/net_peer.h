// A scripted peer for the two-player link tests: a plain TCP socket on the
// loopback interface that plays the other emulator's part byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A loopback port that no socket uses now, from the system (a socket bound
// to port 0, read back and closed), for an emulator that must listen. Tests
// never share a fixed port, so two test runs on one machine do not collide.
uint16_t freeLoopbackPort();
// Points this process's link at `port` (the link reads the port from the
// environment), and an emulator process at it through its environment.
void useNetPort(uint16_t port);
std::string netPortEnvironment(uint16_t port);

// True once something listens on the loopback port (read from the kernel's
// socket table, so nobody's accept queue is touched). Waits up to timeoutMs.
bool waitForListener(uint16_t port, int timeoutMs);

class FakePeer {
public:
    ~FakePeer();
    // Listens on a port the system picks (as a server would; port() tells
    // which) and accepts one connection.
    bool listen();
    uint16_t port() const { return port_; }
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
    uint16_t port_ = 0;
    int fd_ = -1;
};

// Little-endian helpers for building wire bytes in tests.
void appendLe32(std::vector<uint8_t>& out, uint32_t value);
void appendLe64(std::vector<uint8_t>& out, uint64_t value);
uint64_t readLe64(const uint8_t* in);
