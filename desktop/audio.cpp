// Host audio device. The emulator asks for signed 16-bit little-endian mono
// at 44100 Hz with 882-sample buffers (one 20 ms frame), or at 22050 Hz with
// 442-sample buffers for the low quality that a demo recording forces. The
// device is opened without allowing changes, so the media library converts
// to whatever the host hardware wants and the callback always sees exactly
// the requested format and buffer size. Without a device the emulator
// plays on silently.
#include "desktop/audio.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/machine.h"
#include "sound/psg.h"

namespace {

constexpr int kHighQualityRate = 44100;    // samples per second, high quality
constexpr int kLowQualityRate = 22050;     // samples per second, low quality
constexpr Uint16 kHighQualityBuffer = 882; // one 20 ms frame at 44100 Hz
constexpr Uint16 kLowQualityBuffer = 442;  // one frame at 22050 Hz plus one
constexpr Uint8 kMono = 1;

constexpr int kFullVolume = 100;           // percent: the samples as the generator made them

// The generator's samples at the player's volume: untouched at full volume.
void desktopAudioCallback(void* userdata, Uint8* stream, int length)
{
    audioCallback(userdata, stream, length);
    const int volume = audioVolume.load(std::memory_order_relaxed);
    if (volume >= kFullVolume) return;
    for (int i = 0; i + 1 < length; i += 2) {
        const int16_t sample = static_cast<int16_t>(stream[i] | stream[i + 1] << 8);
        const int16_t scaled = static_cast<int16_t>(sample * volume / kFullVolume);
        stream[i] = static_cast<Uint8>(scaled & 0xFF);
        stream[i + 1] = static_cast<Uint8>((scaled >> 8) & 0xFF);
    }
}

}  // namespace

std::atomic<int> audioVolume{kFullVolume};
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
    audioRequested.callback = desktopAudioCallback;
    audioRequested.userdata = nullptr;

    // The generator runs at the requested rate with or without a device:
    // a demo recording takes its sound from it directly.
    psgInit(kPsgClockHz, audioRequested.freq);

    // A null granted record tells the library to allow no changes: it
    // converts for the hardware behind the callback's back. While the
    // library looks for a device, the sound system's own libraries may
    // write a screenful of diagnostics to standard error on a host without
    // one; they are kept off the screen, and one line below says it all.
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    const int nullDevice = open("/dev/null", O_WRONLY);
    if (savedStderr >= 0 && nullDevice >= 0) dup2(nullDevice, STDERR_FILENO);
    const bool opened = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && SDL_OpenAudio(&audioRequested, nullptr) == 0;
    if (savedStderr >= 0 && nullDevice >= 0) dup2(savedStderr, STDERR_FILENO);
    if (nullDevice >= 0) close(nullDevice);
    if (savedStderr >= 0) close(savedStderr);
    if (!opened) {
        std::fprintf(stderr, "Error opening audio device SDL: %s - playing on without sound\n", SDL_GetError());
        return 0;
    }
    audioGranted = audioRequested;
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
