// The running program's directory and its installed data directory.
#include "core/datadir.h"

#include <climits>
#include <unistd.h>

// The build passes the installation it configured; a build that installs
// nothing (the browser page) gets the usual layout.
#ifndef QUILLON_DATA_FROM_BIN
#define QUILLON_DATA_FROM_BIN "../share/quillon"
#endif

namespace {

constexpr char kSelfPath[] = "/proc/self/exe";
// From the program directory to the data directory, as the build configured
// the installation (../share/quillon by default).
constexpr char kDataFromProgram[] = QUILLON_DATA_FROM_BIN;

} // namespace

std::string programDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink(kSelfPath, path, sizeof path - 1);
    if (length <= 0) return ".";
    path[length] = '\0';
    std::string directory(path);
    const size_t slash = directory.rfind('/');
    if (slash == std::string::npos) return ".";
    return directory.substr(0, slash == 0 ? 1 : slash);
}

std::string installedDataDirectory()
{
    return programDirectory() + "/" + kDataFromProgram;
}
