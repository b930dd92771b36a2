// AVI recording of a whole run (-d): "demo.avi", uncompressed, one 16-bit
// video frame and one block of 22050 Hz mono sound per emulated frame.
#pragma once

#include <cstdint>

constexpr const char* kAviFileName = "demo.avi";
constexpr int kAviHeaderBytes = 324;          // fixed header up to "movi" included
constexpr int kAviMoviOffset = 320;           // file offset of the "movi" identifier
constexpr int kAviChunkHeaderBytes = 8;       // id and size
constexpr int kAviVideoChunkBytes = 115648;   // 208 rows of 278 16-bit pixels
constexpr int kAviAudioSamples = 441;         // one 20 ms frame at 22050 Hz
constexpr int kAviAudioChunkBytes = kAviAudioSamples * 2;
constexpr int kAviIndexEntryBytes = 16;       // id, flags, offset, size
constexpr uint32_t kAviKeyFrame = 0x10;       // index flag set on every entry
// RIFF sizes are 32-bit: the whole file may be at most this long.
constexpr uint64_t kAviMaxFileBytes = 0xFFFFFFFFull + 8;

// Opens "demo.avi" and writes the header. Returns non-zero when recording.
// A file that cannot be created is not reported: the run goes on unrecorded.
int aviOpen();
// Appends the frame buffer as one video chunk, bottom row first.
void aviWriteVideoFrame();
// Appends renderBuffer entries 0-440 as one audio chunk.
void aviWriteAudioChunk();
// Appends the index and patches the sizes and frame counts into the header.
void aviFinish();
// Reports a write error, closes the file and stops recording.
void aviFail();
bool aviIsOpen();

// Whether one more frame (video and audio chunk with their index entries)
// still fits in a file whose chunks end at `end` and that holds `frames`
// frames. Past this point the recording stops so the file stays readable.
bool aviFrameFits(uint64_t end, uint64_t frames);
