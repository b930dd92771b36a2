// Start-up and shutdown print status lines that are not benchmark output:
// while a QuietStdout lives, standard output goes to /dev/null.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

struct QuietStdout {
    int saved;
    int devNull;
    QuietStdout()
    {
        std::fflush(stdout);
        saved = dup(1);
        devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(devNull);
        close(saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;
};
