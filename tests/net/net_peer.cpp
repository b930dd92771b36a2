/*
 * Plays one end of a TCP link over loopback sockets and finds ports for the other end to use. A
 * port comes from the system, travels to the link through an environment variable, and can then be
 * polled until a listener shows up on it. The peer either calls listen() and then acceptOne(), or
 * just connectTo(); both paths leave the connected socket in fd_, which send() and receive()
 * share. Failures come back as false, 0 or an empty vector.
 */
#include "net_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/netlink.h"

namespace {

constexpr char kListenState[] = "0A";   // TCP_LISTEN in /proc/net/tcp

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool listening(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);   // header
    // Local addresses in the table end in a colon and four hex digits, so port 8080 is looked up
    // as ":1F90".
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // Only the port suffix is compared, so a listener bound to all interfaces matches as well
        // as one on loopback.
        if (local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0 && state == kListenState) return true;
    }
    return false;
}

// The port a bound socket got from the system; 0 when it cannot be read.
uint16_t boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address = loopback(0);
    const uint16_t port = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? boundPort(fd) : 0;
    ::close(fd);
    return port;
}

void useNetPort(uint16_t port) { setenv(kNetPortVariable, std::to_string(port).c_str(), 1); }

std::string netPortEnvironment(uint16_t port) { return std::string(kNetPortVariable) + "=" + std::to_string(port); }

bool waitForListener(uint16_t port, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (listening(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

FakePeer::~FakePeer() { close(); }

bool FakePeer::listen()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    // A failure at any step leaves the descriptor in listenFd_, where close() or the destructor
    // releases it.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 1) != 0)
        return false;
    port_ = boundPort(listenFd_);
    return port_ != 0;
}

bool FakePeer::acceptOne(int timeoutMs)
{
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    fd_ = ::accept(listenFd_, nullptr, nullptr);
    return fd_ >= 0;
}

bool FakePeer::connectTo(uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool FakePeer::send(const std::vector<uint8_t>& bytes, size_t piece, int pauseMs)
{
    size_t done = 0;
    // Zero means one piece; with no bytes either, the loop below never runs.
    if (piece == 0) piece = bytes.size();
    while (done < bytes.size()) {
        const size_t n = std::min(piece, bytes.size() - done);
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        const ssize_t w = ::send(fd_, bytes.data() + done, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        // The socket may take fewer than n bytes, so progress follows w. If each write is taken
        // whole, 10 bytes in pieces of 4 go out as 4, 4 and 2, with no pause after the last.
        done += size_t(w);
        if (pauseMs > 0 && done < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

std::vector<uint8_t> FakePeer::receive(size_t n, int timeoutMs)
{
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    while (got < n) {
        pollfd p{fd_, POLLIN, 0};
        // The timeout restarts for each wait, so slow but steady data can take longer than
        // timeoutMs in total.
        if (::poll(&p, 1, timeoutMs) != 1) return {};
        const ssize_t r = ::recv(fd_, bytes.data() + got, n - got, 0);
        if (r <= 0) return {};
        got += size_t(r);
    }
    return bytes;
}

void FakePeer::close()
{
    if (fd_ >= 0) ::close(fd_);
    if (listenFd_ >= 0) ::close(listenFd_);
    // Resetting to -1 lets the destructor run after an explicit close() without closing a
    // descriptor twice.
    fd_ = listenFd_ = -1;
}

void appendLe32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first: 0x12345678 is appended as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void appendLe64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint64_t readLe64(const uint8_t* in)
{
    uint64_t value = 0;
    // The byte is widened before the shift, since shifts of 32 and more would overrun an int.
    for (int i = 0; i < 8; ++i) value |= uint64_t(in[i]) << (8 * i);
    return value;
}
