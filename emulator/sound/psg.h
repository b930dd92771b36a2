// SN76489-family programmable sound generator: three square-wave tone
// channels and one noise channel, each with a 4-bit attenuation, programmed
// by single bytes. The processor's bytes are queued with their CycleClock
// stamps on the emulation thread; psgRender drains the queue on the audio
// thread and places each byte at the output sample that matches its stamp.
// The output is band-limited (sound/blep.h): tones and noise above the
// audio band do not fold back into it.
#pragma once
#include <cstdint>
#include <mutex>

#include "sound/blep.h"

constexpr int kPsgClockHz = 2000000;        // input clock of the generator
constexpr int kPsgToneChannels = 3;         // square-wave channels 0-2
constexpr int kPsgChannels = 4;             // tone 0, 1, 2 and noise
constexpr int kPsgNoiseChannel = 3;         // index of the noise channel
constexpr int kPsgAttenuationSteps = 16;    // 4-bit attenuation, 15 silent
constexpr int kPsgQueueSize = 4096;         // queue slots; count wraps here
constexpr int kRenderBufferSamples = 2048;  // largest single render
constexpr uint16_t kPsgNoiseTaps = 0x0003;  // white noise feeds back bits 0 xor 1
constexpr uint8_t kPsgNoiseWidth = 15;      // shift register bits; feedback enters bit 14

// Generator state. The field order is the order snapshots store.
struct Psg {
    int32_t clock;                          // input clock in Hz
    uint16_t noiseTaps;                     // the noise register's feedback taps, as files store them
    uint8_t noiseWidth;                     // its length in bits; kPsgNoiseTaps and kPsgNoiseWidth once running
    uint8_t latchedChannel;                 // channel of the last latch byte
    uint8_t latchedIsVolume;                // 0x10 if it addressed an attenuation
    uint8_t attenuation[kPsgChannels];      // 0 loudest, 15 silent
    uint16_t tonePeriod[kPsgToneChannels];  // 10-bit periods in clock/16 ticks
    uint8_t noiseControl;                   // bit 2 white noise, bits 0-1 rate
    double toneCounter[kPsgToneChannels];   // down-counters in clock/16 ticks
    uint8_t toneOutput[kPsgToneChannels];   // output flip-flops, 0 or 1
    double noiseCounter;                    // noise down-counter
    double ticksPerSample;                  // clock / (sampleRate * 16)
    uint8_t noiseToggle;                    // toggles on each noise underflow
    uint16_t lfsr;                          // 15-bit noise shift register
    uint8_t noiseOutput;                    // last bit shifted out: 1 high, 0 low
    int32_t sampleRate;                     // output rate in Hz
    float stepTail[kBlepTaps];              // band-limiting owed to the next samples
};
extern Psg psg;
// The generator's registers as the processor has programmed them so far:
// every byte is applied here at once, on the emulation thread, while `psg`
// takes it from the queue at the next render. Only the register fields
// (latch, attenuations, periods, noise control) mean anything here; the
// counters and flip-flops belong to the synthesis on the audio thread.
extern Psg psgProgrammed;

// Output level per attenuation step, 2 dB apart. Every channel swings
// between plus and minus its level; the noise channel has the tones'
// attenuator, so its table is the same.
extern int16_t toneAmplitude[kPsgAttenuationSteps];
extern int16_t noiseAmplitude[kPsgAttenuationSteps];

// Bytes written by the processor, waiting for the next render. The mutex
// makes the writer's look at `busy` plus its append, and the renderer's read
// of `count` plus its claim, each indivisible against the other thread.
struct PsgWriteQueue {
    uint64_t stamps[kPsgQueueSize];  // CycleClock at each write
    uint8_t values[kPsgQueueSize];   // the bytes written
    int32_t count;                   // pending entries = next free slot
    int32_t busy;                    // 1 while psgRender owns the queue
    uint64_t lastRenderStamp;        // CycleClock read by the previous render
    uint64_t appliedCount;           // bytes applied to the registers so far
    uint64_t appliedSum;             // sum of those bytes (lost/doubled check)
    std::mutex lock;                 // guards count and busy hand-over
};
extern PsgWriteQueue psgQueue;

// Samples shared by the audio callback and the demo recorder.
extern int16_t renderBuffer[kRenderBufferSamples];
extern int renderPosition;  // next renderBuffer sample the callback hands out

void psgInit(int clock, int sampleRate);
void psgWrite(uint8_t value);
void psgRender(int16_t* samples, int n);
void audioCallback(void* userdata, uint8_t* stream, int length);

// Applies one byte to the registers at once (latch or data byte).
void psgApplyByte(uint8_t value);

// With the audio thread held off: the synthesis takes the registers of
// psgProgrammed (its counters and flip-flops run on, so the wave has no
// step), and queued bytes are dropped, since those registers already hold
// them. Used when the machine state jumps (rewind) or ran ahead unheard
// (fast-forward); the next render starts at the present cycle clock.
void psgTakeProgrammedRegisters();

// A snapshot file's noise register into the generator's documented one.
// Files written before it describe a 14-bit register with other taps,
// reloaded with bit 15: the taps and length become the documented ones,
// the contents keep their low 15 bits, and a register left all zero (white
// noise would stop) gets the value a noise control write loads.
void psgNoiseRegisterFromFile(Psg& p);
