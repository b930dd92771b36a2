// Helpers shared by the media tests: a scratch directory that is also the
// working directory, a file-size limit that makes writes fail part-way, and
// little-endian field readers for parsing the files back.
#pragma once

#include <cstdint>
#include <string>

// Creates a fresh directory, makes it the working directory and allocates
// the machine memory when needed; restores the old directory on destruction.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& stem);
    ~ScratchDirectory();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// While alive, regular files written by this process cannot grow past
// `bytes`: the write that would cross the limit fails (disk-full stand-in).
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();

private:
    uint64_t previousSoft_;
};

uint16_t le16(const std::string& bytes, size_t offset);
uint32_t le32(const std::string& bytes, size_t offset);
uint64_t le64(const std::string& bytes, size_t offset);
bool fileExists(const std::string& path);
void touchFile(const std::string& path);
