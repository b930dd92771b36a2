// The error box: geometry, centring, empty lines and glyphs taken from the
// BIOS character set in the address-space image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "video/messagebox.h"

namespace {

constexpr uint32_t kInk = 0xFEFEFE;
constexpr uint32_t kPaper = 0x800000;
constexpr uint32_t kPicture = 0x00123456;   // what was on screen before
constexpr int W = 278;
constexpr int H = 208;

// A recognisable 'E' and a solid block used for 'A', 'B' and 'C'.
constexpr uint8_t kGlyphE[8] = {0xFE, 0x80, 0xFC, 0x80, 0x80, 0xFE, 0x00, 0x01};

class MessageBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(memoryAllocate());
        quitRequested = 0;
        fillPicture();
        // The font area, blank, with a few glyphs.
        std::memset(machineMemory.image + 0xF300, 0x00, 0xFB00 - 0xF300);
        glyph('E', kGlyphE);
        const uint8_t solid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        glyph('A', solid);
        glyph('B', solid);
        glyph('C', solid);
    }
    void TearDown() override
    {
        memoryFree();
        quitRequested = 0;
    }
    static void glyph(int c, const uint8_t rows[8])
    {
        std::memcpy(machineMemory.image + 0xF700 + 8 * static_cast<int8_t>(c), rows, 8);
    }
    static void fillPicture()
    {
        for (int i = 0; i < W * H; ++i) machineMemory.frameBuffer[i] = kPicture;
    }
    static uint32_t at(int row, int column) { return machineMemory.frameBuffer[row * W + column]; }

    // Expects a plain box (frame and paper, no text) and the picture
    // untouched around it; text rows are checked separately.
    static void expectFrameAndSurroundings(int x, int y, int w, int h)
    {
        for (int row = 0; row < H; ++row)
            for (int col = 0; col < W; ++col) {
                const bool inside = row >= y && row < y + h && col >= x && col < x + w;
                if (!inside) {
                    ASSERT_EQ(at(row, col), kPicture) << "row " << row << " col " << col;
                } else if (row == y || row == y + h - 1 || col == x || col == x + w - 1) {
                    ASSERT_EQ(at(row, col), kInk) << "row " << row << " col " << col;
                }
            }
    }
    // Columns of one frame row as '#' ink, '-' paper, '?' other.
    static std::string inkRow(int row, int first, int count)
    {
        std::string s;
        for (int col = first; col < first + count; ++col) {
            const uint32_t p = at(row, col);
            s += p == kInk ? '#' : (p == kPaper ? '-' : '?');
        }
        return s;
    }
};

TEST_F(MessageBox, SevenLineMessageGeometryAndText)
{
    // Longest line 24 characters: 208 pixels wide from column 35, rows 74-133.
    showMessageBox(kMessageBadRead, kMessageLineCount);
    EXPECT_EQ(quitRequested, 2);
    expectFrameAndSurroundings(35, 74, 208, 60);
    EXPECT_EQ(inkRow(75, 35, 208), "#" + std::string(206, '-') + "#");

    // Empty lines (0, 2, 4, 6) leave 8 rows of paper.
    for (int k : {0, 2, 4, 6})
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(inkRow(76 + 8 * k + r, 36, 206), std::string(206, '-')) << "line " << k << " row " << r;

    // "ERROR" is line 1: rows 84-91, starting at column 139 - 4 * 5 = 119.
    for (int r = 0; r < 8; ++r) {
        std::string expected;
        for (int b = 7; b >= 0; --b) expected += (kGlyphE[r] >> b) & 1 ? '#' : '-';
        EXPECT_EQ(inkRow(84 + r, 119, 8), expected) << "glyph row " << r;
        EXPECT_EQ(inkRow(84 + r, 111, 8), std::string(8, '-'));   // just left of the line
    }
    // R and O have blank glyphs in this font: the rest of the line is paper.
    for (int r = 0; r < 8; ++r) EXPECT_EQ(inkRow(84 + r, 127, 32), std::string(32, '-'));
}

TEST_F(MessageBox, BoxWidthFollowsLongestLine)
{
    showMessageBox(kMessageCannotCreate, kMessageLineCount);   // 25 characters
    expectFrameAndSurroundings(31, 74, 216, 60);
}

struct CentreCase {
    const char* text;
    int first, last;   // columns covered by the text
};

TEST_F(MessageBox, EveryLineCentredOnColumn139)
{
    const CentreCase cases[] = {{"A", 135, 142}, {"AB", 131, 146}, {"ABC", 127, 150}};
    for (const CentreCase& c : cases) {
        fillPicture();
        const char* lines[] = {c.text};
        showMessageBox(lines, 1);
        const int n = int(std::strlen(c.text));
        const int w = 8 * n + 16;
        expectFrameAndSurroundings((W - w) / 2, 98, w, 12);
        const std::string expected = std::string(size_t(c.first - (W - w) / 2 - 1), '-') +
                                     std::string(size_t(c.last - c.first + 1), '#') +
                                     std::string(size_t((W - w) / 2 + w - 2 - c.last), '-');
        for (int r = 0; r < 8; ++r) EXPECT_EQ(inkRow(100 + r, (W - w) / 2 + 1, w - 2), expected) << c.text;
    }

    // Lines of different lengths in one box are each centred on their own.
    fillPicture();
    const char* lines[] = {"A", "ABC"};
    showMessageBox(lines, 2);
    EXPECT_EQ(inkRow(98 - 4 + 2, 127, 24), std::string(8, '-') + std::string(8, '#') + std::string(8, '-'));
    EXPECT_EQ(inkRow(98 - 4 + 10, 127, 24), std::string(24, '#'));
}

TEST_F(MessageBox, NoLinesGiveSmallEmptyBox)
{
    showMessageBox(nullptr, 0);
    expectFrameAndSurroundings(131, 102, 16, 4);
    EXPECT_EQ(inkRow(103, 131, 16), "#" + std::string(14, '-') + "#");
    EXPECT_EQ(quitRequested, 2);
}

TEST_F(MessageBox, HighCharactersReachBelowTheFontBase)
{
    // Characters are signed: 0x81 is -127, its glyph at 0xF700 - 8 * 127.
    const uint8_t bar[8] = {0x81, 0, 0, 0, 0, 0, 0, 0x18};
    glyph(0x81, bar);
    const char text[] = {char(0x81), 0};
    const char* lines[] = {text};
    showMessageBox(lines, 1);
    EXPECT_EQ(inkRow(100, 135, 8), "#------#");
    EXPECT_EQ(inkRow(107, 135, 8), "---##---");
}

TEST_F(MessageBox, OversizedMessagesAreClippedToTheFrame)
{
    const std::string longLine(40, 'A');
    std::vector<const char*> lines(30, longLine.c_str());
    showMessageBox(lines.data(), int(lines.size()));
    // 25 lines of 32 characters: 272 x 204 from column 3, row 2.
    expectFrameAndSurroundings(3, 2, 272, 204);
    EXPECT_EQ(inkRow(4, 4, 270), std::string(7, '-') + std::string(256, '#') + std::string(7, '-'));
    EXPECT_EQ(inkRow(203, 4, 270), std::string(7, '-') + std::string(256, '#') + std::string(7, '-'));
}

} // namespace
