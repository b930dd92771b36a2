// Runs a program as a user would: real argv, optional standard input,
// extra environment, working directory; captures its exit status and the
// exact bytes it wrote to stdout and stderr.
#pragma once

// The start of a shell command that runs the rest under a virtual X server.
// xvfb-run -a alone races when two tests start servers at the same moment
// (both take the first free display number and one server fails); starting
// each search at a number taken from the shell's process id keeps tests
// that run in parallel apart.
#define XVFB_RUN_COMMAND "exec xvfb-run -a -n $((100 + $$ % 20000)) "

#include <cstdint>
#include <string>
#include <vector>

struct ProcessResult {
    int exitStatus = -1;     // WEXITSTATUS, or 128 + signal when killed
    bool signalled = false;  // ended by a signal (crash, timeout kill)
    bool terminateSent = false; // the planned SIGTERM went to a running program
    bool killed = false;        // it outlived the SIGTERM's grace time and was killed
    std::string out;         // standard output bytes
    std::string err;         // standard error bytes
};

struct ProcessOptions {
    std::string workingDirectory;        // empty: the test's own
    std::string input;                   // written to standard input, then closed
    std::vector<std::string> environment; // extra "NAME=value" entries
    int timeoutSeconds = 60;             // killed with SIGKILL after this

    // Ending the program the way a user's desktop does: SIGTERM
    // `terminateAfterMs` after `readyText` first appears on standard output
    // (after the start when it is empty; at timeoutSeconds if it never
    // appears), then SIGKILL `graceSeconds` later if it is still running.
    int terminateAfterMs = -1;           // -1: no SIGTERM is planned
    std::string readyText;
    int graceSeconds = 5;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A fresh empty directory under the system temp dir, removed by the caller.
std::string makeTempDir(const std::string& stem);
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

// True when `program` is found on the PATH.
bool programOnPath(const std::string& program);
// Reads a binary PPM (as a screenshot tool writes it) into 0x00RRGGBB
// pixels; false when the bytes are not one.
bool readPpm(const std::string& bytes, int& width, int& height, std::vector<uint32_t>& pixels);
