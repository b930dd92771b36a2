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
// The loader reports on stdout and stderr for every input: run with
// -close_fd_mask=3 (crash reports still appear).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <zlib.h>

#include "core/cpu6502.h"
#include "core/machine.h"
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
    char dir[] = "/tmp/quillon-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    inputPath = std::string(dir) + "/input.snp";
    basePath = std::string(dir) + "/base.snp";
    setUpMachine();
    if (!snapshotSaveTo(basePath)) std::abort();
    gzFile in = gzopen(basePath.c_str(), "r");
    baseStream.resize(70000);
    int length = gzread(in, baseStream.data(), static_cast<unsigned>(baseStream.size()));
    gzclose(in);
    if (length <= 0) std::abort();
    baseStream.resize(static_cast<size_t>(length));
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
    FILE* out = std::fopen(inputPath.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    if (snapshotLoadFrom(inputPath)) {
        for (int line = 0; line < kLinesPerFrame; ++line) vdpStepLine(vdp);
        static int16_t samples[kFrameSamples];
        psgRender(samples, kFrameSamples);
        if (!snapshotLoadFrom(basePath)) std::abort();
    }
    return 0;
}
