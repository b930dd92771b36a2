/*
 * Adds a timed termination to the options given to runProcess, then copies the signal and kill
 * outcomes out of its result.
 */
#include "stop_process.h"

StoppedProcess runThenTerminate(const std::vector<std::string>& argv, const ProcessOptions& options,
                                const std::string& readyText, int runMs, int graceSeconds)
{
    // Works on a copy, so the other options pass through unchanged.
    ProcessOptions planned = options;
    planned.readyText = readyText;
    planned.terminateAfterMs = runMs;
    planned.graceSeconds = graceSeconds;
    StoppedProcess stopped;
    stopped.result = runProcess(argv, planned);
    stopped.signalSent = stopped.result.terminateSent;
    stopped.killed = stopped.result.killed;
    return stopped;
}
