// Host audio device. The emulator asks for signed 16-bit little-endian mono
// at 44100 Hz with 882-sample buffers (one 20 ms frame), or at 22050 Hz with
// 442-sample buffers for the low quality that a demo recording forces. The
// device is opened without allowing changes, so the media library converts
// to whatever the host hardware wants and the callback always sees exactly
// the requested format and buffer size.
#include "desktop/audio.h"

#include <SDL.h>

#include <cstdio>

#include "core/machine.h"
#include "sound/psg.h"

namespace {

constexpr int kHighQualityRate = 44100;    // samples per second, high quality
constexpr int kLowQualityRate = 22050;     // samples per second, low quality
constexpr Uint16 kHighQualityBuffer = 882; // one 20 ms frame at 44100 Hz
constexpr Uint16 kLowQualityBuffer = 442;  // one frame at 22050 Hz plus one
constexpr Uint8 kMono = 1;

}  // namespace

SDL_AudioSpec audioRequested;
SDL_AudioSpec audioGranted;

int openAudioDevice()
{
    SDL_zero(audioRequested);
    SDL_zero(audioGranted);
    const bool high = settings.soundQuality != 0;
    audioRequested.freq = high ? kHighQualityRate : kLowQualityRate;
    audioRequested.format = AUDIO_S16LSB;
    audioRequested.channels = kMono;
    audioRequested.samples = high ? kHighQualityBuffer : kLowQualityBuffer;
    audioRequested.callback = audioCallback;
    audioRequested.userdata = nullptr;

    // A null granted record tells the library to allow no changes: it
    // converts for the hardware behind the callback's back.
    if (SDL_OpenAudio(&audioRequested, nullptr) < 0) {
        std::fprintf(stderr, "Error opening audio device SDL: %s\n", SDL_GetError());
        return 0;
    }
    audioGranted = audioRequested;
    psgInit(kPsgClockHz, audioGranted.freq);
    return 1;
}

void audioPause()
{
    SDL_PauseAudio(1);
}

void audioResume()
{
    SDL_PauseAudio(settings.demoRecording);
}
