// Writes the seed inputs of every fuzz target into <dir>/<target>/, from
// our own programs and files only: the free BIOS and demo cartridge, the
// seed program (fuzz/asm/seed.s), images made by linetape and tokentape,
// recordings made by tapesound, and a snapshot and a save state saved by
// the emulator's own code. The committed corpus in
// fuzz/corpus/ is this program's output:
//   fuzz_make_seeds fuzz/corpus
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cassette/cassette.h"
#include "core/cpu6502.h"
#include "core/machine.h"
#include "fuzz_support.h"
#include "io/keymatrix.h"
#include "snapshot/snapshot.h"
#include "snapshot/state.h"
#include "sound/psg.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {

std::string outDir;

std::vector<uint8_t> readOrDie(const std::string& path)
{
    std::vector<uint8_t> bytes = fuzzReadFile(path);
    if (bytes.empty()) fuzzFail("cannot read %s", path.c_str());
    return bytes;
}

void seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string dir = outDir + "/" + target;
    mkdir(dir.c_str(), 0777);
    fuzzWriteFile(dir + "/" + name, bytes);
}

std::vector<uint8_t> join(std::vector<uint8_t> head, const std::vector<uint8_t>& tail, size_t limit = SIZE_MAX)
{
    head.insert(head.end(), tail.begin(), tail.begin() + static_cast<long>(std::min(limit, tail.size())));
    return head;
}

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + std::char_traits<char>::length(s)); }

// Runs one of our converters on a text and returns the image it wrote.
std::vector<uint8_t> convert(const char* tool, const std::vector<uint8_t>& input)
{
    const std::string in = fuzzScratchPath("input.txt");
    const std::string out = fuzzScratchPath("output.cas");
    fuzzWriteFile(in, input);
    const std::string command = std::string(tool) + " " + in + " " + out + " > /dev/null";
    if (std::system(command.c_str()) != 0) fuzzFail("%s failed", command.c_str());
    return readOrDie(out);
}

const char kBasicText[] = "10 PRINT \"HELLO\"\n   20 GOTO 10\r\n\n30 REM  TWO  BLANKS  \n";
const char kMsBasic[] = "10 FOR I = 1 TO 9\n20 PRINT \"HI\";I\n30 NEXT I\r\n40 REM A  B\nPRINT ATN(1)\n";

void romSeeds()
{
    const std::vector<uint8_t> bios = readOrDie(BIOS_IMAGE);
    const std::vector<uint8_t> cart = readOrDie(DEMO_CARTRIDGE);
    // byte 0: model and loader, byte 1: size entry (see fuzz_rom.cpp).
    seed("rom", "console-bios", join({0x04, 0}, bios));
    seed("rom", "csl-bios-vpoke", join({0x15, 1}, bios, 256));
    seed("rom", "salora-bios", join({0x06, 1}, bios, 512));
    seed("rom", "console-bios-short", join({0x04, 8}, bios, 64));
    const uint8_t layouts[] = {2, 3, 4, 5, 6, 1, 7};   // 4, 6, 8, 10, 12, 16, 18 KiB
    for (uint8_t entry : layouts)
        seed("rom", "cart-layout-" + std::to_string(entry), join({0x00, entry}, cart, 1024));
    seed("rom", "cart-odd-size", join({0x00, 13}, cart, 512));
    seed("rom", "cart-linear-5000", join({0x08, 18}, cart, 1024));
    seed("rom", "cart-linear-too-large", join({0x08, 15}, cart, 256));
    // The same loads again from memory (bit 5), as the libretro core loads.
    seed("rom", "memory-console-bios", join({0x24, 0}, bios));
    seed("rom", "memory-salora-bios", join({0x26, 1}, bios, 512));
    seed("rom", "memory-cart-layout-3", join({0x20, 3}, cart, 1024));
    seed("rom", "memory-cart-odd-size", join({0x20, 13}, cart, 512));
}

void snapshotSeeds()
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
    const std::vector<uint8_t> program = readOrDie(SEED_PROGRAM);
    const uint8_t registers[8] = {0x02, 0xE2, 0x0E, 0xFF, 0x03, 0x76, 0x03, 0xF4};
    for (uint8_t n = 0; n < 8; ++n) {
        vdpWriteControl(vdp, registers[n]);
        vdpWriteControl(vdp, static_cast<uint8_t>(0x80 | n));
    }
    for (int i = 0; i < kVramSize; ++i) vdp.vram[i] = program[static_cast<size_t>(i) % program.size()];
    const std::string file = fuzzScratchPath("seed.snp");
    if (!snapshotSaveTo(file)) fuzzFail("cannot save a snapshot");
    // Even first byte: the file as it stands; odd: patches to a valid stream.
    seed("snapshot", "console-gzip", join({0x00}, readOrDie(file)));
    seed("snapshot", "patch-registers", {0x01, 0x00, 0x00, 0x42, 0x06, 0x00, 0x10, 0x3B, 0x00, 0x03});
    seed("snapshot", "patch-psg", {0x01, 0x00, 0x01, 0x07, 0x40, 0x01, 0x00, 0x10, 0x01, 0x08});

    // Save states: even first byte, the buffer as it stands; odd, patches
    // to a valid one.
    std::vector<uint8_t> state(stateSaveSize());
    if (!stateSave(state.data(), state.size())) fuzzFail("cannot save a state");
    seed("state", "console", join({0x00}, state));
    seed("state", "patch-header", {0x01, 0x06, 0x00, 0x02, 0x04, 0x00, 0x02});
    seed("state", "patch-records", {0x01, 0x30, 0x00, 0x7F, 0x40, 0x00, 0x05, 0x80, 0x01, 0x50});
}

void deckSeeds()
{
    const std::vector<uint8_t> lines = convert(LINETAPE_BIN, text(kBasicText));
    const std::vector<uint8_t> block = convert(TOKENTAPE_BIN, text(kMsBasic));
    std::vector<uint8_t> packets(lines.begin() + kLineLeaderBytes, lines.end());
    // Play-only: byte 0 bit 7, byte 1 the sampling step.
    seed("deck", "play-console", join({0x80, 7}, packets, 96));
    seed("deck", "play-csl", join({0x81, 20}, packets, 64));
    seed("deck", "play-console-fast", join({0x84, 3}, lines, kLineLeaderBytes + 48));
    // Operations: byte 1 counts them; the image follows.
    seed("deck", "salora-blocks", join({0x02, 6, 0x04, 0x05, 0x00, 0x06, 0x07, 0x04}, block));
    seed("deck", "salora-pointer", join({0x02, 3, 0x05, 0x60, 0x04}, block));
    seed("deck", "console-play-record", join({0x00, 9, 0x40, 0x03, 0xB1, 0x03, 0x5A, 0x01, 0x00, 0x07, 0x00}, packets, 256));
    seed("deck", "csl-record-play", join({0x01, 6, 0x03, 0x0F, 0x12, 0x00, 0x07, 0x80}, packets, 64));
}

void netSeeds()
{
    // Packets as the fuzz target's frames expect them: clock 1000 + 39751 f.
    auto packets = [](std::vector<uint8_t> presses, std::vector<uint8_t> releases, bool inSync) {
        std::vector<uint8_t> out;
        for (size_t f = 0; f < presses.size(); ++f) {
            const uint64_t clock = 1000 + 39751 * f + (inSync ? 0 : 1);
            out.push_back(presses[f]);
            out.push_back(releases[f]);
            for (int b = 0; b < 8; ++b) out.push_back(static_cast<uint8_t>(clock >> (8 * b)));
        }
        return out;
    };
    const std::vector<uint8_t> keys = packets({0x01, 0x00, 0x04, 0x40, 0x80, 0x06}, {0x00, 0x01, 0x04, 0x00, 0x80, 0x20}, true);
    // Byte 0: bit 0 handshake first, bit 1 local player 1, bit 2 whole transfer.
    std::vector<uint8_t> tables;
    const uint32_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    const uint32_t masks[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x77FF,
                                0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    for (uint32_t v : mapped)
        for (int b = 0; b < 4; ++b) tables.push_back(static_cast<uint8_t>(v >> (8 * b)));
    for (uint32_t v : masks)
        for (int b = 0; b < 4; ++b) tables.push_back(static_cast<uint8_t>(v >> (8 * b)));
    seed("net", "client-handshake-keys", join(join({0x05}, tables), keys));
    seed("net", "client-short-transfer", join({0x01}, tables));
    seed("net", "exchange-player2", join({0x00}, keys));
    seed("net", "exchange-player1", join({0x02}, keys));
    seed("net", "exchange-out-of-sync", join({0x00}, packets({0x08, 0x10}, {0x00, 0x08}, false)));
}

void machineSeeds()
{
    const std::vector<uint8_t> program = readOrDie(SEED_PROGRAM);
    // Byte 0: model and frames; byte 1: command count; 4-byte commands.
    seed("machine", "console-2-frames", join({0x04, 0}, program));
    seed("machine", "csl", join({0x01, 0}, program));
    seed("machine", "salora", join({0x02, 0}, program));
    seed("machine", "console-text-mode-writes",
         join({0x0C, 3, 0x00, 0x01, 0x00, 0xD0, 0x01, 0x00, 0x08, 0x55, 0x06, 0x00, 0x00, 0x1F}, program));
    seed("machine", "console-fast-tape", join({0x10, 1, 0x02, 0x01, 0x10, 0x04}, program));
}

// tapesound's WAV of an image.
std::vector<uint8_t> render(const std::vector<uint8_t>& image)
{
    const std::string in = fuzzScratchPath("render.cas");
    const std::string out = fuzzScratchPath("render.wav");
    fuzzWriteFile(in, image);
    const std::string command = std::string(TAPESOUND_BIN) + " " + in + " " + out + " > /dev/null";
    if (std::system(command.c_str()) != 0) fuzzFail("%s failed", command.c_str());
    return readOrDie(out);
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> chunk(const char* tag, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> c(tag, tag + 4);
    c.resize(8);
    put32(c, 4, static_cast<uint32_t>(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() % 2) c.push_back(0);
    return c;
}

std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> file = text("RIFF....WAVE");
    for (const std::vector<uint8_t>& c : chunks) file.insert(file.end(), c.begin(), c.end());
    put32(file, 4, static_cast<uint32_t>(file.size() - 8));
    return file;
}

// The layouts and encodings soundtape reads, made from tapesound's 16-bit
// mono recording of a few bytes.
void soundtapeSeeds()
{
    constexpr size_t kHeader = 44;
    constexpr size_t kDropoutBytes = 64;   // 32 samples
    const std::vector<uint8_t> wav = render({0xFF, 0x00, 0xA5, 0x5A});
    seed("soundtape", "tapesound", wav);
    const std::vector<uint8_t> fmt(wav.begin() + 20, wav.begin() + 36);
    const std::vector<uint8_t> data(wav.begin() + kHeader, wav.end());
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        samples.push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8));

    // Stereo 32-bit float, WAVE_FORMAT_EXTENSIBLE, the signal on the right.
    std::vector<uint8_t> extensible = {0xFE, 0xFF, 2, 0, 0x22, 0x56, 0, 0, 0x10, 0xB1, 0x02, 0, 8, 0, 32, 0,
                                       22, 0, 32, 0, 3, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0x10, 0,
                                       0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::vector<uint8_t> floats;
    for (int16_t s : samples) {
        const float channels[2] = {0.0f, static_cast<float>(s) / 32768.0f};
        for (float f : channels) {
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            for (int b = 0; b < 4; ++b) floats.push_back(static_cast<uint8_t>(bits >> (8 * b)));
        }
    }
    seed("soundtape", "stereo-float-extensible", riff({chunk("fmt ", extensible), chunk("data", floats)}));

    // 8-bit unsigned, with an odd unknown chunk first and the format last.
    std::vector<uint8_t> bytes8;
    for (int16_t s : samples) bytes8.push_back(static_cast<uint8_t>((s >> 8) + 128));
    std::vector<uint8_t> fmt8 = fmt;
    fmt8[8] = 0x22; fmt8[9] = 0x56; fmt8[10] = 0; fmt8[11] = 0;   // bytes per second
    fmt8[12] = 1;                                                 // bytes per frame
    fmt8[14] = 8;                                                 // bits per sample
    seed("soundtape", "unsigned-8-bit-reordered", riff({chunk("LIST", text("odd")), chunk("data", bytes8), chunk("fmt ", fmt8)}));

    // A stream without a size, and a recording cut short.
    std::vector<uint8_t> streamed = wav;
    put32(streamed, 40, 0xFFFFFFFF);
    seed("soundtape", "streamed", streamed);
    seed("soundtape", "cut", std::vector<uint8_t>(wav.begin(), wav.begin() + static_cast<long>(wav.size() / 2)));

    // Two takes of the tape in one input, each beginning with "RIFF": the
    // first with a dropout in the middle of its samples, the second clean.
    std::vector<uint8_t> dropout = wav;
    const size_t middle = kHeader + (wav.size() - kHeader) / 4 * 2;
    std::fill(dropout.begin() + static_cast<long>(middle), dropout.begin() + static_cast<long>(middle + kDropoutBytes), 0);
    seed("soundtape", "two-takes", join(dropout, wav));

    // A compressed encoding: refused.
    std::vector<uint8_t> adpcm = fmt;
    adpcm[0] = 0x02;
    seed("soundtape", "adpcm", riff({chunk("fmt ", adpcm), chunk("data", std::vector<uint8_t>(64, 0x11))}));
}

void toolSeeds()
{
    seed("linetape", "program", text(kBasicText));
    seed("linetape", "line-64", text("10 PRINT \"0123456789012345678901234567890123456789012345678\"\n"));
    seed("linetape", "line-65", text("10 PRINT \"01234567890123456789012345678901234567890123456789\"\n"));
    seed("linetape", "lone-cr", text("10 PRINT 1\r20 PRINT 2\n\t30 END\n"));
    seed("tokentape", "program", text(kMsBasic));
    seed("tokentape", "keywords", text("10 ONERR GOTO 100:NOTRACE:COLOR=3\n20 A=2**3*4/5-6+7\n30 IF NOT A AND B OR C THEN 10\n"));
    seed("tokentape", "strings", text("10 PRINT \"A  B\" : TOTAL=1\n30\n  \n"));
    const std::vector<uint8_t> lines = convert(LINETAPE_BIN, text(kBasicText));
    seed("tapesound", "linetape-empty-program", convert(LINETAPE_BIN, text("")));
    seed("tapesound", "tokentape-block", convert(TOKENTAPE_BIN, text("10 PRINT 1\n")));
    seed("tapesound", "short", {0xFF, 0x00, 0xA5});
    const std::vector<uint8_t> font(readOrDie(BIOS_IMAGE));
    seed("tileconv", "binary", std::vector<uint8_t>(font.begin() + 0x100, font.begin() + 0x140));
    seed("tileconv", "dump", text("0000 [X  X X  ]\n0001 [XXXXXXXX]\n0002 [X      X]\n"));
    seed("tileconv", "dump-crlf-gap", text("0000 [ X X X X]\r\n0000 [X]\r\n\r\n0001 [XXXXXXXX]\r\n"));
    seed("tileconv", "short-text", text("0123"));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus dir>\n");
        return 2;
    }
    outDir = argv[1];
    mkdir(outDir.c_str(), 0777);
    romSeeds();
    snapshotSeeds();
    deckSeeds();
    netSeeds();
    machineSeeds();
    toolSeeds();
    soundtapeSeeds();
    return 0;
}
