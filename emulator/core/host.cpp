// The host calls and their headless defaults.
#include "core/host.h"

#include <chrono>
#include <thread>

namespace {

void headlessPresent(const uint32_t*, int, int) {}
void headlessNothing() {}

// Entries match Host's fields by position, so a new field without an entry here would be a null
// pointer that crashes when called.
constexpr Host kHeadlessHost = {
    headlessPresent,
    headlessNothing,
    headlessNothing,
    headlessNothing,
};

const std::chrono::steady_clock::time_point kClockStart = std::chrono::steady_clock::now();

} // namespace

// Copied from a constant, so the calls are usable even before main begins.
Host host = kHeadlessHost;

void hostUseHeadless()
{
    host = kHeadlessHost;
}

void hostPresent(const uint32_t* pixels, int width, int height)
{
    host.present(pixels, width, height);
}

void hostAudioPause()
{
    host.audioPause();
}

void hostAudioResume()
{
    host.audioResume();
}

void hostTraceStepWait()
{
    host.traceStepWait();
}

uint32_t hostTicksMs()
{
    const auto elapsed = std::chrono::steady_clock::now() - kClockStart;
    // The cast keeps the low 32 bits; unsigned subtraction still gives the right interval across
    // the wrap: 5 - 4294967290 is 11.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void hostSleepMs(uint32_t milliseconds)
{
    // May sleep longer than asked, so pacing should measure with hostTicksMs.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
