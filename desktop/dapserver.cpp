// The debug adapter on a loopback TCP port, polled from the window's loop.
#include "desktop/dapserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SDL.h>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/host.h"
#include "core/machine.h"
#include "dap/dapsession.h"
#include "desktop/desktophost.h"
#include "player/frameloop.h"
#include "snapshot/statefile.h"
#include "video/vdp.h"

int dapServerPort = 0;

namespace {

constexpr char kOption[] = "--dap";
constexpr int kPortMax = 65535;
constexpr size_t kReadChunk = 65536;    // bytes read from the client at a time
constexpr int kStoppedWaitMs = 10;      // how long a stopped loop waits for the client each turn
constexpr int kListenBacklog = 1;

// At most one client at a time: client, session and reader belong to the same connection and are
// reset together by closeClient. A descriptor of -1 means there is none.
struct Server {
    int listener = -1;
    int client = -1;
    DapSession session;
    DapReader reader;
    bool sessionOpen = false;
    DebugRunResult lastRun;   // the last frame the debugger ran
};
Server server;

// Returns once the whole text is handed to the socket or the connection has failed. The client
// socket does not block, so send may take only part or report a full buffer; it then waits up to
// 10 ms for room and tries again from where it stopped. MSG_NOSIGNAL turns a vanished client into
// an error return; without it SIGPIPE would end the emulator.
void sendToClient(void*, const std::string& framed)
{
    size_t at = 0;
    while (server.client >= 0 && at < framed.size()) {
        const ssize_t n = send(server.client, framed.data() + at, framed.size() - at, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fd{server.client, POLLOUT, 0};
            poll(&fd, 1, kStoppedWaitMs);
            continue;
        }
        if (n <= 0) return;   // the read side sees the client gone
        at += static_cast<size_t>(n);
    }
}

// The frames of the window's loop, through the debugger while a session has it.
FrameEnd debuggerFrame()
{
    // The frame loop gets only the end code, so the whole result is kept for dapServerAfterFrame,
    // which needs the stop reason.
    server.lastRun = debugRunFrame();
    return server.lastRun.end;
}

// launch in the window: a cartridge named is loaded and started; without one
// the session takes the machine as it plays.
bool launchInWindow(void*, const DapLaunch& launch, std::string& error)
{
    // Accepted are an empty model, or "console" while neither cslMode nor saloraMode is set. Any
    // BIOS named is refused.
    if (!launch.bios.empty() || (launch.model != "console" && !launch.model.empty()) ||
        (launch.model == "console" && (settings.cslMode || settings.saloraMode))) {
        error = "the window's BIOS and model are set on its command line";
        return false;
    }
    if (!launch.program.empty()) {
        const std::string before = settings.romPath;
        settings.romPath = launch.program;
        if (!bootLoadImagesQuietly(false)) {
            // The old path goes back and its images are loaded again, since the failed attempt may
            // not have left them in place.
            settings.romPath = before;
            bootLoadImagesQuietly(false);
            error = "the cartridge " + launch.program + " is refused";
            return false;
        }
        // A cold start: the video chip, the frame and the processor as
        // the machine's creation leaves them.
        vdpReset(vdp, machineMemory.frameBuffer, kFrameWidth, kFrameHeight);
        machineFrameClear();
        // The assignment below clears every field of the processor, so these two are carried
        // across it.
        const int32_t cyclesPerLine = cpu.cyclesPerLine;
        const uint8_t traceOn = cpu.traceOn;
        cpu = Cpu6502{};
        cpu.cyclesPerLine = cyclesPerLine;
        cpu.traceOn = traceOn;
        cpuReset(cpu);
    }
    // Loaded after the cold start, which would otherwise wipe it. On failure the frames are not
    // handed to the debugger.
    if (!launch.state.empty() && !stateFileLoad(launch.state, error)) return false;
    playerMachineFrame = debuggerFrame;
    return true;
}

// Also called with no client. The session ends before the socket is closed, so anything it sends
// while ending can still go out. The fresh reader keeps half a message from this client from being
// joined to the next one's first bytes.
void closeClient()
{
    if (server.sessionOpen) {
        dapSessionEnd(server.session);
        server.sessionOpen = false;
    }
    playerMachineFrame = machineRunFrame;
    if (server.client >= 0) close(server.client);
    server.client = -1;
    server.reader = DapReader{};
}

void acceptClient()
{
    const int client = accept(server.listener, nullptr, nullptr);
    if (client < 0) return;
    // A second client is accepted and closed at once, so it sees a refusal instead of waiting in
    // the queue.
    if (server.client >= 0) {   // one at a time
        close(client);
        return;
    }
    // serveClient reads until nothing is left; on a blocking socket that last recv would freeze
    // the window.
    fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
    server.client = client;
    dapSessionStart(server.session, DapHost{launchInWindow, sendToClient, nullptr});
    server.sessionOpen = true;
}

// Reads what the client sent and handles whole messages.
void serveClient()
{
    char buffer[kReadChunk];
    while (server.client >= 0) {
        const ssize_t n = recv(server.client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            closeClient();
            return;
        }
        dapReaderFeed(server.reader, buffer, static_cast<size_t>(n));
    }
    std::string body, error;
    // The client is tested first because closeClient in the body ends the loop. Both framing
    // faults are passed to the session, and reading goes on with the next message.
    for (DapReadResult r; server.client >= 0 && (r = dapReaderNext(server.reader, body, error)) != DapReadNone;) {
        if (r == DapReadMessage) dapSessionReceive(server.session, body);
        else dapSessionFramingError(server.session, error);
        if (server.session.done) closeClient();
    }
}

void poll0()
{
    // With no client only the first entry is polled and the second keeps revents 0, so a client
    // accepted below is first served on the next call.
    pollfd fds[2] = {{server.listener, POLLIN, 0}, {server.client, POLLIN, 0}};
    const int count = server.client >= 0 ? 2 : 1;
    if (poll(fds, static_cast<nfds_t>(count), 0) <= 0) return;
    if (fds[0].revents & POLLIN) acceptClient();
    if (server.client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) serveClient();
}

// While stopped: true when the session wants the machine stopped.
bool holding()
{
    // A client that has connected but not yet launched does not hold the game.
    return server.client >= 0 && server.sessionOpen && server.session.launched && !server.session.running &&
           !server.session.ended;
}

} // namespace

bool dapServerTakeOption(int& argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kOption) != 0) continue;
        char* end = nullptr;
        const long port = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
        // The missing value is tested first, as end is still null then. "80x" leaves end at the x,
        // and an empty value gives port 0; both are refused.
        if (i + 1 >= argc || *end != '\0' || port < 1 || port > kPortMax) {
            std::fprintf(stderr, "--dap takes a TCP port number 1-65535\n");
            return false;
        }
        dapServerPort = static_cast<int>(port);
        // Moves the terminating null too: with argc 4 and --dap at 1, argv[3] goes to 1 and the
        // null argv[4] to 2, leaving argc 2.
        for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
        return true;
    }
    return true;
}

bool dapServerStart()
{
    if (dapServerPort == 0) return true;
    server.listener = socket(AF_INET, SOCK_STREAM, 0);
    if (server.listener < 0) {
        std::fprintf(stderr, "--dap: no socket: %s\n", std::strerror(errno));
        return false;
    }
    const int yes = 1;
    // Lets a restarted emulator bind the port while old connections on it linger in TIME_WAIT.
    setsockopt(server.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(dapServerPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // this machine only
    if (bind(server.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server.listener, kListenBacklog) != 0) {
        std::fprintf(stderr, "--dap: cannot listen on 127.0.0.1:%d: %s\n", dapServerPort, std::strerror(errno));
        close(server.listener);
        server.listener = -1;
        return false;
    }
    // A connection can vanish between poll and accept; a blocking accept would then wait for the
    // next one.
    fcntl(server.listener, F_SETFL, fcntl(server.listener, F_GETFL) | O_NONBLOCK);
    std::printf("%c Debug adapter on 127.0.0.1:%d\n", static_cast<char>(kStatusMark), dapServerPort);
    std::fflush(stdout);
    return true;
}

void dapServerStop()
{
    closeClient();
    if (server.listener >= 0) close(server.listener);
    server.listener = -1;
}

bool dapServerBeforeFrame()
{
    if (server.listener < 0) return true;
    poll0();
    while (holding()) {
        SDL_Event event;
        // Other events, such as keys, are taken from the queue and dropped while the machine is
        // held.
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return false;
            if (event.type == SDL_WINDOWEVENT) desktopRedraw();
        }
        // Wakes as soon as the client sends, and after 10 ms at the latest, so window events keep
        // being handled.
        pollfd fd{server.client, POLLIN, 0};
        poll(&fd, 1, kStoppedWaitMs);
        poll0();
    }
    return true;
}

bool dapServerAfterFrame()
{
    // Before launch the frame was the machine's own, and lastRun says nothing about it.
    if (server.client < 0 || !server.sessionOpen || playerMachineFrame != debuggerFrame) return false;
    const bool stopped = server.lastRun.stop.reason != DebugStopNone;
    dapSessionFrameEnded(server.session, server.lastRun);
    // Cleared so that one stop is not reported again after a later frame.
    server.lastRun = DebugRunResult{};
    return stopped;
}
