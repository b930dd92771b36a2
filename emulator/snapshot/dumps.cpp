// Memory dumps as raw files.
#include "snapshot/dumps.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "core/machine.h"
#include "video/vdp.h"

namespace {

constexpr size_t kConsoleRamBytes = 0x400;    // 0x0000-0x03FF
constexpr size_t kExtendedRamBytes = 0xC000;  // 0x0000-0xBFFF, CSL and Salora
constexpr size_t kVramBytes = 0x4000;

bool writeDump(const std::string& path, const uint8_t* bytes, size_t size)
{
    // Tested before the open, because "wb" would empty an earlier dump even with nothing to write.
    if (bytes == nullptr) {
        errno = EINVAL;
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // Kept because fclose can change errno, and the write failure came first.
    const int writeError = errno;
    // Runs even after a short write; buffered bytes may go out only here, so a full disk can first
    // show now.
    const bool closed = std::fclose(file) == 0;
    if (!written) errno = writeError;
    return written && closed;
}

} // namespace

bool dumpWriteRam(const std::string& path)
{
    const MachineModel model = machineModel();
    const bool extended = model == ModelCsl || model == ModelSalora;
    return writeDump(path, machineMemory.image, extended ? kExtendedRamBytes : kConsoleRamBytes);
}

bool dumpWriteVram(const std::string& path)
{
    // Null video memory fails inside writeDump with EINVAL; the size is 16384 bytes whatever the
    // model.
    return writeDump(path, vdp.vram, kVramBytes);
}

void dumpWriteBoth()
{
    dumpWriteRam(kRamDumpName);
    dumpWriteVram(kVramDumpName);
}
