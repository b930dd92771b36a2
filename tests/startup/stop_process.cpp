#include "stop_process.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

StoppedProcess runThenTerminate(const std::vector<std::string>& argv, const ProcessOptions& options,
                                const std::string& readyText, int runMs, int graceSeconds)
{
    StoppedProcess stopped;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return stopped;

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        const int devNull = open("/dev/null", 0);
        if (devNull >= 0) dup2(devNull, 0);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        for (const auto& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execve(args[0], args.data(), environ);
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    const long long start = nowMs();
    long long terminateAt = start + 1000LL * options.timeoutSeconds;
    if (readyText.empty()) terminateAt = start + runMs;
    bool ready = readyText.empty();
    long long killAt = 0;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[2];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        poll(fds, n, 50);
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == outPipe[0] ? stopped.result.out : stopped.result.err;
            if (r > 0) sink.append(buffer, static_cast<size_t>(r));
            else if (fds[i].fd == outPipe[0]) outOpen = false;
            else errOpen = false;
        }
        const long long now = nowMs();
        if (!ready && stopped.result.out.find(readyText) != std::string::npos) {
            ready = true;
            terminateAt = now + runMs;
        }
        if (!stopped.signalSent && now >= terminateAt) {
            stopped.signalSent = true;
            kill(pid, SIGTERM);
            killAt = now + 1000LL * graceSeconds;
        }
        if (stopped.signalSent && !stopped.killed && now >= killAt) {
            stopped.killed = true;
            kill(pid, SIGKILL);
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        stopped.result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        stopped.result.signalled = true;
        stopped.result.exitStatus = 128 + WTERMSIG(status);
    }
    return stopped;
}
