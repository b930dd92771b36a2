// Helpers shared by the converter tests: a scratch directory per test and a
// way to run one converter on files inside it.
#pragma once

#include <string>
#include <vector>

#include "process.h"

// A fresh directory, removed with everything in it when the object goes.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Absolute path of a file inside the directory.
    std::string file(const std::string& name) const;
    // Writes bytes to a file inside the directory and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
};

// Runs program with the given arguments, in dir.
ProcessResult runTool(const std::string& program, const std::vector<std::string>& args,
                      const ScratchDir& dir);

bool fileExists(const std::string& path);
std::string bytesOf(const std::vector<int>& values);
