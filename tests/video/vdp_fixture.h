// A private Vdp set up as the machine does it, with helpers that drive it
// through its ports and read the frame buffer back as colour digits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "video/render.h"
#include "video/vdp.h"

constexpr int kTestFrameWidth = 278;
constexpr int kTestFrameHeight = 208;
constexpr int kTestPictureLeft = 11;     // first picture column, graphics modes
constexpr int kTestTextLeft = 19;        // first picture column, text mode
constexpr int kTestPictureTop = 8;       // frame row of picture row 0

class VdpFixture : public ::testing::Test {
protected:
    Vdp v{};

    void SetUp() override
    {
        ASSERT_NE(vdpCreate(v, nullptr, kTestFrameWidth, kTestFrameHeight), nullptr);
        v.spriteLimit = 4;
        v.linesPerFrame = 313;
        v.drawPercent = 100;
        vdpReset(v, nullptr, kTestFrameWidth, kTestFrameHeight);
        vdpInitPalette(v);
    }
    void TearDown() override { vdpDestroy(v); }

    // Register write through the control port: data byte, then 0x80 | n.
    bool reg(int n, uint8_t value)
    {
        vdpWriteControl(v, value);
        return vdpWriteControl(v, uint8_t(0x80 | n));
    }
    void control(uint8_t first, uint8_t second)
    {
        vdpWriteControl(v, first);
        vdpWriteControl(v, second);
    }
    void poke(uint32_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes) v.vram[address++ & 0x3FFF] = b;
    }
    uint32_t pixel(int frameRow, int column) const
    {
        return v.frameBuffer[frameRow * v.frameWidth + column];
    }
    void fillFrame(uint32_t value)
    {
        for (int i = 0; i < v.frameWidth * v.frameHeight; ++i) v.frameBuffer[i] = value;
    }

    // Frame pixels as characters: '.' the backdrop, a hex digit the palette
    // colour 1-15 with that value, '?' anything else.
    std::string colours(int frameRow, int column, int count) const
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string s;
        for (int i = 0; i < count; ++i) {
            const uint32_t p = pixel(frameRow, column + i);
            char c = '?';
            if (p == v.backdrop) {
                c = '.';
            } else {
                for (int k = 1; k < 16; ++k)
                    if (v.palette[k] == p) {
                        c = digits[k];
                        break;
                    }
            }
            s += c;
        }
        return s;
    }
    // The whole frame row of picture row y.
    std::string frameRow(int y) const { return colours(kTestPictureTop + y, 0, v.frameWidth); }
    // The 256 picture pixels of row y (graphics modes).
    std::string pictureRow(int y) const { return colours(kTestPictureTop + y, kTestPictureLeft, 256); }
};

// A string of n copies of c.
inline std::string rep(int n, char c) { return std::string(size_t(n), c); }
