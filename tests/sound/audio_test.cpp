// Audio device: both qualities through the dummy driver, the pause helpers
// and the open failure.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <mutex>

#include "core/machine.h"
#include "desktop/audio.h"
#include "sound/psg.h"

namespace {

// Each test may change the global settings and leave the device open: the fixture puts the
// settings back and closes the device whatever the outcome.
class AudioDeviceTest : public ::testing::Test {
protected:
    // SDL picks its driver when the audio subsystem starts, so this has to precede SetUp; the
    // final 1 overrides a driver already set in the environment.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

    void SetUp() override
    {
        // Copied before the assertion because TearDown runs even when SetUp fails, and would
        // otherwise restore an unfilled copy.
        saved = settings;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        SDL_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        settings = saved;
    }
    Settings saved;
};

TEST_F(AudioDeviceTest, OpensPausedAtTheRequestedFormatForEachQuality)
{
    struct Case {
        int quality;
        int rate;
        int buffer;
        double ticksPerSample;
    };
    // Ticks per sample are clock / (16 * rate): 2000000 / (16 * 44100) = 2.834, and twice that at
    // half the rate.
    const Case cases[] = {
        {1, 44100, 882, 2.834},
        {0, 22050, 442, 5.669},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        settings.soundQuality = c.quality;
        // Cleared so that the rate checked below must come from this open, not from the previous
        // case.
        psg.sampleRate = 0;
        ASSERT_EQ(openAudioDevice(), 1) << SDL_GetError();
        EXPECT_EQ(audioGranted.freq, c.rate);
        EXPECT_EQ(audioGranted.format, AUDIO_S16LSB);
        EXPECT_EQ(audioGranted.channels, 1);
        EXPECT_EQ(audioGranted.samples, c.buffer);
        EXPECT_EQ(psg.sampleRate, c.rate);
        EXPECT_EQ(psg.clock, 2000000);
        EXPECT_NEAR(psg.ticksPerSample, c.ticksPerSample, 0.001);
        EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
        // The legacy API holds one device at a time, so the next case could not open without this.
        SDL_CloseAudio();
    }
}

TEST_F(AudioDeviceTest, ResumeStaysPausedWhileADemoIsRecorded)
{
    ASSERT_EQ(openAudioDevice(), 1);
    settings.demoRecording = 0;
    audioResume();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    audioPause();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    settings.demoRecording = 1;
    audioResume();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
}

TEST_F(AudioDeviceTest, FailedOpenIsReportedAndReturnsZero)
{
    ASSERT_EQ(openAudioDevice(), 1);
    // The legacy device is already open: a second open fails.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(openAudioDevice(), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Searching back from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(err.rfind("Error opening audio device SDL: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

// The device's own thread plays while the emulation thread writes: every
// byte reaches the registers exactly once.
TEST_F(AudioDeviceTest, DeviceThreadAppliesEveryQueuedByteOnce)
{
    settings.soundQuality = 1;
    ASSERT_EQ(openAudioDevice(), 1);
    {
        std::lock_guard<std::mutex> guard(psgQueue.lock);
        psgQueue.count = 0;
        psgQueue.appliedCount = 0;
        psgQueue.appliedSum = 0;
    }
    settings.demoRecording = 0;
    audioResume();

    constexpr int kBatches = 5;
    constexpr int kBatch = 1000;
    uint64_t sum = 0;
    for (int b = 0; b < kBatches; ++b) {
        for (int i = 0; i < kBatch; ++i) {
            // The cast wraps modulo 256, and the sum adds the wrapped byte, as the queue's own sum
            // must.
            const uint8_t value = static_cast<uint8_t>(b * 31 + i);
            cycleClock.fetch_add(40);
            psgWrite(value);
            sum += value;
        }
        // Let the device drain the queue before the next batch.
        for (;;) {
            {
                // The inner block frees the lock before the delay, so the callback can get at the
                // queue meanwhile.
                std::lock_guard<std::mutex> guard(psgQueue.lock);
                if (psgQueue.count == 0) break;
            }
            SDL_Delay(1);
        }
    }
    audioPause();  // returns once no callback is running
    // Read without the lock, which is sound only after the pause.
    EXPECT_EQ(psgQueue.appliedCount, uint64_t{kBatches * kBatch});
    EXPECT_EQ(psgQueue.appliedSum, sum);
}

}  // namespace
