// libFuzzer target for the snapshot loader. Each input becomes a snapshot
// file in one of two ways, chosen by its first byte:
//   even: the rest of the input is the file as it stands (gzip, or raw bytes
//         that the gzip reader passes through), exercising lengths and the
//         compressed stream;
//   odd:  the rest is a list of 3-byte patches (16-bit position, value) to
//         a valid uncompressed stream; positions run over the processor,
//         clock, video processor and sound generator records only, so the
//         fuzzer spends its time on the values the loader has to check.
// A file the loader accepts must leave a machine that can draw a whole
// frame and render 20 ms of sound without touching memory it does not own
// (AddressSanitizer watches); afterwards the valid state is loaded back.
// A file it refuses must leave every part of the machine state as it was:
// the loader checks a scratch copy before it replaces anything.
// The loader reports on stdout and stderr for every input: run with
// -close_fd_mask=3 (crash reports still appear).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/cpu6502.h"
#include "core/machine.h"
#include "fuzz_support.h"
#include "io/keymatrix.h"
#include "snapshot/snapshot.h"
#include "sound/psg.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {

constexpr int kFrameSamples = 882;
std::string inputPath;
std::string basePath;
std::vector<uint8_t> baseStream;  // a valid uncompressed console stream

// The live state after the base snapshot was loaded, for the refused inputs.
Cpu6502 savedCpu;
Vdp savedVdp;
Psg savedPsg;
std::vector<uint8_t> savedVram;
std::vector<uint8_t> savedImage;
uint8_t savedRows[8];

void remember()
{
    std::memcpy(&savedCpu, &cpu, sizeof cpu);
    std::memcpy(&savedVdp, &vdp, sizeof vdp);
    std::memcpy(&savedPsg, &psg, sizeof psg);
    savedVram.assign(vdp.vram, vdp.vram + kVramSize);
    savedImage.assign(machineMemory.image, machineMemory.image + kAddressSpaceSize);
    std::memcpy(savedRows, keyMatrix.rows, sizeof savedRows);
}

// The records inside a console stream: (offset, length).
constexpr size_t kRecords[][2] = {{0, 36 + 8}, {44 + 1024, 164}, {44 + 1024 + 164 + 16384, 88}};
constexpr size_t kRecordBytes = 36 + 8 + 164 + 88;

size_t recordOffset(size_t position)
{
    position %= kRecordBytes;
    for (const auto& record : kRecords) {
        if (position < record[1]) return record[0] + position;
        position -= record[1];
    }
    return 0;
}

void setUpMachine()
{
    memoryAllocate();
    vdp = Vdp{};
    vdpCreate(vdp, machineMemory.frameBuffer, kFrameWidth, kFrameHeight);
    vdp.drawPercent = kDefaultDrawPercent;
    vdp.spriteLimit = kDefaultSpriteLimit;
    vdp.linesPerFrame = kLinesPerFrame;
    vdpReset(vdp, machineMemory.frameBuffer, kFrameWidth, kFrameHeight);
    vdpInitPalette(vdp);
    cpu = Cpu6502{};
    cpu.cyclesPerLine = kCyclesPerLine;
    psgInit(kPsgClockHz, 44100);
    keyMatrixRelease();
    // Graphics 2 with sprites, so an accepted file is drawn with the most
    // table lookups.
    const uint8_t registers[8] = {0x02, 0xC2, 0x0E, 0xFF, 0x03, 0x76, 0x03, 0xF4};
    for (uint8_t n = 0; n < 8; ++n) {
        vdpWriteControl(vdp, registers[n]);
        vdpWriteControl(vdp, static_cast<uint8_t>(0x80 | n));
    }
    for (int i = 0; i < kVramSize; ++i) vdp.vram[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    inputPath = fuzzScratchPath("input.snp");
    basePath = fuzzScratchPath("base.snp");
    setUpMachine();
    if (!snapshotSaveTo(basePath)) std::abort();
    gzFile in = gzopen(basePath.c_str(), "r");
    baseStream.resize(70000);
    int length = gzread(in, baseStream.data(), static_cast<unsigned>(baseStream.size()));
    gzclose(in);
    if (length <= 0) std::abort();
    baseStream.resize(static_cast<size_t>(length));
    if (!snapshotLoadFrom(basePath)) std::abort();
    remember();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::vector<uint8_t> file;
    if (data[0] & 1) {
        file = baseStream;
        for (size_t i = 1; i + 3 <= size; i += 3)
            file[recordOffset(data[i] | data[i + 1] << 8)] = data[i + 2];
    } else {
        file.assign(data + 1, data + size);
    }
    fuzzWriteFile(inputPath, file);

    const uint64_t clockBefore = cycleClock.load();
    if (!snapshotLoadFrom(inputPath)) {
        // The records are compared byte for byte with copies taken by
        // memcpy, so padding compares equal too when nothing was written.
        FUZZ_CHECK(std::memcmp(&cpu, &savedCpu, sizeof cpu) == 0, "a refused snapshot changed the processor");
        FUZZ_CHECK(std::memcmp(&psg, &savedPsg, sizeof psg) == 0, "a refused snapshot changed the sound generator");
        FUZZ_CHECK(std::memcmp(&vdp, &savedVdp, sizeof vdp) == 0, "a refused snapshot changed the video processor");
        FUZZ_CHECK(std::memcmp(vdp.vram, savedVram.data(), savedVram.size()) == 0,
                   "a refused snapshot changed the video RAM");
        FUZZ_CHECK(std::memcmp(machineMemory.image, savedImage.data(), savedImage.size()) == 0,
                   "a refused snapshot changed the memory");
        FUZZ_CHECK(std::memcmp(keyMatrix.rows, savedRows, sizeof savedRows) == 0,
                   "a refused snapshot changed the key rows");
        FUZZ_CHECK(cycleClock.load() == clockBefore, "a refused snapshot changed the cycle clock");
    } else {
        for (int line = 0; line < kLinesPerFrame; ++line) vdpStepLine(vdp);
        static int16_t samples[kFrameSamples];
        psgRender(samples, kFrameSamples);
        if (!snapshotLoadFrom(basePath)) std::abort();
        remember();
    }
    return 0;
}
