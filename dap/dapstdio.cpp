// quillon-run --dap: the adapter on standard input and output.
//
// Standard output carries the protocol alone: the session writes to a copy
// of it, and the process's own standard output is pointed at standard
// error, so a message any part of the machine prints cannot break a frame.
// While the program runs, input is looked at between frames without
// waiting; while it is stopped, the loop waits for the next message.
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/datadir.h"
#include "core/host.h"
#include "core/machine.h"
#include "dap/dapsession.h"
#include "snapshot/statefile.h"

namespace {

constexpr size_t kReadChunk = 65536;   // bytes read from the client at a time
constexpr char kConsoleBios[] = "bios/bioscv.rom";
constexpr char kCslBios[] = "bios/cslbios.rom";
constexpr char kSaloraBios[] = "bios/saloram.rom";

struct StdioHost {
    int out = -1;                 // the protocol's standard output
    bool machine = false;         // a machine is made
};

std::string defaultImage(const char* name)
{
    const std::string besideProgram = programDirectory() + "/" + name;
    if (access(besideProgram.c_str(), F_OK) == 0) return besideProgram;
    return installedDataDirectory() + "/" + name;
}

bool launchHeadless(void* context, const DapLaunch& launch, std::string& error)
{
    auto* host = static_cast<StdioHost*>(context);
    if (launch.model == "console" && launch.program.empty()) {
        error = "launch needs 'program': the cartridge to run";
        return false;
    }
    if (host->machine) bootReleaseMachine();
    host->machine = false;
    settings = Settings{};
    settings.cslMode = launch.model == "csl";
    settings.saloraMode = launch.model == "salora";
    const char* bios = settings.cslMode ? kCslBios : settings.saloraMode ? kSaloraBios : kConsoleBios;
    settings.biosPath = launch.bios.empty() ? defaultImage(bios) : launch.bios;
    settings.dataDirectory = installedDataDirectory();
    if (!launch.program.empty()) settings.romPath = launch.program;
    hostUseHeadless();
    runLimits = RunLimits{};
    runLimits.pacing = false;
    if (!bootCreateMachine()) {
        bootReleaseMachine();
        error = "the machine cannot be made (no memory)";
        return false;
    }
    if (!bootLoadImagesQuietly(settings.cslMode || settings.saloraMode)) {
        bootReleaseMachine();
        error = "the machine cannot start with the BIOS " + settings.biosPath +
                (launch.program.empty() ? "" : " and the cartridge " + launch.program);
        return false;
    }
    cpuReset(cpu);
    host->machine = true;
    if (!launch.state.empty() && !stateFileLoad(launch.state, error)) return false;
    return true;
}

void sendOut(void* context, const std::string& framed)
{
    const int out = static_cast<StdioHost*>(context)->out;
    size_t at = 0;
    while (at < framed.size()) {
        const ssize_t n = write(out, framed.data() + at, framed.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;   // the client has gone: the read side sees it
        at += static_cast<size_t>(n);
    }
}

} // namespace

int dapServeStdio()
{
    StdioHost host;
    std::fflush(stdout);
    host.out = dup(STDOUT_FILENO);
    if (host.out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("quillon-run: --dap");
        return 1;
    }
    DapSession session;
    dapSessionStart(session, DapHost{launchHeadless, sendOut, &host});
    DapReader reader;
    std::vector<char> buffer(kReadChunk);
    bool open = true;
    while (open && !session.done) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&fd, 1, session.running ? 0 : -1);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) open = false;
            else dapReaderFeed(reader, buffer.data(), static_cast<size_t>(n));
            std::string body, error;
            for (DapReadResult r; !session.done && (r = dapReaderNext(reader, body, error)) != DapReadNone;) {
                if (r == DapReadMessage) dapSessionReceive(session, body);
                else dapSessionFramingError(session, error);
            }
        }
        dapSessionRun(session);
    }
    dapSessionEnd(session);
    if (host.machine) bootReleaseMachine();
    close(host.out);
    return 0;
}
