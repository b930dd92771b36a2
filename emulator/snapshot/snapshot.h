// Snapshot files: the running machine frozen into one gzip stream next to
// the cartridge image ("roms/cart.snp" for "roms/cart.bin") and brought back
// later. The stream is seven blocks with no header: processor, cycle clock,
// low memory, video processor, video RAM, sound generator, key rows.
//
// Callers hold off the audio thread around both operations (the sound
// generator record is replaced or read): F7/F8 and the cassette deck pause
// the audio device first.
#pragma once

#include <cstdint>
#include <string>

// Block lengths of the uncompressed stream, in order (the state table,
// state.h, writes and reads them).
constexpr int kSnapshotCpuBytes = 36;
constexpr int kSnapshotClockBytes = 8;
constexpr int kSnapshotConsoleMemoryBytes = 1024;    // ModelCreatiVision
constexpr int kSnapshotExtendedMemoryBytes = 49152;  // ModelCsl and ModelSalora
constexpr int kSnapshotVdpBytes = 164;
constexpr int kSnapshotVramBytes = 16384;
constexpr int kSnapshotPsgBytes = 88;
constexpr int kSnapshotKeyRowBytes = 8;

// The cartridge path cut at its last '.' (anywhere in the path) plus ".snp".
std::string snapshotFileName(const std::string& romPath);

// Writes the machine state to `name`. The stream goes to a temporary file in
// the same directory that replaces `name` only once it is complete, so a
// failed save leaves an older snapshot intact. Returns non-zero on success.
int snapshotSaveTo(const std::string& name);

// Reads `name` into scratch copies, checks every value that the processor,
// the renderer or the sound synthesis uses to index memory or tables, and
// only then replaces the live state; a short, oversized, corrupt or
// inconsistent file changes nothing. Returns non-zero on success.
int snapshotLoadFrom(const std::string& name);

// F7 and F8: the snapshot of the current cartridge.
void saveSnapshot();
void loadSnapshot();
