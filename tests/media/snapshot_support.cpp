/*
 * Brings the emulated machine into a busy, repeatable state and compares copies of that state.
 * bootBusyMachine has to succeed before runBusyFrames can advance the program and its sound.
 * machineCapture copies the global processor, memory, video, sound and key state, and
 * expectSameState compares two copies, so a test can capture before and after a load.
 * stepVideoAndSound drives picture and sound without running the processor.
 */
#include "snapshot_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "io/keymatrix.h"
#include "machine_harness.h"

namespace {
constexpr uint16_t kBusyLoadAddress = 0x4000;
constexpr int kFrameSamples = 882;  // 20 ms at 44100 Hz
}  // namespace

MachineState machineCapture()
{
    MachineState s;
    s.cpu = cpu;
    s.clock = cycleClock.load();
    // The whole address space is copied, although a console snapshot stores only 1024 bytes of it,
    // so a load that writes outside its share is noticed.
    s.image.assign(machineMemory.image, machineMemory.image + kAddressSpaceSize);
    s.vdp = vdp;
    // The structure copy above holds only a pointer to video RAM, so the contents need a copy of
    // their own to survive further frames.
    s.vram.assign(vdp.vram, vdp.vram + kVramSize);
    s.psg = psg;
    s.keyRows.assign(keyMatrix.rows, keyMatrix.rows + kKeyRows);
    s.auxRows.assign(keyMatrix.auxRows, keyMatrix.auxRows + kKeyAuxRows);
    return s;
}

void expectSameState(const MachineState& got, const MachineState& want, const std::string& context)
{
    SCOPED_TRACE(context);
    const Cpu6502 &c = got.cpu, &d = want.cpu;
    EXPECT_TRUE(c.a == d.a && c.p == d.p && c.x == d.x && c.y == d.y && c.s == d.s && c.pc == d.pc);
    EXPECT_EQ(c.cyclesPerLine, d.cyclesPerLine);
    EXPECT_EQ(c.cyclesLeft, d.cyclesLeft);
    EXPECT_EQ(c.trapAddress, d.trapAddress);
    EXPECT_EQ(c.traceOn, d.traceOn);
    EXPECT_TRUE(c.reserved8a == d.reserved8a && c.reserved8b == d.reserved8b && c.reserved32a == d.reserved32a &&
                c.reservedFlagA == d.reservedFlagA && c.reservedFlagB == d.reservedFlagB &&
                c.reserved32b == d.reserved32b);
    EXPECT_EQ(got.clock, want.clock);
    // Comparing inside EXPECT_TRUE makes a failure print this message instead of memory contents.
    EXPECT_TRUE(got.image == want.image) << "memory image differs";

    const Vdp &v = got.vdp, &w = want.vdp;
    EXPECT_EQ(v.drawPercent, w.drawPercent);
    EXPECT_EQ(v.spriteLimit, w.spriteLimit);
    EXPECT_EQ(v.linesPerFrame, w.linesPerFrame);
    // Compares addresses: a load must keep using the machine's own video RAM. The contents are
    // compared separately below, and frameBuffer is treated the same way.
    EXPECT_EQ(v.vram, w.vram);
    EXPECT_EQ(0, std::memcmp(v.registers, w.registers, sizeof v.registers));
    EXPECT_EQ(v.status, w.status);
    EXPECT_EQ(v.controlLatchEmpty, w.controlLatchEmpty);
    EXPECT_EQ(v.writeMode, w.writeMode);
    EXPECT_EQ(v.screenMode, w.screenMode);
    EXPECT_EQ(v.line, w.line);
    EXPECT_EQ(v.controlFirstByte, w.controlFirstByte);
    EXPECT_EQ(v.dataLatch, w.dataLatch);
    EXPECT_EQ(v.address, w.address);
    EXPECT_EQ(v.nameTable, w.nameTable);
    EXPECT_EQ(v.patternTable, w.patternTable);
    EXPECT_EQ(v.spriteAttributeTable, w.spriteAttributeTable);
    EXPECT_EQ(v.spritePatternTable, w.spritePatternTable);
    EXPECT_EQ(v.colourTable, w.colourTable);
    EXPECT_EQ(v.nameMask, w.nameMask);
    EXPECT_EQ(v.colourMask, w.colourMask);
    EXPECT_EQ(v.patternMask, w.patternMask);
    EXPECT_EQ(v.spriteAttributeMask, w.spriteAttributeMask);
    EXPECT_EQ(v.frameBuffer, w.frameBuffer);
    EXPECT_EQ(0, std::memcmp(v.palette, w.palette, sizeof v.palette));
    EXPECT_EQ(v.foreground, w.foreground);
    EXPECT_EQ(v.backdrop, w.backdrop);
    EXPECT_EQ(v.drawAccumulator, w.drawAccumulator);
    EXPECT_EQ(v.ownsFrameBuffer, w.ownsFrameBuffer);
    EXPECT_EQ(v.frameWidth, w.frameWidth);
    EXPECT_EQ(v.frameHeight, w.frameHeight);
    EXPECT_TRUE(got.vram == want.vram) << "video RAM differs";

    const Psg &p = got.psg, &q = want.psg;
    EXPECT_EQ(p.clock, q.clock);
    EXPECT_EQ(p.noiseTaps, q.noiseTaps);
    EXPECT_EQ(p.noiseWidth, q.noiseWidth);
    EXPECT_EQ(p.latchedChannel, q.latchedChannel);
    EXPECT_EQ(p.latchedIsVolume, q.latchedIsVolume);
    EXPECT_EQ(0, std::memcmp(p.attenuation, q.attenuation, sizeof p.attenuation));
    EXPECT_EQ(0, std::memcmp(p.tonePeriod, q.tonePeriod, sizeof p.tonePeriod));
    EXPECT_EQ(p.noiseControl, q.noiseControl);
    for (int i = 0; i < kPsgToneChannels; ++i) {
        // Counters are floating point but compared exactly, since a snapshot stores all their bits
        // and nothing may be rounded on the way.
        EXPECT_EQ(p.toneCounter[i], q.toneCounter[i]) << "tone " << i;
        EXPECT_EQ(p.toneOutput[i], q.toneOutput[i]) << "tone " << i;
    }
    EXPECT_EQ(p.noiseCounter, q.noiseCounter);
    EXPECT_EQ(p.ticksPerSample, q.ticksPerSample);
    EXPECT_EQ(p.noiseToggle, q.noiseToggle);
    EXPECT_EQ(p.lfsr, q.lfsr);
    EXPECT_EQ(p.noiseOutput, q.noiseOutput);
    EXPECT_EQ(p.sampleRate, q.sampleRate);

    EXPECT_EQ(got.keyRows, want.keyRows);
    EXPECT_EQ(got.auxRows, want.auxRows);
}

bool bootBusyMachine(MachineModel model, int sampleRate, uint64_t frames)
{
    if (!harnessBoot(model, MEDIA_BUSY_BIN, kBusyLoadAddress)) return false;
    psgInit(kPsgClockHz, sampleRate);
    psgQueue.count = 0;
    // Empties the sound queue and sets its stamp to the current clock, so the first render does
    // not count cycles from before this boot. This has to come before any frame is run.
    psgQueue.lastRenderStamp = cycleClock.load();
    keyMatrixRelease();
    if (frames > 0) runBusyFrames(frames);
    return true;
}

void runBusyFrames(uint64_t frames)
{
    static int16_t samples[kRenderBufferSamples];
    // Sound is rendered after each frame rather than once at the end, so picture and sound advance
    // in step. The samples are thrown away; what counts is the generator state they leave behind.
    for (uint64_t f = 0; f < frames; ++f) {
        harnessRunFrames(1);
        psgRender(samples, kFrameSamples);
    }
}

FrameAndSound stepVideoAndSound()
{
    FrameAndSound out;
    // Clearing first means the returned picture holds only what these lines drew, not remains of
    // an earlier frame.
    std::memset(machineMemory.frameBuffer, 0, kFrameBufferBytes);
    for (int line = 0; line < kLinesPerFrame; ++line) vdpStepLine(vdp);
    out.frame.assign(machineMemory.frameBuffer, machineMemory.frameBuffer + kFrameWidth * kFrameHeight);
    out.sound.resize(kFrameSamples);
    psgRender(out.sound.data(), kFrameSamples);
    return out;
}

void vdpSetRegister(uint8_t n, uint8_t value)
{
    // The port takes the value first and then 0x80 plus the register number: value 0xC2 for
    // register 1 goes out as 0xC2, 0x81. It must not be in the middle of another pair, or the
    // bytes would be paired wrongly.
    vdpWriteControl(vdp, value);
    vdpWriteControl(vdp, static_cast<uint8_t>(0x80 | n));
}
