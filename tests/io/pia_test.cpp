// Peripheral interface adapter: register rules, the ready window after a
// sound byte, key rows on port B, and the host joystick (its SDL events
// taken as the desktop takes them).
#include <gtest/gtest.h>

#include <SDL.h>

#include "core/machine.h"
#include "desktop/events.h"
#include "io/keytable.h"
#include "io/pia.h"
#include "sound/psg.h"

namespace {

// The low two address bits choose the register, so 0x1FF7, ending in binary 11, is control B just
// like 0x1003.
constexpr uint16_t kPortA = 0x1000;
constexpr uint16_t kControlA = 0x1001;
constexpr uint16_t kPortB = 0x1002;
constexpr uint16_t kControlB = 0x1003;

// Each test starts from a zeroed adapter. Control bit 2 is then clear, so the first write to a
// port address sets its direction register, not its data; tests that want data must set that bit
// first.
class PiaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pia = Pia{};
        keyMatrixRelease();
        cycleClock.store(0);
        // The queue's lock is held until SetUp returns, while its count and busy state are
        // cleared.
        std::lock_guard<std::mutex> guard(psgQueue.lock);
        psgQueue.count = 0;
        psgQueue.busy = 0;
    }

    // Port B set to all outputs with the data register selected, flag
    // sources 0-1 = `sources`.
    void soundPort(uint8_t sources)
    {
        // The order matters: with control bit 2 clear the 0xFF lands in the direction register,
        // and setting the bit afterwards points the same address at the data. soundPort(0x01)
        // leaves control B at 0x05.
        piaWrite(kControlB, 0x00);
        piaWrite(kPortB, 0xFF);
        piaWrite(kControlB, static_cast<uint8_t>(0x04 | sources));
    }
};

// Bits 6 and 7 are flags that the program cannot set by writing: 0xC4 is stored as 0x04 and 0xFF
// as 0x3F.
TEST_F(PiaTest, ControlWritesDropTheFlagBits)
{
    piaWrite(kControlB, 0xC4);
    EXPECT_EQ(pia.controlB, 0x04);
    piaWrite(kControlA, 0xFF);
    EXPECT_EQ(pia.controlA, 0x3F);
    // The four registers repeat through the whole page.
    piaWrite(0x1FF7, 0x85);
    EXPECT_EQ(pia.controlB, 0x05);
}

// One address serves two registers per port. With bit 2 clear, writes and reads reach the
// direction; once it is set, writes go to the output latch and the direction stays as it was.
TEST_F(PiaTest, ControlBitTwoSelectsDirectionOrData)
{
    piaWrite(kPortA, 0x7F);
    piaWrite(kPortB, 0x0F);
    EXPECT_EQ(pia.directionA, 0x7F);
    EXPECT_EQ(pia.directionB, 0x0F);
    EXPECT_EQ(piaRead(kPortA), 0x7F);
    EXPECT_EQ(piaRead(kPortB), 0x0F);

    piaWrite(kControlA, 0x04);
    piaWrite(kControlB, 0x04);
    piaWrite(kPortA, 0x12);
    piaWrite(kPortB, 0x34);
    EXPECT_EQ(pia.outputA, 0x12);
    EXPECT_EQ(pia.outputB, 0x34);
    EXPECT_EQ(pia.directionA, 0x7F);
    EXPECT_EQ(pia.directionB, 0x0F);
}

// A data write with all eight lines as outputs copies source bits 0 and 1 to flag bits 6 and 7, so
// 0x07 becomes 0xC7. Reading the control register returns it without the flags and clears them in
// the stored value too.
TEST_F(PiaTest, PortADataWriteWithAllOutputsRaisesFlagsThatControlReadsHide)
{
    piaWrite(kPortA, 0xFF);         // direction
    piaWrite(kControlA, 0x07);      // data select, flag sources 1 and 1
    piaWrite(kPortA, 0xFB);
    EXPECT_EQ(pia.outputA, 0xFB);
    EXPECT_EQ(pia.controlA, 0xC7);
    EXPECT_EQ(piaRead(kControlA), 0x07);
    EXPECT_EQ(pia.controlA, 0x07);

    // Any other direction: the byte is stored, no flags.
    piaWrite(kControlA, 0x00);
    // Control A was set to 0 first, so this byte goes to the direction register and makes only
    // half the lines outputs.
    piaWrite(kPortA, 0x0F);
    piaWrite(kControlA, 0x07);
    piaWrite(kPortA, 0xF7);
    EXPECT_EQ(pia.outputA, 0xF7);
    EXPECT_EQ(pia.controlA, 0x07);
}

// When all bits marked as outputs are high in the latch, the read gives 0xFF; otherwise it gives
// the latch itself. For direction 0x0F, latch 0x1F has all four low bits set and reads 0xFF, while
// 0x17 lacks bit 3 and reads 0x17. With no outputs the condition holds for any latch.
TEST_F(PiaTest, PortAReadIsAllOnesWhenTheLatchDrivesEveryOutputHigh)
{
    struct Case {
        uint8_t direction, output, expected;
    };
    const Case cases[] = {
        {0x0F, 0x1F, 0xFF},  // every output bit high
        {0x0F, 0x0F, 0xFF},
        {0x0F, 0x17, 0x17},  // output bit 3 low
        {0x00, 0x42, 0xFF},  // no output bits at all
        {0xFF, 0xFE, 0xFE},
        {0xFF, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.direction) << " " << int(c.output));
        pia = Pia{};
        // The registers are set directly, so no write rule can raise flags or alter the latch
        // before the read under test.
        pia.directionA = c.direction;
        pia.outputA = c.output;
        pia.controlA = 0x04;
        EXPECT_EQ(piaRead(kPortA), c.expected);
    }
}

// The flags stay visible up to 35 cycles after the write and are gone from 36 on. A control read
// after that clears them in the stored register.
TEST_F(PiaTest, SoundByteIsQueuedStampedAndOpensTheReadyWindow)
{
    soundPort(0x01);
    cycleClock.store(1000);
    piaWrite(kPortB, 0x9F);
    EXPECT_EQ(psgQueue.count, 1);
    EXPECT_EQ(psgQueue.values[0], 0x9F);
    EXPECT_EQ(psgQueue.stamps[0], 1000u);
    EXPECT_EQ(pia.portBWriteStamp, 1000u);
    // Source bit 0 is set and bit 1 is not, so flag bit 6 alone joins 0x05.
    EXPECT_EQ(pia.controlB, 0x45);

    cycleClock.store(1000 + 35);
    EXPECT_EQ(piaRead(kControlB), 0x45) << "flags still visible at 35 cycles";
    EXPECT_EQ(pia.controlB, 0x45);
    cycleClock.store(1000 + 36);
    EXPECT_EQ(piaRead(kControlB), 0x05) << "flags gone at 36 cycles";
    EXPECT_EQ(pia.controlB, 0x05);
    // The clock is put back inside the window to show that the flags were really cleared, not just
    // hidden by the time comparison.
    cycleClock.store(1000 + 20);
    EXPECT_EQ(piaRead(kControlB), 0x05) << "and stay gone";
}

TEST_F(PiaTest, PortBDataWriteWithoutAllOutputsQueuesNothing)
{
    piaWrite(kPortB, 0x0F);  // direction
    piaWrite(kControlB, 0x07);
    // A marker value: if the write were stamped, it would change to 5000.
    pia.portBWriteStamp = 77;
    cycleClock.store(5000);
    piaWrite(kPortB, 0x9F);
    EXPECT_EQ(pia.outputB, 0x9F);
    EXPECT_EQ(psgQueue.count, 0);
    EXPECT_EQ(pia.portBWriteStamp, 77u);
    EXPECT_EQ(pia.controlB, 0x07);
}

// A port A latch with one of the low four bits at 0 selects a key row. Reading port B then returns
// that row and also stores it in the port B latch, whatever was there before.
TEST_F(PiaTest, PortBReadReturnsTheSelectedKeyRowWhateverTheDirection)
{
    struct Case {
        uint8_t select;
        int row;
    };
    const Case cases[] = {{0xFE, kRowFE}, {0xFD, kRowFD}, {0xFB, kRowFB}, {0xF7, kRowF7}};
    for (const Case& c : cases) {
        for (uint8_t direction : {0xFF, 0x00}) {
            SCOPED_TRACE(::testing::Message() << std::hex << int(c.select) << " " << int(direction));
            keyMatrixRelease();
            // Gives each row a different byte, so reading the wrong row cannot pass.
            for (int r = 0; r < kKeyRows; ++r) keyMatrix.rows[r] = static_cast<uint8_t>(0x10 + r);
            pia = Pia{};
            pia.outputA = c.select;
            pia.directionB = direction;
            pia.controlB = 0xC4;
            EXPECT_EQ(piaRead(kPortB), 0x10 + c.row);
            EXPECT_EQ(pia.outputB, 0x10 + c.row);
            EXPECT_EQ(pia.controlB, 0xC4) << "a row read leaves the flags";
        }
    }
}

// The latch value 0x00 on port A is none of the four row selects. With all lines as outputs the
// latch is returned and the flags are cleared.
TEST_F(PiaTest, PortBReadWithoutARowFollowsTheDirectionRule)
{
    pia.controlB = 0xC4;
    pia.outputA = 0x00;
    pia.directionB = 0xFF;
    pia.outputB = 0x5A;
    EXPECT_EQ(piaRead(kPortB), 0x5A);
    EXPECT_EQ(pia.controlB, 0x04) << "all-outputs read clears the flags";

    struct Case {
        uint8_t direction, output, expected;
    };
    // Here the bits outside the outputs decide, unlike on port A. With direction 0xF0, latch 0x30
    // has nothing in the low half and reads 0xFF, while 0x31 has bit 0 there and is returned as it
    // is. The flags stay.
    const Case cases[] = {
        {0x00, 0x00, 0xFF},  // nothing latched outside the outputs
        {0x00, 0x10, 0x10},
        {0xF0, 0x30, 0xFF},
        {0xF0, 0x31, 0x31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.direction) << " " << int(c.output));
        pia.controlB = 0xC4;
        pia.directionB = c.direction;
        pia.outputB = c.output;
        EXPECT_EQ(piaRead(kPortB), c.expected);
        EXPECT_EQ(pia.controlB, 0xC4);
    }
}

// Builds an event to hand straight to applyHostEvent(), so these tests need neither SDL's queue
// nor a real joystick.
SDL_Event axisEvent(SDL_JoystickID which, uint8_t axis, Sint16 value)
{
    SDL_Event event{};
    event.type = SDL_JOYAXISMOTION;
    event.jaxis.which = which;
    event.jaxis.axis = axis;
    event.jaxis.value = value;
    return event;
}

SDL_Event buttonEvent(Uint32 type, SDL_JoystickID which, uint8_t button)
{
    SDL_Event event{};
    event.type = type;
    event.jbutton.which = which;
    event.jbutton.button = button;
    return event;
}

// The steps build on each other, as the matrix is not reset between them. Values from -7999 to
// 7999 release both sides of an axis; 8000 and beyond presses one side without releasing the
// other, so a jump from left to right turns 0xDF into 0xDB.
TEST_F(PiaTest, JoystickAxesHaveADeadZoneAndPressOneSideAtATime)
{
    struct Step {
        uint8_t axis;
        Sint16 value;
        uint8_t rowFE;  // row FE after the event
    };
    // Bits: 1 down, 2 right, 3 up, 5 left.
    const Step steps[] = {
        {0, -8000, 0xDF},   // left
        {0, -7999, 0xFF},   // edge of the dead zone releases both
        {0, 8000, 0xFB},    // right
        {0, 7999, 0xFF},
        {0, -20000, 0xDF},
        {0, 20000, 0xDB},   // jump across: left stays pressed
        {0, 0, 0xFF},
        {1, -8000, 0xF7},   // up
        {1, 8000, 0xF5},    // down too
        {1, 7999, 0xFF},
        {2, -32768, 0xFF},  // other axes do nothing
        {1, 32767, 0xFD},
        {0, -32768, 0xDD},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "axis " << int(s.axis) << " value " << s.value);
        applyHostEvent(axisEvent(0, s.axis, s.value), KeyLayoutConsole);
        EXPECT_EQ(keyMatrix.rows[kRowFE], s.rowFE);
    }
    // The sticks may touch row FE only.
    for (int r = 0; r < kKeyRows; ++r) {
        if (r != kRowFE) {
            EXPECT_EQ(keyMatrix.rows[r], 0xFF) << r;
        }
    }
}

// Even and odd buttons go to different rows: button 0 to row FD, buttons 1 and 3 to row FE.
TEST_F(PiaTest, JoystickButtonsPressBitSevenOfTheirRows)
{
    applyHostEvent(buttonEvent(SDL_JOYBUTTONDOWN, 0, 0), KeyLayoutConsole);
    EXPECT_EQ(keyMatrix.rows[kRowFD], 0x7F);
    applyHostEvent(buttonEvent(SDL_JOYBUTTONDOWN, 0, 3), KeyLayoutConsole);
    EXPECT_EQ(keyMatrix.rows[kRowFE], 0x7F);
    applyHostEvent(buttonEvent(SDL_JOYBUTTONUP, 0, 0), KeyLayoutConsole);
    EXPECT_EQ(keyMatrix.rows[kRowFD], 0xFF);
    EXPECT_EQ(keyMatrix.rows[kRowFE], 0x7F);
    // Button 1 shares its line with button 3, so its release opens the line that button 3 closed.
    applyHostEvent(buttonEvent(SDL_JOYBUTTONUP, 0, 1), KeyLayoutConsole);
    EXPECT_EQ(keyMatrix.rows[kRowFE], 0xFF);
}

// The named fire buttons close the lines of the desktop's fire keys: the
// first fire button Left Ctrl's (row FE), the second Left Shift's (row FD).
TEST_F(PiaTest, NamedFireButtonsCloseTheLinesOfTheFireKeys)
{
    struct Case {
        const char* name;
        int button;
        HostKey key;
    };
    const Case cases[] = {
        {"first fire", kJoystickButtonFirstFire, kHostKeyLeftCtrl},
        {"second fire", kJoystickButtonSecondFire, kHostKeyLeftShift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyMatrixRelease();
        ASSERT_TRUE(keyApply(KeyLayoutConsole, c.key, true));
        // A copy by value, because the release on the next line clears the global matrix before
        // the button is tried.
        KeyMatrix byKey = keyMatrix;
        keyMatrixRelease();
        joystickButton(0, c.button, true);
        for (int r = 0; r < kKeyRows; ++r) EXPECT_EQ(keyMatrix.rows[r], byKey.rows[r]) << r;
        joystickButton(0, c.button, false);
        for (int r = 0; r < kKeyRows; ++r) EXPECT_EQ(keyMatrix.rows[r], 0xFF) << r;
    }
}

// The axis values are well outside the dead zone, so the joystick number is the one reason these
// events are ignored; number 0 is the one that counts.
TEST_F(PiaTest, EventsFromAnotherJoystickChangeNothing)
{
    applyHostEvent(axisEvent(1, 0, -20000), KeyLayoutConsole);
    applyHostEvent(axisEvent(1, 1, 20000), KeyLayoutConsole);
    applyHostEvent(buttonEvent(SDL_JOYBUTTONDOWN, 1, 0), KeyLayoutConsole);
    applyHostEvent(buttonEvent(SDL_JOYBUTTONDOWN, 2, 1), KeyLayoutConsole);
    for (int r = 0; r < kKeyRows; ++r) EXPECT_EQ(keyMatrix.rows[r], 0xFF) << r;
}

}  // namespace
