// Two emulators playing the demo cartridge over the loopback interface.
//
// Real `quillon` processes play one or both sides. Where a side must be
// looked into (its memory after the handshake, its key matrix, its reset) or
// fed keys, that side runs inside this test on the same machine code, link
// and scanline hook as the program, with a script of host events taken one
// per frame as the program takes them. The two machines only stay in step
// if both see every key in the same frame: any difference in what the
// programs do shows at once in the cycle clocks the sides compare each frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu6502.h"
#include "core/host.h"
#include "core/loader.h"
#include "core/machine.h"
#include "desktop/desktophost.h"
#include "desktop/netlink.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "machine_harness.h"
#include "net_peer.h"
#include "process.h"
#include "video/vdp.h"

namespace {

const std::string kBuildDir = QUILLON_BUILD_DIR;
const std::string kBiosPath = kBuildDir + "/bios/bioscv.rom";
const std::string kCartPath = kBuildDir + "/roms/cart.bin";
constexpr uint16_t kBiosAddress = 0xF800;
constexpr uint16_t kFrameCount = 0x0008;   // BIOS RAM: frames counted since reset
constexpr int kListenWaitMs = 15000;
constexpr int kProcessTimeoutSeconds = 60;
constexpr uint64_t kFrameCap = 5000;       // scripts end with Escape long before this

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string marked(const char* text) { return std::string(1, kStatusMark) + text; }

// Runs the emulator with the link on `port`.
ProcessResult runQuillon(uint16_t port, const std::vector<std::string>& args, int timeoutSeconds = kProcessTimeoutSeconds)
{
    std::vector<std::string> argv = {QUILLON_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.workingDirectory = kBuildDir;   // where bios/bioscv.rom and roms/cart.bin are
    options.timeoutSeconds = timeoutSeconds;
    options.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", netPortEnvironment(port)};   // headless, silent
    return runProcess(argv, options);
}

// Host events for this side, one per frame; a frame with nothing to do gets
// an event the link ignores.
class EventScript {
public:
    EventScript& idle(int frames)
    {
        for (int i = 0; i < frames; ++i) push(SDL_USEREVENT, 0);
        return *this;
    }
    EventScript& down(SDL_Keycode key) { return push(SDL_KEYDOWN, key); }
    EventScript& up(SDL_Keycode key) { return push(SDL_KEYUP, key); }
    int frames() const { return frames_; }

private:
    EventScript& push(Uint32 type, SDL_Keycode key)
    {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = key;
        EXPECT_EQ(SDL_PushEvent(&event), 1);
        ++frames_;
        return *this;
    }
    int frames_ = 0;
};

class NetPlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        ASSERT_EQ(SDLNet_Init(), 0) << SDLNet_GetError();
        desktopHostInstall();
        netLink = NetLink{nullptr, nullptr, 0, 0, {0, 0}, nullptr, kNetPeerTimeoutMs, 0};
        keyMatrixRelease();
        pia = Pia{};
    }

    void TearDown() override
    {
        unsetenv(kNetPortVariable);
        hostUseHeadless();
        netClose();
        harnessShutdown();
        SDLNet_Quit();
        SDL_Quit();
        keyMatrixRelease();
        quitRequested = 0;
    }

    // Runs this side until its script's Escape ends the run.
    void play()
    {
        testing::internal::CaptureStdout();
        harnessRunFrames(kFrameCap, desktopFrameInput);
        localOut = testing::internal::GetCapturedStdout();
        EXPECT_LT(runLimits.framesRun, kFrameCap) << "the script's Escape should have ended the run";
        netClose();   // as the program's exit would
    }

    uint16_t frameCount() const
    {
        return uint16_t(machineMemory.image[kFrameCount] | machineMemory.image[kFrameCount + 1] << 8);
    }

    std::string localOut;
};

TEST_F(NetPlayTest, TwoProgramsStayInStepAndALostPeerEndsTheOther)
{
    // Each row: which side is killed (after a few seconds of play); the other
    // must notice, end its run and exit normally.
    for (bool killServer : {true, false}) {
        SCOPED_TRACE(killServer ? "server killed" : "client killed");
        const int shortLife = 6;   // seconds: about 300 frames at 50 a second
        ProcessResult server, client;
        const uint16_t port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        std::thread serverThread(
            [&] { server = runQuillon(port, {"-n", "1"}, killServer ? shortLife : kProcessTimeoutSeconds); });
        ASSERT_TRUE(waitForListener(port, kListenWaitMs));
        std::thread clientThread(
            [&] { client = runQuillon(port, {"-n", "2", "-i", "127.0.0.1"}, killServer ? kProcessTimeoutSeconds : shortLife); });
        clientThread.join();
        serverThread.join();

        const ProcessResult& survivor = killServer ? client : server;
        const ProcessResult& killed = killServer ? server : client;
        EXPECT_TRUE(killed.signalled);
        EXPECT_FALSE(survivor.signalled) << "the survivor had to be killed: it did not notice the lost peer";
        EXPECT_EQ(survivor.exitStatus, 0);
        EXPECT_TRUE(has(survivor.out, marked(" Network play begins\n"))) << survivor.out;
        EXPECT_FALSE(has(survivor.out, "Out of sync!"));
        EXPECT_FALSE(has(survivor.err, "BR:")) << survivor.err;
    }
    // Both played the same title: the server's status lines show its loads.
}

TEST_F(NetPlayTest, ClientStartsFromTheServersMemoryAndItsKeysReachTheServer)
{
    ProcessResult server;
    const uint16_t port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    useNetPort(port);
    std::thread serverThread([&] { server = runQuillon(port, {"-n", "1"}); });
    ASSERT_TRUE(waitForListener(port, kListenWaitMs));

    // This side is player 2: a machine whose memory the handshake replaces.
    ASSERT_TRUE(harnessBootImage(ModelCreatiVision, {0xEA}, 0x0200));
    settings.playerNumber = 2;
    settings.remoteHost = "127.0.0.1";
    ASSERT_EQ(netOpen(), 1);
    ASSERT_EQ(netHandshake(), 1);

    // What the server holds: RAM zero, the rest 0xFF, the 8 KiB demo at
    // 0xA000, the BIOS at 0xF800; pages 7, A, B mapped, pages 4 and 7
    // mirrored with 0x4FFF.
    std::vector<uint8_t> expected(kNetImageSize, 0xFF);
    std::fill(expected.begin(), expected.begin() + 0x400, 0x00);
    const std::vector<uint8_t> cart = fileBytes(kCartPath), bios = fileBytes(kBiosPath);
    ASSERT_EQ(cart.size(), 8192u);
    ASSERT_EQ(bios.size(), 2048u);
    std::copy(cart.begin(), cart.end(), expected.begin() + 0xA000);
    std::copy(bios.begin(), bios.end(), expected.begin() + kBiosAddress);
    EXPECT_EQ(std::memcmp(machineMemory.image, expected.data(), kNetImageSize), 0);
    for (int page = 0; page < kPageCount; ++page) {
        EXPECT_EQ(cartridgeMap.pageMapped[page] != 0, page == 0x7 || page == 0xA || page == 0xB) << page;
        EXPECT_EQ(cartridgeMap.pageMask[page], (page == 0x4 || page == 0x7) ? 0x4FFFu : 0xFFFFu) << page;
    }

    // Player 2 steers and fires; its F3 and z do nothing; then Escape.
    EventScript script;
    script.idle(60)
        .down(SDLK_LEFT).idle(25).up(SDLK_LEFT)
        .down(SDLK_LCTRL).idle(3).up(SDLK_LCTRL)
        .down(SDLK_F3).down(SDLK_z).idle(5).up(SDLK_z)
        .down(SDLK_UP).idle(100)                    // still held at the end
        .down(SDLK_ESCAPE);
    cpuReset(cpu);
    play();

    EXPECT_EQ(netLink.outOfSyncFrames, 0u);
    EXPECT_FALSE(has(localOut, "Out of sync!"));
    EXPECT_EQ(runLimits.framesRun, uint64_t(script.frames()));
    EXPECT_EQ(keyMatrix.rows[kRowFB], 0xF7) << "up held by player 2";
    EXPECT_EQ(keyMatrix.rows[kRowFE], 0xFF);
    EXPECT_EQ(keyMatrix.rows[kRowFD], 0xFF);
    EXPECT_EQ(keyMatrix.rows[kRowF7], 0xFF);
    EXPECT_GT(frameCount(), 150) << "player 2's F3 did not reset the machine";
    // Player 2's ship (sprite 1) went left and then up from where it starts.
    EXPECT_LT(vdp.vram[vdp.spriteAttributeTable + 4 + 1], 176);
    EXPECT_LT(vdp.vram[vdp.spriteAttributeTable + 4 + 0], 150);

    serverThread.join();
    EXPECT_FALSE(server.signalled) << "closing the client must end the server's run";
    EXPECT_EQ(server.exitStatus, 0);
    EXPECT_FALSE(has(server.out, "Out of sync!")) << "the server saw the same keys in the same frames";
    EXPECT_TRUE(has(server.out, marked(" BIOS Loaded OK\n")));
}

TEST_F(NetPlayTest, ServerKeysAndResetReachTheClientInTheSameFrame)
{
    // This side is player 1 with the BIOS and the demo cartridge.
    ASSERT_TRUE(harnessBoot(ModelCreatiVision, kBiosPath, kBiosAddress));
    settings.playerNumber = 1;
    settings.romPath = kCartPath;
    ASSERT_NE(loadCartridge(settings.romPath), 0);
    const uint16_t port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    useNetPort(port);
    ASSERT_EQ(netOpen(), 1);

    ProcessResult client;
    std::thread clientThread([&] { client = runQuillon(port, {"-n", "2", "-i", "127.0.0.1"}); });
    testing::internal::CaptureStdout();
    const int handshake = netHandshake();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(handshake, 1);

    EventScript script;
    script.idle(60)
        .down(SDLK_RIGHT).idle(20).up(SDLK_RIGHT)
        .down(SDLK_z).idle(2).up(SDLK_z)
        .down(SDLK_LSHIFT).idle(3).up(SDLK_LSHIFT)   // fire 2: the demo's next screen
        .idle(60)
        .down(SDLK_F3)                               // reset both machines
        .idle(80)
        .down(SDLK_DOWN).idle(10)                    // still held at the end
        .down(SDLK_ESCAPE);
    cpuReset(cpu);
    play();

    EXPECT_EQ(netLink.outOfSyncFrames, 0u);
    EXPECT_EQ(runLimits.framesRun, uint64_t(script.frames()));
    EXPECT_EQ(keyMatrix.rows[kRowFE], 0xFD) << "down held by player 1";
    EXPECT_EQ(keyMatrix.rows[kRowFD], 0xFF) << "z released";
    // Reset 92 frames before the end: the BIOS started counting again.
    EXPECT_LT(frameCount(), 92);
    EXPECT_EQ(vdp.screenMode, 1) << "the demo restarted on its title screen";

    clientThread.join();
    EXPECT_FALSE(client.signalled) << "closing the server must end the client's run";
    EXPECT_EQ(client.exitStatus, 0);
    EXPECT_TRUE(has(client.out, marked(" Network play begins\n")));
    EXPECT_FALSE(has(client.out, "Out of sync!")) << "the client saw the keys and the reset in the same frames";
}

TEST_F(NetPlayTest, ClientWithoutServerAddressStopsWithAClearMessage)
{
    const ProcessResult r = runQuillon(freeLoopbackPort(), {"-n", "2"}, 20);
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.exitStatus, 3) << "the machine cannot start";
    EXPECT_TRUE(has(r.err, "-i")) << r.err;
    EXPECT_TRUE(has(r.out, marked(" *ERROR* Initialising sockets\n"))) << r.out;
    EXPECT_FALSE(has(r.out, "Network play begins"));
}

}  // namespace
