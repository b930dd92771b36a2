/*
 * Gives the media tests guards for process-wide state and readers for stored numbers. Both guards
 * save the old setting in the constructor and put it back in the destructor, so they belong in a
 * scope and nested ones must end in reverse order. The readers build on one another, 64 bits from
 * 32 from 16, and throw std::out_of_range through at() when the string is too short.
 */
#include "media_support.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

#include "core/machine.h"
#include "process.h"

ScratchDirectory::ScratchDirectory(const std::string& stem)
{
    path_ = makeTempDir(stem);
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
    if (machineMemory.block == nullptr) memoryAllocate();
}

ScratchDirectory::~ScratchDirectory()
{
    // Leaves the directory before deleting it; the error_code overload keeps a failed removal from
    // throwing out of the destructor.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previousSoft_ = limit.rlim_cur;
    // Only the soft limit moves, so the destructor can raise it again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previousSoft_;
    setrlimit(RLIMIT_FSIZE, &limit);
}

uint16_t le16(const std::string& bytes, size_t offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(offset)) |
                                 static_cast<uint8_t>(bytes.at(offset + 1)) << 8);
}

uint32_t le32(const std::string& bytes, size_t offset)
{
    return le16(bytes, offset) | static_cast<uint32_t>(le16(bytes, offset + 2)) << 16;
}

uint64_t le64(const std::string& bytes, size_t offset)
{
    return le32(bytes, offset) | static_cast<uint64_t>(le32(bytes, offset + 4)) << 32;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

void touchFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) std::fclose(file);
}
