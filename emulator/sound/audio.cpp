#include "sound/audio.h"
// Placeholder so the tree links; replaced when the device is built.
int openAudioDevice() { return 1; }
void audioPause() {}
void audioResume() {}
