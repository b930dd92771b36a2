// The emulator as a user runs it: `quillon -b bios -r cartridge` with the
// free BIOS and the demo cartridge, in a real window, paced at 50 frames per
// second. Without a display the benchmark runs itself again under xvfb-run.
// The audio device is SDL's dummy driver (the host may have no sound card);
// it still calls the audio callback at the real sample rate.
//
//   host_window_cpu_percent_of_core  processor time (user + system) of the
//                                    quillon process over wall time, measured
//                                    from kWarmUpSeconds after start for
//                                    kMeasureSeconds
//   host_window_peak_rss_mib         peak resident memory of that process
//                                    (ru_maxrss at exit)
//   host_headless_cpu_percent_of_core
//   host_headless_peak_rss_mib       the same run with SDL's dummy video
//                                    driver: the emulator without the
//                                    window system's libraries
//   host_window_opengl_cpu_percent_of_core
//   host_window_opengl_peak_rss_mib  the window again with SDL's OpenGL
//                                    renderer asked for in the environment,
//                                    the renderer the program passes over:
//                                    without a graphics processor its
//                                    shaders run on the host processor
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUpSeconds = 3;    // window, audio device and BIOS start-up left out
constexpr int kMeasureSeconds = 10;  // 500 frames
constexpr char kRerunMark[] = "QUILLON_BENCH_UNDER_XVFB";

double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// utime + stime of a running process, in seconds, from /proc.
double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    // f[0] is field 3 (state); utime and stime are fields 14 and 15.
    if (f.size() < 13) return -1;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(f[11]) + std::stod(f[12])) / ticks;
}

struct RunFigures {
    bool ok = false;
    double cpuPercent = 0;
    double peakMiB = 0;
};

// Starts quillon, measures it, ends it as the window manager would (SIGTERM
// arrives as a quit event) and collects its resource use.
enum class Output { Window, Headless, WindowOpenGl };

RunFigures runQuillon(Output output)
{
    RunFigures figures;
    const pid_t pid = fork();
    if (pid == 0) {
        if (output == Output::Headless) setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (output == Output::WindowOpenGl) {
            setenv("SDL_RENDER_DRIVER", "opengl", 1);
            setenv("SDL_FRAMEBUFFER_ACCELERATION", "1", 1);
        }
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        execl(BENCH_QUILLON, BENCH_QUILLON, "-b", BENCH_BIOS, "-r", BENCH_CARTRIDGE, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return figures;
    sleep(kWarmUpSeconds);
    const double cpuStart = processCpuSeconds(pid);
    const double wallStart = wallSeconds();
    sleep(kMeasureSeconds);
    const double cpuEnd = processCpuSeconds(pid);
    const double wallEnd = wallSeconds();
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return figures;
    figures.ok = cpuStart >= 0 && cpuEnd >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!figures.ok)
        std::fprintf(stderr, "bench_host: quillon did not run to a clean end (status %d)\n", status);
    figures.cpuPercent = 100.0 * (cpuEnd - cpuStart) / (wallEnd - wallStart);
    figures.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;   // ru_maxrss is in KiB
    return figures;
}

}  // namespace

int main(int, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if ((display == nullptr || *display == '\0') && std::getenv(kRerunMark) == nullptr) {
        setenv(kRerunMark, "1", 1);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", argv[0], static_cast<char*>(nullptr));
        std::fprintf(stderr, "bench_host: no display and no xvfb-run\n");
        return 1;
    }
    const RunFigures window = runQuillon(Output::Window);
    const RunFigures headless = runQuillon(Output::Headless);
    const RunFigures opengl = runQuillon(Output::WindowOpenGl);
    if (!window.ok || !headless.ok || !opengl.ok) return 1;
    std::printf("host_window_seconds_measured: %d\n", kMeasureSeconds);
    std::printf("host_window_cpu_percent_of_core: %.2f\n", window.cpuPercent);
    std::printf("host_window_peak_rss_mib: %.1f\n", window.peakMiB);
    std::printf("host_headless_cpu_percent_of_core: %.2f\n", headless.cpuPercent);
    std::printf("host_headless_peak_rss_mib: %.1f\n", headless.peakMiB);
    std::printf("host_window_opengl_cpu_percent_of_core: %.2f\n", opengl.cpuPercent);
    std::printf("host_window_opengl_peak_rss_mib: %.1f\n", opengl.peakMiB);
    return 0;
}
