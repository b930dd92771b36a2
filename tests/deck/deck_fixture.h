// Shared set-up for the cassette deck tests: a freshly booted console (so that
// a snapshot can be taken), a scratch directory with the cassette, printer and
// cartridge paths pointing into it, a fresh deck, and a way to read the error
// box back from the frame buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"
#include "io/deck.h"
#include "machine_harness.h"
#include "process.h"

namespace decktest {

constexpr uint64_t kStartClock = 1000;   // any non-zero clock: 0 means "no cell yet"
constexpr uint32_t kBoxInk = 0xFEFEFE;   // frame and text of the error box
constexpr uint32_t kBoxPaper = 0x800000; // inside of the box
constexpr int kBoxTop = 74;              // a seven-line box spans rows 74-133
constexpr int kFontBase = 0xF700;        // glyph of character c at 0xF700 + 8c

// A program that only waits: JMP to itself.
constexpr uint16_t kIdleAddress = 0x4000;
inline const std::vector<uint8_t> kIdleProgram = {0x4C, 0x00, 0x40};

inline std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

inline std::vector<uint8_t> fileBytes(const std::string& path)
{
    const std::string s = readFileBytes(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline void setClock(uint64_t value) { cycleClock.store(value); }

// A font whose glyph for character c has c itself as its top row and blank
// rows below, so the text of a box can be decoded from the frame buffer.
inline void installReadableFont()
{
    for (int c = 0x20; c < 0x60; ++c) {
        for (int row = 0; row < 8; ++row) machineMemory.image[kFontBase + 8 * c + row] = 0;
        machineMemory.image[kFontBase + 8 * c] = static_cast<uint8_t>(c);
    }
}

inline void clearFrame()
{
    std::memset(machineMemory.frameBuffer, 0, kFrameBufferBytes);
    quitRequested = 0;
}

inline uint32_t pixel(int x, int y) { return machineMemory.frameBuffer[y * kFrameWidth + x]; }

// Text of line k (0-6) of a seven-line box, read as a line of n characters
// centred on the frame; empty when the pixels around it are not box paper
// (the line is longer, or there is no box).
inline std::string boxLine(int k, int n)
{
    const int row = kBoxTop + 2 + 8 * k;
    const int start = (kFrameWidth - 8 * n) / 2;
    if (pixel(start - 1, row) != kBoxPaper || pixel(start + 8 * n, row) != kBoxPaper) return "";
    std::string text;
    for (int j = 0; j < n; ++j) {
        int c = 0;
        for (int b = 0; b < 8; ++b) c = (c << 1) | (pixel(start + 8 * j + b, row) == kBoxInk);
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// True when the deck's seven-line error box with this text is on screen and
// the run is set to end after it.
inline bool boxShown(const char* text)
{
    return quitRequested == 2 && boxLine(1, 5) == "ERROR"
           && boxLine(3, static_cast<int>(std::strlen(text))) == text
           && boxLine(5, 11) == "TERMINATING";
}

inline bool anyBoxShown() { return quitRequested != 0 || pixel(kFrameWidth / 2, kBoxTop) == kBoxInk; }

inline void closeDeck()
{
    if (cassetteDeck.deckFile != nullptr) std::fclose(cassetteDeck.deckFile);
    cassetteDeck = CassetteDeck{};
}

class DeckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempDir("deck");
        ASSERT_TRUE(harnessBootImage(ModelCreatiVision, kIdleProgram, kIdleAddress));
        tapePath = dir + "/tape.cas";
        settings.cassettePath = tapePath;
        settings.romPath = dir + "/game.rom";
        settings.printerPath = dir + "/printer.txt";
        closeDeck();
        installReadableFont();
        clearFrame();
        setClock(kStartClock);
    }

    void TearDown() override
    {
        closeDeck();
        harnessShutdown();
        settings = Settings{};
        quitRequested = 0;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

public:
    void writeTape(const std::vector<uint8_t>& bytes) { writeFileBytes(tapePath, bytesOf(bytes)); }

    std::string dir;
    std::string tapePath;
};

}  // namespace decktest
