// Snapshot files. The uncompressed stream is seven blocks back to back, every
// multi-byte value little-endian, written field by field by the state table
// (state.h; the fields of each record are listed in stateio.h):
//
//   1  processor record        36 bytes
//   2  cycle clock              8 bytes
//   3  memory from 0x0000    1024 bytes, 49152 with the CSL and Salora maps
//   4  video processor record 164 bytes
//   5  video RAM            16384 bytes
//   6  sound generator record 88 bytes
//   7  key matrix rows          8 bytes
//
// The video processor's five table fields are stored as references: a base
// value at offset 8 and base + table offset at each table field, so a reader
// takes each table's offset as the difference. The base written here is 0.
//
// Loading never trusts the file. The stream must end exactly after block 7
// with a good gzip trailer; the table then reads it into scratch copies and
// checks every value that the processor loop, the line renderers or the
// sound synthesis use to index memory or tables, or to count, against what
// the running machine can produce. Only a file that passes replaces the
// live state, all blocks at once. What files do not hold (the adapter, the
// deck, the printer port, the disk drive, the Salora's extra key rows)
// stays as it is in the running machine.
#include "snapshot/snapshot.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/machine.h"
#include "snapshot/state.h"
#include "video/vdp.h"

namespace {

constexpr const char* kSnapshotExtension = ".snp";
constexpr const char* kWriteMode = "w9";             // gzip, best compression
constexpr mode_t kNewFileMode = 0666;                // before the umask
constexpr size_t kLargestStreamBytes = kSnapshotCpuBytes + kSnapshotClockBytes + kSnapshotExtendedMemoryBytes +
                                       kSnapshotVdpBytes + kSnapshotVramBytes + kSnapshotPsgBytes +
                                       kSnapshotKeyRowBytes;

// The uncompressed stream of the largest model, written or read whole.
uint8_t streamBytes[kLargestStreamBytes];

// Reads exactly the stream of the running model and then expects the end of
// a sound gzip stream (trailer checked); anything short, longer or damaged
// fails.
bool readStream(gzFile in, size_t length)
{
    if (gzread(in, streamBytes, static_cast<unsigned>(length)) != static_cast<int>(length)) return false;
    uint8_t extra;
    if (gzread(in, &extra, 1) != 0) return false;
    int status = Z_OK;
    gzerror(in, &status);
    return status == Z_OK;
}

void reportWriteError() { std::fputs("!!! Error writing snapshot file\n", stderr); }
void reportReadError() { std::fputs("!!! Error reading snapshot file\n", stderr); }

// Compresses the stream into the open descriptor; false on any failure.
bool writeStream(int fd, size_t length)
{
    int gzFd = dup(fd);
    if (gzFd < 0) return false;
    gzFile out = gzdopen(gzFd, kWriteMode);
    if (out == nullptr) {
        close(gzFd);
        return false;
    }
    const bool written = gzwrite(out, streamBytes, static_cast<unsigned>(length)) == static_cast<int>(length);
    // Closing flushes the last compressed bytes and the trailer; its failure
    // (a full disk, say) is a failed save like any other.
    bool closed = gzclose(out) == Z_OK;
    return written && closed && fsync(fd) == 0;
}

}  // namespace

std::string snapshotFileName(const std::string& romPath)
{
    std::string name = romPath;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + kSnapshotExtension;
}

int snapshotSaveTo(const std::string& name)
{
    if (vdp.vram == nullptr || machineMemory.image == nullptr) {
        std::fputs("!!! Cannot create snapshot file\n", stderr);
        return 0;
    }
    // The stream is written beside the target under a unique name and moved
    // over it only when complete: a save that fails half-way (disk full,
    // write error) leaves the previous snapshot as it was.
    std::string temporary = name + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        std::fputs("!!! Cannot create snapshot file\n", stderr);
        return 0;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, kNewFileMode & ~mask);

    const size_t length = stateFileBytes();
    stateWriteFile(streamBytes);
    bool written = writeStream(fd, length);
    written = close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), name.c_str()) != 0) {
        unlink(temporary.c_str());
        reportWriteError();
        return 0;
    }
    std::printf("%c Snapshot successfully saved to %s\n", kStatusMark, name.c_str());
    std::fflush(stdout);
    return 1;
}

int snapshotLoadFrom(const std::string& name)
{
    gzFile in = gzopen(name.c_str(), "r");
    if (in == nullptr) {
        std::fputs("!!! Cannot open snapshot file\n", stderr);
        return 0;
    }
    const size_t length = stateFileBytes();
    bool complete = readStream(in, length);
    complete = gzclose(in) == Z_OK && complete;
    if (!complete || !stateReadFile(streamBytes)) {
        reportReadError();
        return 0;
    }
    std::printf("%c Snapshot successfully loaded from %s\n", kStatusMark, name.c_str());
    std::fflush(stdout);
    return 1;
}

void saveSnapshot() { snapshotSaveTo(snapshotFileName(settings.romPath)); }

void loadSnapshot() { snapshotLoadFrom(snapshotFileName(settings.romPath)); }
