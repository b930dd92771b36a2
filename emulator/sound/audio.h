// Host audio device.
#pragma once

int openAudioDevice();
void audioPause();    // SDL_PauseAudio(1)
void audioResume();   // SDL_PauseAudio(demoRecording)
