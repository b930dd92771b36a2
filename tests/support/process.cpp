/*
 * Runs a child program with its three standard streams on pipes, and offers small helpers for
 * temporary directories, whole files, program lookup and PPM pictures. The parent serves all pipes
 * from a single poll loop, so a child that fills one stream while waiting on another cannot
 * deadlock it. The same loop watches the clock and sends SIGTERM or SIGKILL when a deadline
 * passes. The child is reaped only after both of its output streams have ended.
 */
#include "process.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// The monotonic clock keeps deadlines unaffected by changes to the system time.
long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    ProcessResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;

    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The child must drop its copy of the stdin write end, or it would never see end of input.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        // putenv keeps the pointer instead of copying, which works because the strings in options
        // outlive the exec.
        for (const auto& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execve does not search PATH, so argv must be non-empty and start with a path. Status 127
        // reports a failed exec, 126 a failed chdir.
        execve(args[0], args.data(), environ);
        _exit(127);
    }
    // While the parent held the write ends of the output pipes, its reads would never reach end of
    // file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Makes a write to a child that has closed its stdin fail with an error instead of killing the
    // caller. The setting stays in force for the whole process.
    signal(SIGPIPE, SIG_IGN);

    size_t written = 0;
    int inFd = inPipe[1];
    if (options.input.empty()) { close(inFd); inFd = -1; }
    else fcntl(inFd, F_SETFL, O_NONBLOCK);

    const long long start = nowMs();
    const bool terminatePlanned = options.terminateAfterMs >= 0;
    bool ready = options.readyText.empty();
    // Until the ready text appears, SIGTERM is due at the overall timeout. With a timeout of 10 s
    // and a delay of 200 ms, text seen at 3000 ms moves it to 3200 ms.
    long long terminateAt = ready ? start + options.terminateAfterMs : start + 1000LL * options.timeoutSeconds;
    long long killAt = start + 1000LL * options.timeoutSeconds;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        // The 50 ms limit lets the deadlines below be checked even when the child is silent.
        poll(fds, n, 50);
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == options.input.size()) { close(inFd); inFd = -1; }
                continue;
            }
            char buffer[65536];
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == outPipe[0] ? result.out : result.err;
            if (r > 0) sink.append(buffer, static_cast<size_t>(r));
            else {
                if (fds[i].fd == outPipe[0]) outOpen = false; else errOpen = false;
            }
        }
        const long long now = nowMs();
        // Searches all output so far, so text split across two reads is still found.
        if (terminatePlanned && !ready && result.out.find(options.readyText) != std::string::npos) {
            ready = true;
            terminateAt = now + options.terminateAfterMs;
        }
        if (terminatePlanned && !result.terminateSent && now >= terminateAt) {
            result.terminateSent = true;
            kill(pid, SIGTERM);
            // The grace period replaces the old kill deadline: SIGTERM at 3200 ms with 2 s of
            // grace gives SIGKILL at 5200 ms.
            killAt = now + 1000LL * options.graceSeconds;
        }
        if (!result.killed && now >= killAt && (!terminatePlanned || result.terminateSent)) {
            result.killed = true;
            kill(pid, SIGKILL);
        }
    }
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported as shells do, 128 plus its number: 137 for SIGKILL.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) { result.signalled = true; result.exitStatus = 128 + WTERMSIG(status); }
    return result;
}

std::string makeTempDir(const std::string& stem)
{
    // mkdtemp needs the six trailing X characters and replaces them in place. Failure yields an
    // empty string.
    std::string pattern = "/tmp/quillon-" + stem + "-XXXXXX";
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool programOnPath(const std::string& program)
{
    return runProcess({"/bin/sh", "-c", "command -v " + program + " >/dev/null"}).exitStatus == 0;
}

bool readPpm(const std::string& bytes, int& width, int& height, std::vector<uint32_t>& pixels)
{
    int maxValue = 0;
    int consumed = 0;
    // %n is not counted in sscanf's result, so three means both dimensions and the maximum were
    // read.
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3) return false;
    // Skips the single whitespace byte after the maximum: for "P6\n256 192\n255\n", consumed is 14
    // and the pixels start at 15.
    const size_t start = static_cast<size_t>(consumed) + 1;
    if (maxValue != 255 || bytes.size() < start + static_cast<size_t>(width) * height * 3) return false;
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + start + 3 * i);
        pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return true;
}
