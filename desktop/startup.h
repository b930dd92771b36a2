// The emulator's command line, start-up and shutdown.
//
// main() prints the banner, reads the options into `settings`, brings the
// machine up in a fixed order (window, machine, images or network link),
// runs the frame loop (desktopRun) and shuts everything down again in a
// fixed order.
// Every start-up failure goes straight to the shutdown, which tolerates
// whatever was never created.
#pragma once

// Exit statuses of the command-line errors.
constexpr int kExitMissingRomName = 1;   // -r without its argument
constexpr int kExitMissingBiosName = 2;  // -b without its argument
constexpr int kExitUnknownOption = 3;    // other missing argument, or unknown printable option
constexpr int kExitUnknownCharacter = 4; // unknown non-printable option character
constexpr int kExitLabelFile = 5;        // -y, -Y: the label or debug-information file cannot be read
// Exit status when the machine cannot start (window, memory, BIOS,
// cartridge, network start-up): the status quillon-run gives the same refusals.
constexpr int kExitStartFailed = 3;
// optionsParse() result: the options were read and the program goes on.
constexpr int kOptionsContinue = -1;

// Forty status-mark bytes, title, build date and compiler, on standard output.
void printBanner();

// Reads the command line into `settings`, printing each option's message as
// it takes effect. Returns kOptionsContinue to go on, 0 after -h (help
// printed), or the exit status of a command-line error. A lone name after
// the options is the cartridge, as with -r. Can be called more than once
// (getopt is restarted each time).
int optionsParse(int argc, char** argv);

// The help text of -h, on standard output.
void printUsage();

// Allocates the machine memory, creates the video processor, clears the
// processor record, fills the palette, opens the recording and the audio
// device. Non-zero on success; a failure message has been printed otherwise.
// A sound device that cannot be opened is no failure: the run goes on
// without sound.
int machineCreate();

// Window, machine, and the BIOS and cartridge (or the network handshake).
// Non-zero when the processor can run.
int machineStart();

// Releases everything in the fixed order; safe whatever was created before.
void machineShutdown();

// The whole program: banner, options, start-up, run, shutdown.
int quillonMain(int argc, char** argv);
