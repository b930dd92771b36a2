// Machine set-up and state comparison for the snapshot tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu6502.h"
#include "core/machine.h"
#include "sound/psg.h"
#include "video/vdp.h"

// Everything a snapshot carries, plus what a load must leave alone.
struct MachineState {
    Cpu6502 cpu;
    uint64_t clock;
    std::vector<uint8_t> image;   // the whole 64 KiB
    Vdp vdp;
    std::vector<uint8_t> vram;
    Psg psg;
    std::vector<uint8_t> keyRows;
    std::vector<uint8_t> auxRows;
};
MachineState machineCapture();
void expectSameState(const MachineState& got, const MachineState& want, const std::string& context = "");

// Boots `model` with the busy test program, starts the sound generator at
// `sampleRate`, runs `frames` frames and renders the queued sound.
bool bootBusyMachine(MachineModel model, int sampleRate, uint64_t frames);
// Runs `frames` more frames of the busy program and renders the sound.
void runBusyFrames(uint64_t frames);

// One frame of picture and 20 ms of sound from the video processor and the
// sound generator alone (no processor: it may sit on any byte after a load).
struct FrameAndSound {
    std::vector<uint32_t> frame;
    std::vector<int16_t> sound;
};
FrameAndSound stepVideoAndSound();

// Writes value to register n through the control port.
void vdpSetRegister(uint8_t n, uint8_t value);
