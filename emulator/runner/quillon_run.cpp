// quillon-run: the machine without a window, for tests and CI jobs.
//
// Runs a cartridge headless and unpaced for a number of frames with input
// from a script, then reports on the last frame: a PNG picture, a hash on
// standard output, RAM and video-memory dumps. With --until-ram the program
// under test gives its own verdict: the run stops at the end of the first
// frame in which the byte is non-zero and exits with that byte.
//
// The program links the machine library alone: no window system, no audio
// device, no event queue is ever touched, so it runs where none exists.
//
// Exit statuses:
//   0    the frames ran out (no --until-ram)
//   1-255 with --until-ram: the verdict byte
//   124  with --until-ram: the frames ran out before the byte was set
//   2    bad options or arguments
//   3    the machine could not start: BIOS or cartridge refused, no memory
//   4    the input script cannot be read or has a bad line
//   5    an output file (--png, --ram, --vram) could not be written
//   6    the machine ended the run before the frames ran out (the monitor
//        was left with "q" or had no input, or a device error box)
//   7    with --strict: the program broke a hardware rule (core/strict.h)
// A state to start from (--state) that cannot be loaded counts as a machine
// that could not start (3); a state that cannot be written (--save-state)
// as an output (5).
// A verdict byte can equal one of 2-6 or 124: every such failure, and the
// frames running out before a verdict, prints a message on standard error
// before exiting and a verdict prints nothing,
// so a test that must tell them apart uses verdicts outside them (1 for
// success and 0x80 up for failures, say) or looks at standard error.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/datadir.h"
#include "core/frame.h"
#include "core/host.h"
#include "core/labels.h"
#include "core/machine.h"
#include "core/strict.h"
#include "dap/dapsession.h"
#include "io/deck.h"
#include "io/inputscript.h"
#include "snapshot/dumps.h"
#include "snapshot/statefile.h"
#include "sound/psg.h"
#include "video/framehash.h"
#include "video/screenshot.h"

namespace {

constexpr int kExitFramesRanOut = 0;
constexpr int kExitUsage = 2;
constexpr int kExitImage = 3;
constexpr int kExitScript = 4;
constexpr int kExitOutput = 5;
constexpr int kExitStoppedEarly = 6;
constexpr int kExitHardwareRule = 7;
constexpr int kExitVerdictTimeout = 124;

constexpr uint64_t kDefaultFrames = 3000;          // a minute of machine time
constexpr uint64_t kMaxFrames = 1000000000000ull;  // a bound that catches a typo
constexpr unsigned long kAddressLimit = 0x10000;
constexpr int kStateSampleRate = 44100;            // the synthesis rate a save state here carries

// The free BIOS and the model BIOS names, beside the program as the build
// lays them out, or in the installed data directory (core/datadir.h).
constexpr char kConsoleBios[] = "bios/bioscv.rom";
constexpr char kCslBios[] = "bios/cslbios.rom";
constexpr char kSaloraBios[] = "bios/saloram.rom";

enum LongOption {
    OptBios = 256,
    OptModel,
    OptFrames,
    OptInput,
    OptUntilRam,
    OptPng,
    OptHash,
    OptRam,
    OptVram,
    OptCassette,
    OptFastLoad,
    OptStrict,
    OptLabels,
    OptState,
    OptSaveState,
    OptDap,
    OptHelp,
};

constexpr option kOptions[] = {
    {"bios", required_argument, nullptr, OptBios},
    {"model", required_argument, nullptr, OptModel},
    {"frames", required_argument, nullptr, OptFrames},
    {"input", required_argument, nullptr, OptInput},
    {"until-ram", required_argument, nullptr, OptUntilRam},
    {"png", required_argument, nullptr, OptPng},
    {"hash", no_argument, nullptr, OptHash},
    {"ram", required_argument, nullptr, OptRam},
    {"vram", required_argument, nullptr, OptVram},
    {"cassette", required_argument, nullptr, OptCassette},
    {"fast-load", no_argument, nullptr, OptFastLoad},
    {"strict", no_argument, nullptr, OptStrict},
    {"labels", required_argument, nullptr, OptLabels},
    {"state", required_argument, nullptr, OptState},
    {"save-state", required_argument, nullptr, OptSaveState},
    {"dap", no_argument, nullptr, OptDap},
    {"help", no_argument, nullptr, OptHelp},
    {nullptr, 0, nullptr, 0},
};

constexpr char kUsage[] =
    "usage: quillon-run [options] CARTRIDGE\n"
    "Runs a cartridge without a window, sound or pacing, for tests and CI.\n"
    "\n"
    "  --bios FILE        BIOS image (default: the free BIOS beside the program,\n"
    "                     bios/bioscv.rom, or the installed one; bios/cslbios.rom,\n"
    "                     bios/saloram.rom for the other models)\n"
    "  --model MODEL      console (default), csl or salora; csl and salora\n"
    "                     take no cartridge\n"
    "  --frames N         stop after N frames (default 3000)\n"
    "  --input FILE       scripted input: lines \"FRAME down KEY\" or\n"
    "                     \"FRAME up KEY\", KEY as SDL names keys (Up, Return,\n"
    "                     A, Left Ctrl); '#' starts a comment\n"
    "  --until-ram ADDR   stop at the end of the first frame in which the byte\n"
    "                     at ADDR (hexadecimal: 300, 0x300, $300) is non-zero,\n"
    "                     and exit with that byte; 124 if it never is; with\n"
    "                     --labels also a label (verdict, _verdict)\n"
    "  --png FILE         the last frame as a PNG picture (as F5 saves it)\n"
    "  --hash             print a hash of the last frame on standard output\n"
    "  --ram FILE         dump RAM as F10 does, after the last frame\n"
    "  --vram FILE        dump video memory as F10 does, after the last frame\n"
    "  --cassette FILE    cassette image for CLOAD and CSAVE\n"
    "  --fast-load        load cassettes at double speed\n"
    "  --strict           end the run at the first break of a hardware rule the\n"
    "                     console enforces (video memory accessed too fast, the\n"
    "                     stack pointer wrapping), with a message and status 7\n"
    "  --labels FILE      ld65 label file (ld65 -Ln): names for --until-ram and\n"
    "                     for the program counter in --strict's message\n"
    "  --state FILE       start from a save state or an F7 snapshot file of the\n"
    "                     same model and images instead of from reset\n"
    "  --save-state FILE  write a save state of the machine after the last frame\n"
    "                     (a snapshot file as F7 writes it when FILE ends in .snp)\n"
    "  --dap              be a debug adapter: speak the Debug Adapter Protocol on\n"
    "                     standard input and output (the client's launch request\n"
    "                     names the cartridge; other options are not taken)\n"
    "  --help             this text\n"
    "\n"
    "Exit status: 0 frames ran out; the verdict byte with --until-ram (124:\n"
    "never set); 2 bad options; 3 an image or the --state file failed to\n"
    "load; 4 bad input script; 5 an output could not be written; 6 the\n"
    "machine stopped early; 7 a hardware rule broken (--strict).\n";

struct RunOptions {
    std::string bios;
    std::string cartridge;
    MachineModel model = ModelCreatiVision;
    uint64_t frames = kDefaultFrames;
    std::string inputPath;
    bool untilRam = false;
    uint16_t verdictAddress = 0;
    std::string pngPath;
    bool hash = false;
    std::string ramPath;
    std::string vramPath;
    std::string cassettePath;
    bool fastLoad = false;
    bool strict = false;
    std::string labelsPath;
    std::string statePath;                // --state
    std::string saveStatePath;            // --save-state
    const char* untilRamText = nullptr;   // as given: an address or a label
    bool dap = false;                     // --dap: the client says what to run
};

// What the frame-input call needs while the machine runs.
struct RunState {
    KeyLayout layout = KeyLayoutConsole;
    bool untilRam = false;
    uint16_t verdictAddress = 0;
    uint8_t verdict = 0;
};
RunState runState;

int usageError(const char* format, const char* detail)
{
    std::fputs("quillon-run: ", stderr);
    std::fprintf(stderr, format, detail);
    std::fputs("\nTry 'quillon-run --help'.\n", stderr);
    return kExitUsage;
}

bool readCount(const char* text, uint64_t& value)
{
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || n == 0 || n > kMaxFrames) return false;
    value = n;
    return true;
}

bool readAddress(const char* text, uint16_t& address)
{
    if (text[0] == '$') ++text;
    else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(text, &end, 16);
    if (errno != 0 || *end != '\0' || n >= kAddressLimit) return false;
    address = static_cast<uint16_t>(n);
    return true;
}

// A default image: beside the program (the build tree), else in the
// installed data directory.
std::string defaultImage(const char* name)
{
    const std::string besideProgram = programDirectory() + "/" + name;
    if (access(besideProgram.c_str(), F_OK) == 0) return besideProgram;
    return installedDataDirectory() + "/" + name;
}

// The labels (--labels), then the --until-ram argument: with labels a name
// wins over a hexadecimal number of the same spelling, as in the monitor,
// and $300 or 0x300 is always the number. Returns -1 to go on, or the exit
// status.
int readVerdictAddress(RunOptions& run)
{
    if (!run.labelsPath.empty()) {
        size_t count = 0;
        if (!labelsLoad(run.labelsPath, count)) return kExitUsage;
    }
    if (run.untilRamText == nullptr) return -1;
    const char* text = run.untilRamText;
    const bool prefixed = text[0] == '$' || (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'));
    if (!prefixed && labelsLoaded() && labelFind(text, run.verdictAddress)) return -1;
    if (readAddress(text, run.verdictAddress)) return -1;
    if (run.labelsPath.empty()) return usageError("--until-ram takes a hexadecimal address 0-FFFF, not '%s'", text);
    std::fprintf(stderr, "quillon-run: --until-ram: '%s' is neither a label in %s nor a hexadecimal address 0-FFFF\n",
                 text, run.labelsPath.c_str());
    std::fputs("Try 'quillon-run --help'.\n", stderr);
    return kExitUsage;
}

// Returns -1 to go on, or the exit status.
int parseOptions(int argc, char** argv, RunOptions& run)
{
    opterr = 0;   // our own messages
    optind = 1;
    int option;
    while ((option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        switch (option) {
        case OptBios: run.bios = optarg; break;
        case OptModel:
            if (std::strcmp(optarg, "console") == 0) run.model = ModelCreatiVision;
            else if (std::strcmp(optarg, "csl") == 0) run.model = ModelCsl;
            else if (std::strcmp(optarg, "salora") == 0) run.model = ModelSalora;
            else return usageError("--model takes console, csl or salora, not '%s'", optarg);
            break;
        case OptFrames:
            if (!readCount(optarg, run.frames))
                return usageError("--frames takes a number of frames from 1 up, not '%s'", optarg);
            break;
        case OptInput: run.inputPath = optarg; break;
        case OptUntilRam:
            run.untilRamText = optarg;   // read when the labels are known
            run.untilRam = true;
            break;
        case OptPng: run.pngPath = optarg; break;
        case OptHash: run.hash = true; break;
        case OptRam: run.ramPath = optarg; break;
        case OptVram: run.vramPath = optarg; break;
        case OptCassette: run.cassettePath = optarg; break;
        case OptFastLoad: run.fastLoad = true; break;
        case OptStrict: run.strict = true; break;
        case OptLabels: run.labelsPath = optarg; break;
        case OptState: run.statePath = optarg; break;
        case OptSaveState: run.saveStatePath = optarg; break;
        case OptDap: run.dap = true; break;
        case OptHelp:
            std::fputs(kUsage, stdout);
            return 0;
        default: {
            // getopt_long leaves the option it refused in argv.
            const char* refused = argv[optind - 1];
            if (optopt != 0 && optopt != '?') return usageError("option %s needs an argument", refused);
            return usageError("unknown option %s", refused);
        }
        }
    }
    const int positional = argc - optind;
    if (run.dap) {
        if (argc != 2) return usageError("%s--dap takes no other options or arguments: launch names them", "");
        return -1;
    }
    if (run.model == ModelCreatiVision) {
        if (positional == 0) return usageError("%sno cartridge named", "");
        if (positional > 1) return usageError("one cartridge only; '%s' is one too many", argv[optind + 1]);
        run.cartridge = argv[optind];
    } else if (positional > 0) {
        return usageError("the CSL and Salora models take no cartridge; '%s' is one too many", argv[optind]);
    }
    return readVerdictAddress(run);
}

// The run, one frame at a time: at each frame end a broken hardware rule
// (--strict) or the verdict byte first (the frame that just ended broke it
// or wrote it; that frame is then the last), then the script's events for
// the next frame.
void runFrames(uint64_t frames)
{
    while (runLimits.framesRun < frames) {
        if (machineRunFrame() != FrameDone) return;
        if (strictCheck.broken.rule != StrictRuleNone) return;   // the frame of the break is the last
        if (runState.untilRam && runState.verdict == 0) {
            const uint8_t byte = machineMemory.image[runState.verdictAddress];
            if (byte != 0) {
                runState.verdict = byte;
                return;
            }
        }
        if (inputScriptApply(runLimits.framesRun, runState.layout)) machinePressReset();
    }
}

// The reports on the last frame. Returns the exit status they call for.
int writeOutputs(const RunOptions& run)
{
    int status = kExitFramesRanOut;
    if (run.hash) {
        const size_t pixels = static_cast<size_t>(kFrameWidth) * kFrameHeight;
        std::printf("%s\n", frameHashText(frameHash(machineMemory.frameBuffer, pixels)).c_str());
    }
    if (!run.pngPath.empty() && !screenshotSaveTo(run.pngPath)) {
        std::fprintf(stderr, "quillon-run: cannot write the picture %s\n", run.pngPath.c_str());
        status = kExitOutput;
    }
    if (!run.ramPath.empty() && !dumpWriteRam(run.ramPath)) {
        std::fprintf(stderr, "quillon-run: cannot write %s: %s\n", run.ramPath.c_str(), std::strerror(errno));
        status = kExitOutput;
    }
    if (!run.vramPath.empty() && !dumpWriteVram(run.vramPath)) {
        std::fprintf(stderr, "quillon-run: cannot write %s: %s\n", run.vramPath.c_str(), std::strerror(errno));
        status = kExitOutput;
    }
    std::string error;
    if (!run.saveStatePath.empty() && !stateFileSave(run.saveStatePath, error)) {
        std::fprintf(stderr, "quillon-run: %s\n", error.c_str());
        status = kExitOutput;
    }
    return status;
}

int runMachine(const RunOptions& run)
{
    settings = Settings{};
    settings.cslMode = run.model == ModelCsl;
    settings.saloraMode = run.model == ModelSalora;
    const char* defaultBios = run.model == ModelCsl      ? kCslBios
                              : run.model == ModelSalora ? kSaloraBios
                                                         : kConsoleBios;
    settings.biosPath = run.bios.empty() ? defaultImage(defaultBios) : run.bios;
    settings.dataDirectory = installedDataDirectory();
    if (!run.cartridge.empty()) settings.romPath = run.cartridge;
    if (!run.cassettePath.empty()) settings.cassettePath = run.cassettePath;
    settings.fastLoad = run.fastLoad ? 1 : 0;

    runState = RunState{};
    runState.layout = keyLayoutForSettings();
    runState.untilRam = run.untilRam;
    runState.verdictAddress = run.verdictAddress;
    if (!run.inputPath.empty() && !inputScriptLoad(run.inputPath, runState.layout)) return kExitScript;

    hostUseHeadless();
    runLimits = RunLimits{};
    runLimits.pacing = false;

    if (!bootCreateMachine()) {
        bootReleaseMachine();
        return kExitImage;
    }
    if (!bootLoadImagesQuietly(settings.cslMode || settings.saloraMode)) {
        // The loaders name the fault; this line names both images.
        if (run.cartridge.empty()) {
            std::fprintf(stderr, "quillon-run: the machine cannot start with the BIOS %s\n", settings.biosPath.c_str());
        } else {
            std::fprintf(stderr, "quillon-run: the machine cannot start with the BIOS %s and the cartridge %s\n",
                         settings.biosPath.c_str(), run.cartridge.c_str());
        }
        bootReleaseMachine();
        return kExitImage;
    }
    cpuReset(cpu);
    // Nothing plays here, but a save state carries the sound generator's
    // synthesis, which must be set up to be written or put back.
    if (!run.statePath.empty() || !run.saveStatePath.empty()) psgInit(kPsgClockHz, kStateSampleRate);
    if (!run.statePath.empty()) {
        std::string error;
        if (!stateFileLoad(run.statePath, error)) {
            std::fprintf(stderr, "quillon-run: cannot start from the state: %s\n", error.c_str());
            bootReleaseMachine();
            return kExitImage;
        }
    }
    strictStart(run.strict);
    inputScriptApply(0, runState.layout);   // the reset key means nothing before the start
    runFrames(run.frames);
    if (deckIsOpen()) deckFlush();

    int status = writeOutputs(run);
    if (strictCheck.broken.rule != StrictRuleNone) {
        std::fprintf(stderr, "quillon-run: hardware rule broken: %s\n", strictDescribe(strictCheck.broken).c_str());
        if (status == kExitFramesRanOut) status = kExitHardwareRule;
    } else if (status == kExitFramesRanOut) {
        if (runState.verdict != 0) {
            status = runState.verdict;
        } else if (runLimits.framesRun < run.frames) {
            std::fprintf(stderr, "quillon-run: the machine stopped the run after %llu of %llu frames\n",
                         static_cast<unsigned long long>(runLimits.framesRun),
                         static_cast<unsigned long long>(run.frames));
            status = kExitStoppedEarly;
        } else if (run.untilRam) {
            // Said on standard error, so a job log tells this apart from a
            // verdict byte of 124.
            const char* name = labelAt(run.verdictAddress);
            std::fprintf(stderr, "quillon-run: the byte at $%04X%s%s%s was still 0 after %llu frames\n",
                         unsigned{run.verdictAddress}, name ? " (" : "", name ? name : "", name ? ")" : "",
                         static_cast<unsigned long long>(run.frames));
            status = kExitVerdictTimeout;
        }
    }
    strictStart(false);
    bootReleaseMachine();
    std::fflush(stdout);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    RunOptions run;
    const int status = parseOptions(argc, argv, run);
    if (status >= 0) return status;
    if (run.dap) return dapServeStdio();
    return runMachine(run);
}
