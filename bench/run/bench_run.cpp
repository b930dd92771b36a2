// quillon-run's speed as a CI job sees it: the program started as its own
// process (start-up, image loading and the hash included), a cartridge on
// the free BIOS for a fixed number of frames, unpaced. Three cartridges:
// the demo (pictures, sprites and a tune), the idle cartridge, which spins
// in a 3-cycle jump to itself as a game waiting for the next frame does,
// and the busy cartridge, which never waits: every instruction is run, none
// passed over as a repeat of a wait loop.
//
//   quillon_run_fps              the demo: frames per second of the
//                                program's processor time (user + system)
//   quillon_run_times_realtime   the same against the real 50 frames per second
//   quillon_run_wall_fps         frames per second of wall time (includes
//                                whatever else the host is doing)
//   quillon_run_idle_*           the same three for the idle cartridge
//   quillon_run_busy_*           and for the busy cartridge
//
// The best of a few runs is kept, so a moment of load from elsewhere does
// not decide the figure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace {

constexpr int kFrames = 30000;                 // ten minutes of machine time
constexpr int kRuns = 3;
constexpr double kRealFramesPerSecond = 50.0;

double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

struct Run {
    bool ok = false;
    double cpu = 0;
    double wall = 0;
};

Run runOnce(const char* cartridge)
{
    const std::string frames = std::to_string(kFrames);
    const char* argv[] = {BENCH_QUILLON_RUN, "--frames", frames.c_str(), "--hash", cartridge, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    Run run;
    const double cpuBefore = childCpuSeconds();
    const double wallBefore = wallSeconds();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return run;
    run.wall = wallSeconds() - wallBefore;
    run.cpu = childCpuSeconds() - cpuBefore;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct Case {
    const char* prefix;     // of the printed names
    const char* cartridge;
};

constexpr Case kCases[] = {
    {"quillon_run", BENCH_CARTRIDGE},
    {"quillon_run_idle", BENCH_IDLE_CARTRIDGE},
    {"quillon_run_busy", BENCH_BUSY_CARTRIDGE},
};

} // namespace

int main()
{
    for (const Case& bench : kCases) {
        Run best;
        for (int i = 0; i < kRuns; ++i) {
            const Run run = runOnce(bench.cartridge);
            if (!run.ok) {
                std::fprintf(stderr, "bench_run: %s did not finish its frames of %s\n", BENCH_QUILLON_RUN,
                             bench.cartridge);
                return 1;
            }
            if (!best.ok || run.cpu < best.cpu) best = run;
        }
        const double fps = kFrames / best.cpu;
        std::printf("%s_fps: %.0f\n", bench.prefix, fps);
        std::printf("%s_times_realtime: %.1f\n", bench.prefix, fps / kRealFramesPerSecond);
        std::printf("%s_wall_fps: %.0f\n", bench.prefix, kFrames / best.wall);
    }
    return 0;
}
