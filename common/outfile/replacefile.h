// Writing an output file so that a failure never destroys the file it was
// about to replace.
//
// The new content goes to a temporary file beside the target (in the same
// directory, so the final rename replaces the target in one step) and is
// renamed over it only when every byte was written and the file closed.
// After a failure, or when the user interrupts the program (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE: the program then exits with 128 + the signal
// number), the temporary file is removed and the target is as it was. A
// target that exists and is not a regular file (a device, a pipe) is
// written directly; a symbolic link is followed, and the file it names is
// replaced. A target the user may not write is refused, as opening
// it for writing would be.
#pragma once

#include <cstdio>
#include <string>

struct ReplacingFile {
    std::string name;        // the target
    std::string temporary;   // the file being written; empty when writing directly
    std::FILE* file = nullptr;
};

// Creates the temporary file and opens it for binary writing. False when it
// cannot be created (the target is a directory or may not be written, the
// directory may not be written); nothing is left behind then.
bool replacingOpen(ReplacingFile& out, const std::string& name);

// Closes the file and renames it over the target. False when a write, the
// close or the rename failed: the temporary file is removed and the target
// is unchanged.
bool replacingCommit(ReplacingFile& out);

// Closes and removes the temporary file; the target is unchanged.
void replacingDiscard(ReplacingFile& out);
