// Host audio device: opened once at start-up, paused around every action
// that reads or replaces machine state.
#pragma once
#include <SDL.h>

#include <atomic>

// The parameters asked of the device and the ones it works with (the same,
// since no changes are allowed; only the frequency is used).
extern SDL_AudioSpec audioRequested;
extern SDL_AudioSpec audioGranted;

// Starts the sound generator at the rate of the sound quality and opens the
// device paused at that rate. Returns 1, or 0 after printing the reason in
// one line (the generator is started either way).
// The player's volume in percent (0: silent), read by the sound thread.
extern std::atomic<int> audioVolume;

int openAudioDevice();
void audioPause();    // SDL_PauseAudio(1)
void audioResume();   // SDL_PauseAudio(demoRecording)
