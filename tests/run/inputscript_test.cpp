// Input scripts: the lines a script may have, the lines that refuse it,
// and playing the events into the key matrix at their frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/inputscript.h"
#include "io/keymatrix.h"
#include "io/keytable.h"

namespace {

// One script line and the single event it must parse to. Lines are parsed with the console layout,
// so the expected key is the one that layout gives: F3 becomes kKeyReset and A becomes 'a'.
struct GoodCase {
    const char* line;
    uint64_t frame;
    HostKey key;
    bool pressed;
};

TEST(InputScript, LinesThatAreEvents)
{
    // The fourth line bends several rules at once: leading blanks, a tab between fields, capitals
    // in DOWN, lower case in the key name and a trailing comment still give frame 12, Left Ctrl,
    // pressed. The line after it shows that a carriage return is not taken as part of the key
    // name.
    const GoodCase cases[] = {
        {"0 down Up", 0, kHostKeyUp, true},
        {"60 up Return", 60, kHostKeyReturn, false},
        {"7 down Left Ctrl", 7, kHostKeyLeftCtrl, true},
        {"  12\tDOWN   left ctrl  # fire, held", 12, kHostKeyLeftCtrl, true},
        {"3 down A\r", 3, 'a', true},
        {"1000000 up F3", 1000000, kKeyReset, false},
        {"5 down Space", 5, kHostKeySpace, true},
    };
    for (const GoodCase& c : cases) {
        std::vector<InputEvent> events;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(inputScriptParse(c.line, "s.txt", KeyLayoutConsole, events)) << c.line;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.line;
        // Stops the test here unless there is exactly one event, because the checks below index
        // events[0].
        ASSERT_EQ(events.size(), 1u) << c.line;
        EXPECT_EQ(events[0].frame, c.frame) << c.line;
        EXPECT_EQ(events[0].key, c.key) << c.line;
        EXPECT_EQ(events[0].pressed, c.pressed) << c.line;
    }
}

struct BadCase {
    const char* text;
    KeyLayout layout;
    const char* message;   // the whole message on stderr
};

TEST(InputScript, ABadLineRefusesTheScriptNamingTheLine)
{
    // Comment and blank lines count towards the reported line number, so the bad third line after
    // an empty one is s.txt:3. Twenty nines exceed the largest 64-bit value, about 1.8e19, and are
    // refused rather than wrapped. Blanks inside a key name are kept as written, so two spaces in
    // Left Ctrl match no key. F5 gets a different message from Ctrl: the name is known, but this
    // layout lacks the key.
    const BadCase cases[] = {
        {"down Up", KeyLayoutConsole, "s.txt:1: the frame is not a number of frames: down\n"},
        {"# start\n-1 down Up", KeyLayoutConsole, "s.txt:2: the frame is not a number of frames: -1\n"},
        {"1x down Up", KeyLayoutConsole, "s.txt:1: the frame is not a number of frames: 1x\n"},
        {"99999999999999999999 down Up", KeyLayoutConsole,
         "s.txt:1: the frame is not a number of frames: 99999999999999999999\n"},
        {"5 press Up", KeyLayoutConsole, "s.txt:1: expected down or up after the frame, found: press\n"},
        {"5", KeyLayoutConsole, "s.txt:1: no down or up after the frame\n"},
        {"5 down", KeyLayoutConsole, "s.txt:1: no key name\n"},
        {"5 down # nothing", KeyLayoutConsole, "s.txt:1: no key name\n"},
        {"1 down Up\n\n5 down Ctrl", KeyLayoutConsole, "s.txt:3: no key has the name Ctrl\n"},
        {"5 down Left  Ctrl", KeyLayoutConsole, "s.txt:1: no key has the name Left  Ctrl\n"},
        {"5 down F5", KeyLayoutConsole, "s.txt:1: the console keyboard has no key F5\n"},
        {"5 down Escape", KeyLayoutConsole, "s.txt:1: the console keyboard has no key Escape\n"},
    };
    for (const BadCase& c : cases) {
        std::vector<InputEvent> events;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(inputScriptParse(c.text, "s.txt", c.layout, events)) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.text;
    }
}

TEST(InputScript, EventsPlayAtTheirFramesInWrittenOrderWithinAFrame)
{
    const std::string text = "# out of frame order on purpose\n"
                             "10 up Up\n"
                             "2 down Up\n"
                             "2 down Left Ctrl\n"
                             "10 up Left Ctrl\n"
                             "4 down F3\n"
                             "4 down Right\n"
                             "4 up Right\n";
    std::vector<InputEvent> events;
    ASSERT_TRUE(inputScriptParse(text, "s.txt", KeyLayoutConsole, events));
    // The script and the key matrix are globals, so both are reset before playing.
    inputScript = InputScript{};
    inputScript.events = events;
    keyMatrixRelease();

    constexpr uint8_t kUpBit = 0x08, kRightBit = 0x04, kFireBit = 0x80;
    EXPECT_FALSE(inputScriptApply(1, KeyLayoutConsole));
    EXPECT_EQ(keyMatrix.rows[kRowFE], kKeyReleased);
    EXPECT_FALSE(inputScriptApply(2, KeyLayoutConsole));
    // Both keys sit in the same row and a pressed key pulls its bit low, so 0x08 and 0x80 are
    // cleared together. The cast undoes the promotion to int that ~ causes.
    EXPECT_EQ(keyMatrix.rows[kRowFE], static_cast<uint8_t>(kKeyReleased & ~(kUpBit | kFireBit)));
    // Frame 4: reset pressed; Right pressed and released in the same call.
    EXPECT_TRUE(inputScriptApply(4, KeyLayoutConsole));
    // Only Right's bit is compared, since Up and Left Ctrl are still held in this row. Playing the
    // release before the press would leave the bit low.
    EXPECT_EQ(keyMatrix.rows[kRowFE] & kRightBit, kRightBit);
    EXPECT_FALSE(inputScriptApply(4, KeyLayoutConsole));   // nothing left for frame 4
    // A jump past several frames plays everything due.
    EXPECT_FALSE(inputScriptApply(50, KeyLayoutConsole));
    // Both releases were due at frame 10, which no call named.
    EXPECT_EQ(keyMatrix.rows[kRowFE], kKeyReleased);
    inputScript = InputScript{};
}

}  // namespace
