// Video-port trace: the register line, the screen summary, and the wait
// for F11/F12 driven by events pushed into the SDL queue.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "core/machine.h"
#include "desktop/desktophost.h"
#include "video/vdp.h"
#include "video/vdptrace.h"

namespace {

// The fixture gives each test the same known register values, status and trace level, then puts
// the shared globals back. Tests that stop the trace must queue the key before the traced access,
// because the wait runs inside that call and nothing else can supply it.
class VdpTrace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        desktopHostInstall();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override
    {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The explicit length of 16 keeps zero bytes, which a C-string construction would stop at.
        // All 16 bytes are saved although only the first eight are overwritten below.
        savedRegisters = std::string(reinterpret_cast<char*>(vdp.registers), 16);
        savedStatus = vdp.status;
        const uint8_t regs[8] = {0x02, 0xE2, 0x06, 0xFF, 0x03, 0x36, 0x07, 0xF4};
        std::memcpy(vdp.registers, regs, 8);
        vdp.status = 0x9F;
        settings.vdpTraceLevel = 1;
        vdpTraceStop = 0;
    }
    void TearDown() override
    {
        std::memcpy(vdp.registers, savedRegisters.data(), 16);
        vdp.status = savedStatus;
        settings.vdpTraceLevel = 0;
        vdpTraceStop = 0;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // ASSERT_EQ returns only from this helper, so a failed push marks the test failed but does not
    // stop it.
    static void pushKey(SDL_Keycode key, Uint32 type = SDL_KEYDOWN)
    {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    static int queued()
    {
        // Pumping first moves pending input into the queue; a null buffer with SDL_PEEKEVENT then
        // counts the events without removing them.
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    static std::string traced(int kind)
    {
        testing::internal::CaptureStdout();
        vdpTraceAccess(kind);
        return testing::internal::GetCapturedStdout();
    }

    std::string savedRegisters;
    uint8_t savedStatus = 0;
};

TEST_F(VdpTrace, SilentUntilStopRequested)
{
    pushKey(SDLK_F11);
    EXPECT_EQ(traced(VdpTraceWriteControl), "");
    EXPECT_EQ(queued(), 1);   // no wait happened: the key is still queued
}

TEST_F(VdpTrace, RegisterLineForEachAccessKind)
{
    const char* const prefix = "R0:02 R1:E2 R2:06 R3:FF R4:03 R5:36 R6:07 R7:F4 SR:9F <-- VDP ";
    const struct {
        int kind;
        const char* word;
    } cases[] = {{0, "READ DATA"}, {1, "READ CONTROL"}, {2, "WRITE DATA"}, {3, "WRITE CONTROL"}};
    vdpTraceStop = 1;
    // F12 leaves vdpTraceStop at 1, so the flag is set once before the loop, while each access
    // uses up one key and needs a fresh one.
    for (const auto& c : cases) {
        pushKey(SDLK_F12);   // step: stay stopped
        EXPECT_EQ(traced(c.kind), std::string(prefix) + c.word + "\n");
        EXPECT_EQ(vdpTraceStop, 1);
    }
}

TEST_F(VdpTrace, WaitDropsEverythingButF11AndF12)
{
    vdpTraceStop = 1;
    pushKey(SDLK_a);
    // A key release must not end the wait: if it did, the quit event, the F11 press and the b key
    // would remain and the count below would be 3.
    pushKey(SDLK_F11, SDL_KEYUP);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    pushKey(SDLK_F11);
    pushKey(SDLK_b);        // after the F11: left for the emulation
    const std::string out = traced(VdpTraceReadStatus);
    EXPECT_EQ(vdpTraceStop, 0);
    // Only the b key is left, as the wait takes events in order and ends at the F11 press.
    EXPECT_EQ(queued(), 1);
    // Stopped no longer: the next access prints nothing.
    EXPECT_EQ(traced(VdpTraceReadStatus), "");
    EXPECT_NE(out.find("READ CONTROL"), std::string::npos);
}

TEST_F(VdpTrace, SecondLevelAddsScreenSummary)
{
    settings.vdpTraceLevel = 2;
    vdpTraceStop = 1;
    pushKey(SDLK_F11);
    // Table addresses are register values times a fixed step: R2 0x06 * 0x400 = $1800, R3 0xFF *
    // 0x40 = $3FC0, R4 0x03 * 0x800 = $1800, R5 0x36 * 0x80 = $1B00, R6 0x07 * 0x800 = $3800. R1
    // 0xE2 has bits 7, 6 and 1 set, giving 16k, BLANK ENABLED and 16x16.
    EXPECT_EQ(traced(VdpTraceWriteData),
              "R0:02 R1:E2 R2:06 R3:FF R4:03 R5:36 R6:07 R7:F4 SR:9F <-- VDP WRITE DATA\n"
              "MODE         : Graphics Mode 2 (Bitmap)\n"
              "EXTERNAL     : DISABLED\n"
              "VDP RAM      : 16k\n"
              "BLANK        : ENABLED\n"
              "SPRITE SIZE  : 16x16\n"
              "MAGNIFIED    : 1x\n"
              "NAME TABLE   : $1800\n"
              "COLOUR TABLE : $3FC0\n"
              "PATTERN TABLE: $1800\n"
              "SPRITE ATTR. : $1B00\n"
              "SPRITE PATT. : $3800\n");
}

TEST_F(VdpTrace, SummaryDecodesRawRegisters)
{
    // Oversized values show that the addresses are not masked to the 16k range: R2 0xFF * 0x400
    // prints as $3FC00 and R4 0xFF * 0x800 as $7F800.
    const uint8_t regs[8] = {0x01, 0x11, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    std::memcpy(vdp.registers, regs, 8);
    testing::internal::CaptureStdout();
    vdpTraceSummary();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "MODE         : 40 x 32 Text Mode\n"
              "EXTERNAL     : ENABLED\n"
              "VDP RAM      : 4k\n"
              "BLANK        : DISABLED\n"
              "SPRITE SIZE  : 8x8\n"
              "MAGNIFIED    : 2x\n"
              "NAME TABLE   : $3FC00\n"
              "COLOUR TABLE : $0000\n"
              "PATTERN TABLE: $7F800\n"
              "SPRITE ATTR. : $7F80\n"
              "SPRITE PATT. : $0000\n");
}

TEST_F(VdpTrace, SummaryModeNames)
{
    // The mode comes from bit 1 of R0 and bits 4 and 3 of R1. None or exactly one set names a
    // mode; any combination of them is "Unknown".
    const struct {
        uint8_t r0, r1;
        const char* name;
    } cases[] = {
        {0x00, 0x00, "Graphics Mode 1"},          {0x00, 0x08, "Multicolour Mode"},
        {0x00, 0x10, "40 x 32 Text Mode"},        {0x02, 0x00, "Graphics Mode 2 (Bitmap)"},
        {0x02, 0x08, "Unknown"},                  {0x00, 0x18, "Unknown"},
        {0x02, 0x10, "Unknown"},                  {0x02, 0x18, "Unknown"},
    };
    for (const auto& c : cases) {
        vdp.registers[0] = c.r0;
        vdp.registers[1] = c.r1;
        testing::internal::CaptureStdout();
        vdpTraceSummary();
        const std::string out = testing::internal::GetCapturedStdout();
        // Only the first output line is compared, since the rest also depends on registers this
        // loop leaves at their SetUp values.
        EXPECT_EQ(out.substr(0, out.find('\n')), std::string("MODE         : ") + c.name);
    }
}

} // namespace
