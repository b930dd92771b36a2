// Test entry point: every test runs headless. The dummy video and audio
// drivers are set before anything starts SDL (unless the caller chose
// others, e.g. a window test under Xvfb), and programs the tests start
// inherit them.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
