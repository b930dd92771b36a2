// Helpers for the start-up tests: the status mark, the banner, and a
// scratch working directory with files of chosen sizes.
#pragma once

#include <string>
#include <vector>

constexpr char kMark = static_cast<char>(0xFE);   // status lines begin with this byte

// `text` with every "%c" replaced by the status mark.
std::string marked(const std::string& text);

// Splits the emulator's standard output into its four banner lines and the
// rest. Returns false when the output does not start with a well-formed
// banner; `why` then says what was wrong.
bool splitBanner(const std::string& out, std::string& rest, std::string& why);

// argv for the built emulator followed by `args`.
std::vector<std::string> quillonArgs(const std::vector<std::string>& args);

// `size` bytes whose values depend on the offset (never all the same), so a
// misplaced piece shows.
std::string patternBytes(size_t size, unsigned seed = 0);

// A fresh scratch directory, removed when the object goes.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Writes a file, creating its parent directories.
    void write(const std::string& name, const std::string& bytes) const;
};

// The counter BIOS assembled by the build (2 KiB at 0xF800).
std::string counterBios();
// The same program as a 16 KiB BIOS at 0xC000 (CSL and Salora models).
std::string counterBios16k();
