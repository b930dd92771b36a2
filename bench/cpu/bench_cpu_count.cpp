// Host instructions per emulated 6502 instruction, counted by valgrind's
// callgrind rather than timed, so no other load on the host changes them:
//   cpu_flat_host_per_instruction     the flat core (cpu6502bench) on the
//                                     workload program: run loop and
//                                     instruction code alone
//   cpu_machine_host_per_instruction  the same program on the whole CSL
//                                     machine (cpu6502machine): cpuRun with
//                                     the bus map, devices and monitor
//                                     checks, the scanline hook's own work
//                                     (video, sound, interrupts) left out
//   cpu_machine_to_flat               the second over the first
// Lower is better. Without valgrind on the host it says so and prints
// nothing else.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kFlatInstructions = "20000000";   // a prefix of the workload's rounds, all alike
constexpr const char* kMachineFrames = "300";           // six seconds of machine time

// Runs `args` with its standard output into `outPath`; true when it ran and
// exited with status 0. `missing` is set when the program is not there.
bool run(const std::vector<std::string>& args, const std::string& outPath, bool& missing)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    missing = spawned != 0;
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) missing = true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The number after `key` in the file, or 0.
double numberAfter(const std::string& path, const std::string& key)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const size_t at = all.find(key);
    if (at == std::string::npos) return 0;
    std::string digits;
    for (size_t i = at + key.size(); i < all.size(); ++i) {
        const char c = all[i];
        if (c >= '0' && c <= '9') digits += c;
        else if (c == ',' || (c == ' ' && digits.empty())) continue;
        else break;
    }
    return digits.empty() ? 0 : std::strtod(digits.c_str(), nullptr);
}

// Host instructions counted inside the functions `collect` names, or 0
// when the run failed; the program's output goes to `out`.
double hostInstructions(const std::string& dir, const std::string& name, const std::vector<std::string>& collect,
                        const std::vector<std::string>& program, const std::string& out, bool& missing)
{
    std::vector<std::string> args = {"valgrind", "--tool=callgrind", "--collect-atstart=no",
                                     "--callgrind-out-file=" + dir + "/" + name + ".callgrind",
                                     "--log-file=" + dir + "/" + name + ".log"};
    for (const std::string& function : collect) args.push_back("--toggle-collect=" + function);
    args.insert(args.end(), program.begin(), program.end());
    if (!run(args, out, missing)) return 0;
    return numberAfter(dir + "/" + name + ".log", "Collected :");
}

}  // namespace

int main()
{
    const std::string temporary = (std::filesystem::temp_directory_path() / "bench_cpu_count.XXXXXX").string();
    std::vector<char> dirTemplate(temporary.begin(), temporary.end());
    dirTemplate.push_back('\0');
    const char* dir = mkdtemp(dirTemplate.data());
    if (!dir) return 1;
    const std::string base = dir;
    bool missing = false;
    const double flatHost = hostInstructions(base, "flat", {"cpuRunFlat*"},
                                             {CPU6502BENCH, CPU_WORKLOAD, "4000", "4000", kFlatInstructions},
                                             base + "/flat.out", missing);
    std::error_code error;
    if (missing) {
        std::printf("note: valgrind is not installed; host instructions per emulated instruction not counted\n");
        std::filesystem::remove_all(base, error);
        return 0;
    }
    const double flatEmulated = numberAfter(base + "/flat.out", "instructions:");
    // Inside cpuRun, the scanline hook's work toggled back out; the
    // instructions come from a counting run of the same frames, which must
    // end at the same cycle and pc.
    const double machineHost = hostInstructions(base, "machine", {"cpuRun(*", "scanlineHook*"},
                                                {CPU6502MACHINE, CPU_WORKLOAD, kMachineFrames},
                                                base + "/machine.out", missing);
    bool counted = run({CPU6502MACHINE, CPU_WORKLOAD, kMachineFrames, "count"}, base + "/count.out", missing);
    const double machineEmulated = numberAfter(base + "/count.out", "instructions:");
    for (const char* key : {"cycles:", "pc:"})
        counted = counted && numberAfter(base + "/count.out", key) == numberAfter(base + "/machine.out", key);
    if (flatHost == 0 || flatEmulated == 0 || machineHost == 0 || machineEmulated == 0 || !counted) {
        std::fprintf(stderr, "bench_cpu_count: a counted run failed or the two machine runs differ; see %s\n", dir);
        return 1;
    }
    const double flat = flatHost / flatEmulated;
    const double machine = machineHost / machineEmulated;
    std::printf("cpu_flat_host_per_instruction: %.2f\n", flat);
    std::printf("cpu_machine_host_per_instruction: %.2f\n", machine);
    std::printf("cpu_machine_to_flat: %.2f\n", machine / flat);
    std::filesystem::remove_all(base, error);
    return 0;
}
