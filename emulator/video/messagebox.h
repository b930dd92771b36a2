// Framed error box drawn into the frame buffer in the machine's own font.
//
// When a device meets an error it cannot recover from, the box is drawn over
// the picture, presented at once, and the run is set to end after a pause
// (quitRequested = 2). The glyphs are the BIOS character set in the
// processor's address space, so the box looks like the machine's own screen.
#pragma once

constexpr int kMessageLineCount = 7;   // lines of each of the messages below
constexpr int kMessageMaxLines = 25;   // lines that fit in the frame buffer
constexpr int kMessageMaxLength = 32;  // characters that fit on one line

extern const char* const kMessageBadRead[kMessageLineCount];
extern const char* const kMessageCannotWrite[kMessageLineCount];
extern const char* const kMessageCannotCreate[kMessageLineCount];
extern const char* const kMessageMissingLoadFile[kMessageLineCount];

// Draws the box with count centred lines, presents the frame and sets
// quitRequested to 2. Lines past kMessageMaxLines and characters past
// kMessageMaxLength are not drawn.
void showMessageBox(const char* const* lines, int count);
