// Runs a program as a user would: real argv, optional standard input,
// extra environment, working directory; captures its exit status and the
// exact bytes it wrote to stdout and stderr.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exitStatus = -1;     // WEXITSTATUS, or 128 + signal when killed
    bool signalled = false;  // ended by a signal (crash, timeout kill)
    std::string out;         // standard output bytes
    std::string err;         // standard error bytes
};

struct ProcessOptions {
    std::string workingDirectory;        // empty: the test's own
    std::string input;                   // written to standard input, then closed
    std::vector<std::string> environment; // extra "NAME=value" entries
    int timeoutSeconds = 60;             // killed with SIGKILL after this
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A fresh empty directory under the system temp dir, removed by the caller.
std::string makeTempDir(const std::string& stem);
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
