// Runs the emulator as a user would and ends it the way a user's desktop
// does: a termination signal after a while, which the media library turns
// into a quit request. If the program has not ended some seconds later it
// is killed, and the result says so.
#pragma once

#include <string>
#include <vector>

#include "process.h"

struct StoppedProcess {
    ProcessResult result;
    bool signalSent = false;   // the program was still running when the signal was due
    bool killed = false;       // it did not end after the signal and was killed
};

// The signal goes `runMs` after `readyText` first appears on standard
// output (or after `runMs` from the start when `readyText` is empty); if the
// text never appears, the signal goes after options.timeoutSeconds.
StoppedProcess runThenTerminate(const std::vector<std::string>& argv, const ProcessOptions& options,
                                const std::string& readyText, int runMs, int graceSeconds);
