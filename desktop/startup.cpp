// The emulator's command line, start-up and shutdown.
//
// Status lines go to standard output and begin with the status mark (byte
// 254) and a blank; error lines go to standard error without it. Paths and
// the host name are kept in std::string, so an argument of any length is
// kept whole and can never overflow a buffer.
#include "desktop/startup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <SDL.h>
#include <SDL_net.h>

#include "core/boot.h"
#include "core/datadir.h"
#include "core/cpu6502.h"
#include "desktop/debugwin.h"
#include "desktop/dapserver.h"
#include "desktop/desktophost.h"
#include "core/labels.h"
#include "core/machine.h"
#include "io/deck.h"
#include "desktop/events.h"
#include "io/printer.h"
#include "desktop/netlink.h"
#include "salora/floppy.h"
#include "desktop/audio.h"
#include "video/avi.h"
#include "desktop/display.h"
#include "desktop/input.h"
#include "debug/dbginfo.h"
#include "desktop/menu.h"
#include "desktop/prefs.h"

namespace {

// The options getopt understands; a colon marks an option with an argument.
constexpr char kOptionString[] = "b:r:fhslvm:c:p:dtg2k3n:i:e:y:Y:D";
constexpr int kBannerMarks = 40;            // status marks in the banner rule
constexpr int kPlayerServer = 1;            // -n 1
constexpr int kPlayerClient = 2;            // -n 2
constexpr char kCslBiosPath[] = "bios/cslbios.rom";
constexpr char kSaloraBiosPath[] = "bios/saloram.rom";

// What start-up has created, so the shutdown releases only that.
struct StartupState {
    bool netStarted = false;
};
StartupState startupState;

#if defined(__clang__)
#define QUILLON_STR2(x) #x
#define QUILLON_STR(x) QUILLON_STR2(x)
constexpr char kCompilerName[] = "Clang " QUILLON_STR(__clang_major__) "." QUILLON_STR(
    __clang_minor__) "." QUILLON_STR(__clang_patchlevel__);
#elif defined(__GNUC__)
constexpr char kCompilerName[] = "GCC " __VERSION__;
#else
constexpr char kCompilerName[] = "unknown compiler";
#endif

// Writes text with every "%c" replaced by the status mark.
void putMarked(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'c') {
            std::putchar(static_cast<unsigned char>(kStatusMark));
            ++p;
        } else {
            std::putchar(*p);
        }
    }
}

void printRule()
{
    for (int i = 0; i < kBannerMarks; ++i) std::putchar(static_cast<unsigned char>(kStatusMark));
}

// The help text, line by line; "%c" is the status mark.
constexpr const char* kHelpText[] = {
    "%c Available switches\n%c\n",
    "%c -h     This text\n",
    "%c -b     Load alternative BIOS rom. Default is BIOS/BIOSCV.ROM\n",
    "%c -r     Load alternative ROM binary. Default is ROMS/CART.BIN\n",
    "%c -m     Magnify. 2=544x416(Default) 1x to 4x zoom\n",
    "%c -f     Fullscreen 4:3 Aspect\n",
    "%c -v     VDP Debug mode enabled. Use F12 stop/step. F11 continue\n",
    "%c -t     Trace debugger enabled.\n",
    "%c -s     Use Low Quality sound\n",
    "%c -l     Load CAS files at double speed. CLOAD / CRUN\n",
    "%c -c     Set CLOAD/CSAVE filename. Default CSAVE.CAS\n",
    "%c -p     Set LLIST/LPRINT filename. Default PRINTER.TXT\n",
    "%c -d     Demo recording\n",
    "%c -g     Developer debug rom\n",
    "%c -k     Patch VPOKE in CSL mode\n",
    "%c -2     CSL Cartridge emulation\n",
    "%c -3     Salora Manager / Laser 2000 emulation\n\n",
    "%c -n     Network Player number\n",
    "%c -i     Remote IP address\n\n",
    "%c -e     Floppy image name\n\n",
    "%c Emulator Keys\n%c\n",
    "%c ESC    Terminate emulation\n",
    "%c F2     Pause game play\n",
    "%c F3     Reset\n",
    "%c F4     Rewind cassette\n",
    "%c F5     Take PNG picture\n",
    "%c F7     Take snapshot\n",
    "%c F8     Load snapshot\n",
    "%c F10    Dump RAM and VRAM\n",
    "%c F1     Open/close the debugger window\n",
    "%c -D     Start with the debugger window open\n",
};

// A number argument, read as decimal with the usual leading-digits rule
// (text that is not a number reads as 0). Read as a long, so a huge
// argument stays out of range instead of wrapping into it.
long readNumber(const char* text)
{
    return std::strtol(text, nullptr, 10);
}

// The command-line error for option character `option` that getopt refused.
int optionError(int option)
{
    // getopt stores the character as a plain char, which is negative for
    // bytes above 0x7F on this platform: take it back as a byte.
    const int byte = static_cast<unsigned char>(option);
    if (byte == 'r') {
        std::fprintf(stderr, "-r requires a ROM name\n");
        return kExitMissingRomName;
    }
    if (byte == 'b') {
        std::fprintf(stderr, "-b requires a BIOS name\n");
        return kExitMissingBiosName;
    }
    if (std::isprint(byte)) {
        std::fprintf(stderr, "Unknown option -%c\n", byte);
        return kExitUnknownOption;
    }
    std::fprintf(stderr, "Unknown option character `\\x%x'.\n", static_cast<unsigned>(byte));
    return kExitUnknownCharacter;
}

int startNetworkPlay()
{
    if (SDLNet_Init() != 0) {
        std::printf("%c *ERROR* Initialising SDL Net\n", kStatusMark);
        return 0;
    }
    startupState.netStarted = true;
    // Network play always runs the standard console without debugging aids.
    settings.cslMode = 0;
    settings.saloraMode = 0;
    settings.vdpTraceLevel = 0;
    settings.debuggerEnabled = 0;
    settings.vpokePatch = 0;
    settings.linearLoad = 0;
    settings.fastLoad = 0;
    if (!netOpen()) {
        std::printf("%c *ERROR* Initialising sockets\n", kStatusMark);
        return 0;
    }
    std::printf("%c Network play initialised OK\n", kStatusMark);
    // The server loads the images; the client receives the server's memory.
    if (settings.playerNumber == kPlayerServer && !bootLoadImages(false)) return 0;
    if (!netHandshake()) return 0;
    std::printf("%c Network play begins\n", kStatusMark);
    return 1;
}

} // namespace

void printBanner()
{
    printRule();
    std::printf("\n%c %s\n%c %s\n", kStatusMark, kEmulatorTitle, kStatusMark,
                "Built on " __DATE__ " " __TIME__);
    std::printf("%c Compiler: %s\n", kStatusMark, kCompilerName);
}

void printUsage()
{
    for (const char* line : kHelpText) putMarked(line);
}

int optionsParse(int argc, char** argv)
{
    // --dap PORT, the one long option, is taken out before getopt reads the rest.
    if (!dapServerTakeOption(argc, argv)) return kExitUnknownOption;
    optind = 0;   // full restart of getopt's scan
    bool romNamed = false;
    int option;
    while ((option = getopt(argc, argv, kOptionString)) != -1) {
        switch (option) {
        case 'b':
            settings.biosPath = optarg;
            std::printf("%c Alternate BIOS %s\n", kStatusMark, optarg);
            break;
        case 'r':
            romNamed = true;
            settings.romPath = optarg;
            std::printf("%c Alternate ROM %s\n", kStatusMark, optarg);
            break;
        case 'f':
            settings.fullscreen = SDL_WINDOW_FULLSCREEN_DESKTOP;
            std::printf("%c Option Fullscreen Enabled\n", kStatusMark);
            break;
        case 'h':
            printUsage();
            return 0;
        case 's':
            settings.soundQuality = 0;
            std::printf("%c Sound Low Quality Enabled\n", kStatusMark);
            break;
        case 'l':
            settings.fastLoad = 1;
            std::printf("%c CLOAD/CRUN Fast Loading Enabled\n", kStatusMark);
            break;
        case 'v':
            settings.vdpTraceLevel++;
            std::printf("%c VDP Debug Enabled\n", kStatusMark);
            break;
        case 'm': {
            const long zoom = readNumber(optarg);
            if (zoom >= 0 && zoom <= kMaxMagnification) {
                settings.magnification = static_cast<int>(zoom);
                std::printf("%c Magnification %d enabled\n", kStatusMark, settings.magnification);
            } else {
                settings.magnification = 0;
            }
            break;
        }
        case 'c':
            settings.cassettePath = optarg;
            std::printf("%c CSSAVE/CLOAD file %s\n", kStatusMark, optarg);
            break;
        case 'p':
            settings.printerPath = optarg;
            std::printf("%c LLIST/LPRINT redirected to %s\n", kStatusMark, optarg);
            break;
        case 'd':
            settings.demoRecording = 1;
            std::printf("%c Demo recording enabled. Audio will be muted.\n", kStatusMark);
            break;
        case 't':
            settings.debuggerEnabled = 1;
            std::printf("%c Debugging enabled\n", kStatusMark);
            break;
        case 'g':
            settings.linearLoad = 1;
            std::printf("%c Developer linear load enabled\n", kStatusMark);
            break;
        case '2':
            settings.cslMode = 1;
            settings.biosPath = kCslBiosPath;
            std::printf("%c CSL Cart emulation enabled\n", kStatusMark);
            break;
        case 'k':
            settings.vpokePatch = 1;
            std::printf("%c VPOKE patch enabled\n", kStatusMark);
            break;
        case '3':
            settings.saloraMode = 1;
            settings.biosPath = kSaloraBiosPath;
            std::printf("%c Salora Manager / Laser 2001 Emulation\n", kStatusMark);
            break;
        case 'n': {
            const long player = readNumber(optarg);
            if (player == kPlayerServer) {
                settings.playerNumber = kPlayerServer;
                std::printf("%c Player 1 - SERVER\n", kStatusMark);
            } else if (player == kPlayerClient) {
                settings.playerNumber = kPlayerClient;
                std::printf("%c Player 2 - CLIENT\n", kStatusMark);
            } else {
                settings.playerNumber = 0;
            }
            break;
        }
        case 'i':
            settings.remoteHost = optarg;
            std::printf("%c Remote server set to %s\n", kStatusMark, optarg);
            break;
        case 'e':
            settings.floppyPath = optarg;
            std::printf("%c Floppy image %s\n", kStatusMark, optarg);
            break;
        case 'D':
            debugWindowAtStart = true;
            std::printf("%c Debugger window enabled\n", kStatusMark);
            break;
        case 'y': {
            // The monitor's names: read at once, so a file that cannot be
            // read stops the program before any window opens.
            size_t count = 0;
            if (!labelsLoad(optarg, count)) {
                std::fflush(stdout);
                return kExitLabelFile;
            }
            std::printf("%c Labels %s: %zu\n", kStatusMark, optarg, count);
            break;
        }
        case 'Y': {
            // Source lines and C names for the debugger window, from the
            // linker's --dbgfile; relative source names are taken from the
            // file's folder. Read at once, like -y, so a bad file stops the
            // program before any window opens.
            std::string error;
            if (!dbginfoLoad(optarg, "", error)) {
                std::fflush(stdout);
                // A file that could not be read has been reported by the
                // reader with its reason; a refused one is reported here
                // with its line ("PATH:LINE: reason").
                if (error.rfind(std::string(optarg) + ":", 0) == 0) std::fprintf(stderr, "%s\n", error.c_str());
                return kExitLabelFile;
            }
            std::printf("%c Debug information %s: %zu lines, %zu functions\n", kStatusMark, optarg,
                        debugInfo.lines.size(), debugInfo.functions.size());
            break;
        }
        default:   // '?': getopt has printed its diagnostic
            std::fflush(stdout);
            return optionError(optopt);
        }
    }
    // A name without an option (`quillon game.bin`) is the cartridge.
    if (optind < argc) {
        if (romNamed || argc - optind > 1) {
            std::fflush(stdout);
            std::fprintf(stderr, "One cartridge only: %s is one too many\n", argv[argc - 1]);
            return kExitUnknownOption;
        }
        settings.romPath = argv[optind];
        std::printf("%c Alternate ROM %s\n", kStatusMark, argv[optind]);
    }
    return kOptionsContinue;
}

int machineCreate()
{
    if (!bootCreateMachine()) return 0;
    if (settings.demoRecording) aviOpen();
    // Without a sound device the machine plays on silently (the device
    // has said so in one line); a recording still has its sound.
    openAudioDevice();
    return 1;
}

int machineStart()
{
    // A recording always runs at the low sound quality.
    if (settings.demoRecording) settings.soundQuality = 0;

    settings.dataDirectory = installedDataDirectory();   // the installed BIOS and demo, from anywhere
    desktopHostInstall();
    if (!displayOpen(settings.fullscreen)) return 0;
    if (!machineCreate()) return 0;
    std::printf("%c Machine Initialised OK\n", kStatusMark);

    if (settings.playerNumber == 0) {
        if (!bootLoadImages(settings.cslMode || settings.saloraMode)) return 0;
    } else if (!startNetworkPlay()) {
        return 0;
    }

    printRule();
    std::putchar('\n');
    return 1;
}

void machineShutdown()
{
    if (settings.demoRecording) aviFinish();
    if (deckIsOpen()) deckFlush();
    if (settings.saloraMode) floppyWriteBack(settings.floppyPath);
    printerClose();
    dapServerStop();
    bootReleaseMachine();
    joystickClose();
    inputControllersStop();
    menuStop();
    debugWindowClose();
    displayClose();
    if (startupState.netStarted) {
        SDLNet_Quit();
        startupState.netStarted = false;
    }
    SDL_Quit();
    std::fflush(stdout);
}

namespace {

void comfortsStart()
{
    menuStart();
    inputControllersStart();
    displaySetLook(prefs.integerScaling, prefs.scanlines);
    audioVolume = prefs.mute ? 0 : prefs.volume;
}

} // namespace

int quillonMain(int argc, char** argv)
{
    printBanner();
    // The settings that stay first; the command line wins over them.
    prefsLoad(prefsPath(), prefs);
    prefsApplyToSettings(prefs);
    const int status = optionsParse(argc, argv);
    if (status != kOptionsContinue) return status;

    const bool started = machineStart() != 0 && dapServerStart();
    if (started) {
        // Whatever ends the run (even a process exit from inside it), the
        // start-up lines have reached their reader.
        std::fflush(stdout);
        comfortsStart();
        cpuReset(cpu);
        SDL_PauseAudio(settings.demoRecording);
        desktopRun();
    }
    machineShutdown();
    return started ? 0 : kExitStartFailed;
}
