// Helpers of the soundtape tests: cassette images made by our own tools,
// WAV files read and written sample by sample, and the degradations a tape
// transfer brings that sox does not make (hiss, wow and flutter, drift).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/cassette/cassette.h"
#include "tool_support.h"

const std::string kSoundtapeBanner = "SOUNDTAPE Conversion Utility\n\n";

// Images: a BASIC text through linetape, a listing through tokentape, and
// bytes of a fixed pseudo-random sequence.
std::string linetapeImage(const ScratchDir& dir);
std::string tokentapeImage(const ScratchDir& dir);
std::string randomImage(size_t bytes, uint32_t seed);
// What the emulator's deck records when the machine's own save routine
// (the 6502 program tapesave) sends its message, on the console and then
// on the CSL model, appended to one image, as the deck writes it at shutdown.
std::string deckRecordingImage();

// Writes the image and renders it with tapesound into `wavName`.
void renderImage(const ScratchDir& dir, const std::string& image, const std::string& wavName);

// Quiet stretches that tapesound puts inside the recording of an image of
// `bytes` bytes (silence after the last cell is not inside it).
int tapesoundGaps(size_t bytes);

// The samples of a tapesound WAV (mono, 16-bit, 22050 Hz), as floats.
std::vector<float> tapesoundSamples(const std::string& wav);

enum class TestWav {
    Pcm16,              // plain PCM, 16-bit
    Float32Extensible,  // WAVE_FORMAT_EXTENSIBLE with the IEEE float sub-format
};
// A WAV file of one or more channels of equal length.
std::string wavFile(const std::vector<std::vector<float>>& channels, uint32_t rate, TestWav kind);

// Gaussian hiss at the given ratio of the signal's power (measured where the
// signal is) to the hiss's.
std::vector<float> addHiss(const std::vector<float>& samples, double snrDb, uint32_t seed);
// Wow and flutter: the tape's speed swings sinusoidally by the given
// fractions at the given rates; the recording is read back at the warped
// times. A quarter second of silence is added first at the end, so that the
// warp never runs out of recording.
std::vector<float> warpTime(const std::vector<float>& samples, double rate, double wowDepth, double wowHz,
                            double flutterDepth, double flutterHz);
// A dropout: the recording silenced for `seconds` from `at` on.
std::vector<float> addDropout(const std::vector<float>& samples, double rate, double at, double seconds);
// Seconds into tapesound's recording of an image at which a cell begins
// (the quiet stretches tapesound puts in counted).
double tapesoundCellTime(const std::string& image, size_t cell);
// A slow baseline wander added to the signal at half its level.
std::vector<float> addDrift(const std::vector<float>& samples, double rate, double level, double hz);
