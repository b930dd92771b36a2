/*
 * Puts a test's input files in a temporary directory, then runs a converter with that directory as
 * its working directory.
 */
#include "tool_support.h"

#include <filesystem>

ScratchDir::ScratchDir() : path(makeTempDir("quillon-tools")) {}

ScratchDir::~ScratchDir() {
    // The error_code overload reports failure without throwing; an exception leaving this
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return path + "/" + name; }

std::string ScratchDir::write(const std::string& name, const std::string& bytes) const {
    std::string full = file(name);
    writeFileBytes(full, bytes);
    return full;
}

ProcessResult runTool(const std::string& program, const std::vector<std::string>& args,
                      const ScratchDir& dir) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.workingDirectory = dir.path;
    return runProcess(argv, options);
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string bytesOf(const std::vector<int>& values) {
    std::string bytes;
    // Keeps the low 8 bits: 255 becomes byte 0xFF, and 0 is stored without ending the string.
    for (int v : values) bytes.push_back(char(v));
    return bytes;
}
