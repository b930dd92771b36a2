// Programs of the host that the end-to-end tests drive (xvfb-run, xdotool,
// ffmpeg, ...), looked up on PATH the way a shell finds them.
#pragma once

#include <string>

#include "process.h"

// The program's full path, or "" when it is not installed.
inline std::string hostProgram(const std::string& name)
{
    const ProcessResult found = runProcess({"/bin/sh", "-c", "command -v \"$0\"", name});
    if (found.exitStatus != 0 || found.out.empty() || found.out[0] != '/') return "";
    return found.out.substr(0, found.out.find('\n'));
}
