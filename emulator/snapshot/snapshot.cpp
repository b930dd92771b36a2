// Snapshot files. The uncompressed stream is seven blocks back to back, every
// multi-byte value little-endian, written field by field:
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
// Loading never trusts the file. Every block is read into a scratch copy,
// the stream must end exactly after block 7 with a good gzip trailer, and
// every value that the processor loop, the line renderers or the sound
// synthesis use to index memory or tables, or to count, is checked against
// what the running machine can produce. Only a file that passes replaces the
// live state, all blocks at once.
#include "snapshot/snapshot.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/cpu6502.h"
#include "core/machine.h"
#include "io/keymatrix.h"
#include "sound/psg.h"
#include "video/vdp.h"

namespace {

constexpr const char* kSnapshotExtension = ".snp";
constexpr const char* kWriteMode = "w9";             // gzip, best compression
constexpr uint32_t kVramReferenceBase = 0;           // base of the table references
constexpr mode_t kNewFileMode = 0666;                // before the umask

// --- Values the checks accept ------------------------------------------------
constexpr int32_t kMinCyclesLeft = -kCyclesPerLine;  // an overrun never costs a line
constexpr uint32_t kVdpMaxAddress = kVramAddressMask;
constexpr uint16_t kPsgMaxPeriod = 0x3FF;            // 10-bit tone periods
constexpr double kPsgMaxCounter = kPsgMaxPeriod + 1; // counters stay below a period
constexpr uint8_t kPsgMaxNoiseWidth = 16;            // bits of the shift register
constexpr uint8_t kPsgMaxAttenuation = 15;
constexpr uint8_t kPsgVolumeLatch = 0x10;
constexpr uint8_t kPsgNoiseControlMask = 0x07;
constexpr int32_t kSampleRateHigh = 44100;           // the two device rates
constexpr int32_t kSampleRateLow = 22050;
constexpr double kPsgTickDivider = 16.0;             // counters run at clock / 16
constexpr double kTicksTolerance = 1e-9;             // relative

// --- Little-endian fields -------------------------------------------------------
void put8(uint8_t* b, int at, uint8_t v) { b[at] = v; }
void put16(uint8_t* b, int at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* b, int at, uint64_t v)
{
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void putDouble(uint8_t* b, int at, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put64(b, at, bits);
}

uint8_t get8(const uint8_t* b, int at) { return b[at]; }
uint16_t get16(const uint8_t* b, int at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t get32(const uint8_t* b, int at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}
uint64_t get64(const uint8_t* b, int at)
{
    return get32(b, at) | static_cast<uint64_t>(get32(b, at + 4)) << 32;
}
double getDouble(const uint8_t* b, int at)
{
    uint64_t bits = get64(b, at);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

int memoryBlockBytes()
{
    return machineModel() == ModelCreatiVision ? kSnapshotConsoleMemoryBytes
                                               : kSnapshotExtendedMemoryBytes;
}

// --- Block 1: processor -----------------------------------------------------------
void encodeCpu(const Cpu6502& c, uint8_t* b)
{
    std::memset(b, 0, kSnapshotCpuBytes);
    put8(b, 0, c.a);
    put8(b, 1, c.p);
    put8(b, 2, c.x);
    put8(b, 3, c.y);
    put8(b, 4, c.s);
    put16(b, 6, c.pc);
    put32(b, 8, static_cast<uint32_t>(c.cyclesPerLine));
    put32(b, 12, static_cast<uint32_t>(c.cyclesLeft));
    put8(b, 16, c.reserved8a);
    put8(b, 17, c.reserved8b);
    put32(b, 20, c.reserved32a);
    put8(b, 24, c.reservedFlagA);
    put8(b, 25, c.reservedFlagB);
    put16(b, 26, c.trapAddress);
    put8(b, 28, c.traceOn);
    put32(b, 32, c.reserved32b);
}

void decodeCpu(const uint8_t* b, Cpu6502& c)
{
    c.a = get8(b, 0);
    c.p = get8(b, 1);
    c.x = get8(b, 2);
    c.y = get8(b, 3);
    c.s = get8(b, 4);
    c.pc = get16(b, 6);
    c.cyclesPerLine = static_cast<int32_t>(get32(b, 8));
    c.cyclesLeft = static_cast<int32_t>(get32(b, 12));
    c.reserved8a = get8(b, 16);
    c.reserved8b = get8(b, 17);
    c.reserved32a = get32(b, 20);
    c.reservedFlagA = get8(b, 24);
    c.reservedFlagB = get8(b, 25);
    c.trapAddress = get16(b, 26);
    c.traceOn = get8(b, 28);
    c.reserved32b = get32(b, 32);
}

// The run loop adds cyclesPerLine at every scanline end and runs while
// cyclesLeft is above zero: anything but the machine's budget would stretch
// or stall every scanline.
bool cpuValid(const Cpu6502& c)
{
    return c.cyclesPerLine == kCyclesPerLine && c.cyclesLeft >= kMinCyclesLeft &&
           c.cyclesLeft <= kCyclesPerLine;
}

// --- Block 4: video processor -------------------------------------------------------
void encodeVdp(const Vdp& v, uint8_t* b)
{
    std::memset(b, 0, kSnapshotVdpBytes);
    const uint32_t base = kVramReferenceBase;
    put8(b, 0, v.drawPercent);
    put8(b, 1, v.spriteLimit);
    put32(b, 4, static_cast<uint32_t>(v.linesPerFrame));
    put32(b, 8, base);
    std::memcpy(b + 12, v.registers, 16);
    put8(b, 28, v.status);
    put8(b, 29, v.controlLatchEmpty);
    put8(b, 30, v.writeMode);
    put8(b, 31, v.screenMode);
    put32(b, 32, static_cast<uint32_t>(v.line));
    put8(b, 36, v.controlFirstByte);
    put8(b, 37, v.dataLatch);
    put16(b, 38, static_cast<uint16_t>(v.address));
    put32(b, 40, base + v.nameTable);
    put32(b, 44, base + v.patternTable);
    put32(b, 48, base + v.spriteAttributeTable);
    put32(b, 52, base + v.spritePatternTable);
    put32(b, 56, base + v.colourTable);
    put32(b, 60, v.nameMask);
    put32(b, 64, v.colourMask);
    put32(b, 68, v.patternMask);
    put32(b, 72, v.spriteAttributeMask);
    put32(b, 76, 0);  // frame buffer reference: the loader keeps its own
    for (int i = 0; i < 16; ++i) put32(b, 80 + 4 * i, v.palette[i]);
    put32(b, 144, v.foreground);
    put32(b, 148, v.backdrop);
    put8(b, 152, v.drawAccumulator);
    put8(b, 153, 0);  // ownsFrameBuffer: the loader keeps its own
    put32(b, 156, static_cast<uint32_t>(v.frameWidth));
    put32(b, 160, static_cast<uint32_t>(v.frameHeight));
}

// Fills the stored fields of `v`; vram, frameBuffer and ownsFrameBuffer are
// left as they are (the running machine's own).
void decodeVdp(const uint8_t* b, Vdp& v)
{
    const uint32_t base = get32(b, 8);
    v.drawPercent = get8(b, 0);
    v.spriteLimit = get8(b, 1);
    v.linesPerFrame = static_cast<int32_t>(get32(b, 4));
    std::memcpy(v.registers, b + 12, 16);
    v.status = get8(b, 28);
    v.controlLatchEmpty = get8(b, 29);
    v.writeMode = get8(b, 30);
    v.screenMode = get8(b, 31);
    v.line = static_cast<int32_t>(get32(b, 32));
    v.controlFirstByte = get8(b, 36);
    v.dataLatch = get8(b, 37);
    v.address = static_cast<int16_t>(get16(b, 38));
    v.nameTable = get32(b, 40) - base;
    v.patternTable = get32(b, 44) - base;
    v.spriteAttributeTable = get32(b, 48) - base;
    v.spritePatternTable = get32(b, 52) - base;
    v.colourTable = get32(b, 56) - base;
    v.nameMask = get32(b, 60);
    v.colourMask = get32(b, 64);
    v.patternMask = get32(b, 68);
    v.spriteAttributeMask = get32(b, 72);
    for (int i = 0; i < 16; ++i) v.palette[i] = get32(b, 80 + 4 * i);
    v.foreground = get32(b, 144);
    v.backdrop = get32(b, 148);
    v.drawAccumulator = get8(b, 152);
    v.frameWidth = static_cast<int32_t>(get32(b, 156));
    v.frameHeight = static_cast<int32_t>(get32(b, 160));
}

// The table offsets and masks the registers give in the record's screen
// mode. The chip computes them only when a register is written, so in any
// state it can reach they equal this; a file whose values differ was not
// written by a running machine, and its offsets could send the renderers
// past the end of video RAM.
bool vdpTablesMatchRegisters(const Vdp& v)
{
    Vdp derived = v;
    vdpUpdateTables(derived);
    return v.nameTable == derived.nameTable && v.colourTable == derived.colourTable &&
           v.patternTable == derived.patternTable &&
           v.spriteAttributeTable == derived.spriteAttributeTable &&
           v.spritePatternTable == derived.spritePatternTable && v.nameMask == derived.nameMask &&
           v.colourMask == derived.colourMask && v.patternMask == derived.patternMask &&
           v.spriteAttributeMask == derived.spriteAttributeMask;
}

// `live` is the running record: the frame geometry must be the one of the
// frame buffer the renderers will keep writing.
bool vdpValid(const Vdp& v, const Vdp& live)
{
    if (v.screenMode >= kScreenModeCount) return false;
    if (v.drawPercent != kDefaultDrawPercent || v.spriteLimit != kDefaultSpriteLimit) return false;
    if (v.linesPerFrame != kLinesPerFrame || v.line < 0 || v.line >= v.linesPerFrame) return false;
    if (v.address < 0 || static_cast<uint32_t>(v.address) > kVdpMaxAddress) return false;
    if (v.frameWidth != live.frameWidth || v.frameHeight != live.frameHeight) return false;
    return vdpTablesMatchRegisters(v);
}

// --- Block 6: sound generator ---------------------------------------------------
void encodePsg(const Psg& p, uint8_t* b)
{
    std::memset(b, 0, kSnapshotPsgBytes);
    put32(b, 0, static_cast<uint32_t>(p.clock));
    put16(b, 4, p.noiseTaps);
    put8(b, 6, p.noiseWidth);
    put8(b, 7, p.latchedChannel);
    put8(b, 8, p.latchedIsVolume);
    for (int i = 0; i < kPsgChannels; ++i) put8(b, 9 + i, p.attenuation[i]);
    for (int i = 0; i < kPsgToneChannels; ++i) put16(b, 14 + 2 * i, p.tonePeriod[i]);
    put8(b, 20, p.noiseControl);
    for (int i = 0; i < kPsgToneChannels; ++i) putDouble(b, 24 + 8 * i, p.toneCounter[i]);
    for (int i = 0; i < kPsgToneChannels; ++i) put8(b, 48 + i, p.toneOutput[i]);
    putDouble(b, 56, p.noiseCounter);
    putDouble(b, 64, p.ticksPerSample);
    put8(b, 72, p.noiseToggle);
    put16(b, 74, p.lfsr);
    put8(b, 76, p.noiseOutput);
    put32(b, 80, static_cast<uint32_t>(p.sampleRate));
}

void decodePsg(const uint8_t* b, Psg& p)
{
    p.clock = static_cast<int32_t>(get32(b, 0));
    p.noiseTaps = get16(b, 4);
    p.noiseWidth = get8(b, 6);
    p.latchedChannel = get8(b, 7);
    p.latchedIsVolume = get8(b, 8);
    for (int i = 0; i < kPsgChannels; ++i) p.attenuation[i] = get8(b, 9 + i);
    for (int i = 0; i < kPsgToneChannels; ++i) p.tonePeriod[i] = get16(b, 14 + 2 * i);
    p.noiseControl = get8(b, 20);
    for (int i = 0; i < kPsgToneChannels; ++i) p.toneCounter[i] = getDouble(b, 24 + 8 * i);
    for (int i = 0; i < kPsgToneChannels; ++i) p.toneOutput[i] = get8(b, 48 + i);
    p.noiseCounter = getDouble(b, 56);
    p.ticksPerSample = getDouble(b, 64);
    p.noiseToggle = get8(b, 72);
    p.lfsr = get16(b, 74);
    p.noiseOutput = get8(b, 76);
    p.sampleRate = static_cast<int32_t>(get32(b, 80));
}

bool isBit(uint8_t v) { return v <= 1; }

// A down-counter of the synthesis: it is refilled by at most one period
// whenever it drops below zero, so it always lies in [0, 1024). A huge or
// negative value would make the refill loop spin for ever.
bool counterValid(double c) { return c >= 0.0 && c < kPsgMaxCounter; }

bool psgValid(const Psg& p)
{
    if (p.clock != kPsgClockHz) return false;
    if (p.sampleRate != kSampleRateHigh && p.sampleRate != kSampleRateLow) return false;
    const double ticks = p.clock / (p.sampleRate * kPsgTickDivider);
    if (!(std::fabs(p.ticksPerSample - ticks) <= ticks * kTicksTolerance)) return false;
    if (p.noiseWidth < 1 || p.noiseWidth > kPsgMaxNoiseWidth) return false;
    if (p.latchedChannel >= kPsgChannels) return false;
    if (p.latchedIsVolume != 0 && p.latchedIsVolume != kPsgVolumeLatch) return false;
    for (uint8_t a : p.attenuation)
        if (a > kPsgMaxAttenuation) return false;
    for (uint16_t period : p.tonePeriod)
        if (period > kPsgMaxPeriod) return false;
    if (p.noiseControl > kPsgNoiseControlMask) return false;
    for (int i = 0; i < kPsgToneChannels; ++i)
        if (!counterValid(p.toneCounter[i]) || !isBit(p.toneOutput[i])) return false;
    return counterValid(p.noiseCounter) && isBit(p.noiseToggle) && isBit(p.noiseOutput);
}

// --- The whole stream ------------------------------------------------------------
// Scratch copy of everything a snapshot carries.
struct SnapshotImage {
    uint8_t cpu[kSnapshotCpuBytes];
    uint8_t clock[kSnapshotClockBytes];
    uint8_t memory[kSnapshotExtendedMemoryBytes];
    uint8_t vdp[kSnapshotVdpBytes];
    uint8_t vram[kSnapshotVramBytes];
    uint8_t psg[kSnapshotPsgBytes];
    uint8_t keyRows[kSnapshotKeyRowBytes];
};

struct Block {
    uint8_t* bytes;
    int length;
};

// The seven blocks of `image` in stream order, block 3 sized for the model.
void listBlocks(SnapshotImage& image, Block (&blocks)[7])
{
    blocks[0] = {image.cpu, kSnapshotCpuBytes};
    blocks[1] = {image.clock, kSnapshotClockBytes};
    blocks[2] = {image.memory, memoryBlockBytes()};
    blocks[3] = {image.vdp, kSnapshotVdpBytes};
    blocks[4] = {image.vram, kSnapshotVramBytes};
    blocks[5] = {image.psg, kSnapshotPsgBytes};
    blocks[6] = {image.keyRows, kSnapshotKeyRowBytes};
}

void captureLiveState(SnapshotImage& image)
{
    encodeCpu(cpu, image.cpu);
    put64(image.clock, 0, cycleClock.load());
    std::memcpy(image.memory, machineMemory.image, memoryBlockBytes());
    encodeVdp(vdp, image.vdp);
    std::memcpy(image.vram, vdp.vram, kSnapshotVramBytes);
    encodePsg(psg, image.psg);
    std::memcpy(image.keyRows, keyMatrix.rows, kSnapshotKeyRowBytes);
}

// Reads exactly the seven blocks and then expects the end of a sound gzip
// stream (trailer checked); anything short, longer or damaged fails.
bool readStream(gzFile in, SnapshotImage& image)
{
    Block blocks[7];
    listBlocks(image, blocks);
    for (const Block& block : blocks)
        if (gzread(in, block.bytes, static_cast<unsigned>(block.length)) != block.length) return false;
    uint8_t extra;
    if (gzread(in, &extra, 1) != 0) return false;
    int status = Z_OK;
    gzerror(in, &status);
    return status == Z_OK;
}

void reportWriteError() { std::fputs("!!! Error writing snapshot file\n", stderr); }
void reportReadError() { std::fputs("!!! Error reading snapshot file\n", stderr); }

// Compresses the blocks into the open descriptor; false on any failure.
bool writeStream(int fd, SnapshotImage& image)
{
    int gzFd = dup(fd);
    if (gzFd < 0) return false;
    gzFile out = gzdopen(gzFd, kWriteMode);
    if (out == nullptr) {
        close(gzFd);
        return false;
    }
    Block blocks[7];
    listBlocks(image, blocks);
    bool written = true;
    for (const Block& block : blocks) {
        if (gzwrite(out, block.bytes, static_cast<unsigned>(block.length)) != block.length) {
            written = false;
            break;
        }
    }
    // Closing flushes the last compressed bytes and the trailer; its failure
    // (a full disk, say) is a failed save like any other.
    bool closed = gzclose(out) == Z_OK;
    return written && closed && fsync(fd) == 0;
}

}  // namespace

void snapshotEncodeCpu(const Cpu6502& c, uint8_t* bytes) { encodeCpu(c, bytes); }
void snapshotDecodeCpu(const uint8_t* bytes, Cpu6502& c) { decodeCpu(bytes, c); }
void snapshotEncodeVdp(const Vdp& v, uint8_t* bytes) { encodeVdp(v, bytes); }
void snapshotDecodeVdp(const uint8_t* bytes, Vdp& v) { decodeVdp(bytes, v); }
void snapshotEncodePsg(const Psg& p, uint8_t* bytes) { encodePsg(p, bytes); }
void snapshotDecodePsg(const uint8_t* bytes, Psg& p) { decodePsg(bytes, p); }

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

    static SnapshotImage image;
    captureLiveState(image);
    bool written = writeStream(fd, image);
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
    static SnapshotImage image;
    bool complete = readStream(in, image);
    complete = gzclose(in) == Z_OK && complete;

    Cpu6502 newCpu = cpu;
    Vdp newVdp = vdp;
    Psg newPsg = psg;
    if (complete) {
        decodeCpu(image.cpu, newCpu);
        decodeVdp(image.vdp, newVdp);
        decodePsg(image.psg, newPsg);
    }
    if (!complete || vdp.vram == nullptr || machineMemory.image == nullptr || !cpuValid(newCpu) ||
        !vdpValid(newVdp, vdp) || !psgValid(newPsg)) {
        reportReadError();
        return 0;
    }

    // Everything checked: replace the live state in one go.
    cpu = newCpu;
    cycleClock.store(get64(image.clock, 0));
    std::memcpy(machineMemory.image, image.memory, memoryBlockBytes());
    vdp = newVdp;
    std::memcpy(vdp.vram, image.vram, kSnapshotVramBytes);
    psg = newPsg;
    psgProgrammed = newPsg;
    std::memcpy(keyMatrix.rows, image.keyRows, kSnapshotKeyRowBytes);
    std::printf("%c Snapshot successfully loaded from %s\n", kStatusMark, name.c_str());
    std::fflush(stdout);
    return 1;
}

void saveSnapshot() { snapshotSaveTo(snapshotFileName(settings.romPath)); }

void loadSnapshot() { snapshotLoadFrom(snapshotFileName(settings.romPath)); }
