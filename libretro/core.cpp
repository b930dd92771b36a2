// Quillon as a libretro core: the machine library behind the libretro API,
// so a libretro frontend (RetroArch and others) plays the console with its
// own menus, save states, rewind, run-ahead, netplay and achievements.
//
// The frontend owns time: every retro_run is one machine frame
// (machineRunFrame), then its picture (the 278 x 208 frame buffer,
// XRGB8888) and exactly one frame's worth of sound at 44,100 Hz are handed
// over. Input is read before the frame (input.h). The frontend's reset is
// the console's reset key, taken where the next frame starts. Save states
// are the state table's (snapshot/state.h): a fixed size per model, the
// same bytes for the same state, and a run after a load that goes exactly
// as it went before, which is what rewind, run-ahead and netplay need.
//
// The BIOS comes from the frontend's system directory (bioscv.rom,
// cslbios.rom, saloram.rom, disk.rom); the console model falls back on the
// free BIOS the build assembled and embedded here, so it plays with no file
// at all. Content is a cartridge image held in memory; with none the BIOS
// shows its own screen.
//
// The machine library keeps one machine in globals, so the core holds one
// machine per loaded copy of the library, as frontends expect.
#include <libretro.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/host.h"
#include "core/loader.h"
#include "core/machine.h"
#include "input.h"
#include "io/deck.h"
#include "memorymap.h"
#include "options.h"
#include "salora/floppy.h"
#include "snapshot/state.h"
#include "sound/psg.h"
#include "video/vdp.h"

// The free console BIOS, embedded by the build (embed.cmake).
extern const uint8_t kFreeBios[];
extern const size_t kFreeBiosSize;

namespace {

constexpr char kLibraryName[] = "Quillon";
constexpr char kExtensions[] = "bin|rom";
constexpr int kSampleRate = 44100;                              // Hz
constexpr int kFramesPerSecond = 50;                            // PAL
constexpr int kSamplesPerFrame = kSampleRate / kFramesPerSecond;  // 882
constexpr int kAudioChannels = 2;                               // the batch call takes stereo frames
constexpr float kAspectRatio = 4.0f / 3.0f;
constexpr size_t kPitch = kFrameWidth * sizeof(uint32_t);

// Files the frontend's system and save directories may hold.
constexpr char kConsoleBiosFile[] = "bioscv.rom";
constexpr char kCslBiosFile[] = "cslbios.rom";
constexpr char kSaloraBiosFile[] = "saloram.rom";
constexpr char kDiskRomFile[] = "disk.rom";
constexpr char kCassetteFile[] = "quillon.cas";       // CSAVE and CLOAD
constexpr char kPrinterFile[] = "quillon-printer.txt";
constexpr char kFloppyFile[] = "quillon-floppy.bin";  // the Salora's disk

struct Frontend {
    retro_environment_t environment = nullptr;
    retro_video_refresh_t video = nullptr;
    retro_audio_sample_t audioSample = nullptr;
    retro_audio_sample_batch_t audioBatch = nullptr;
    retro_input_poll_t inputPoll = nullptr;
    retro_input_state_t inputState = nullptr;
    retro_log_printf_t log = nullptr;
};
Frontend frontend;

struct Core {
    bool loaded = false;           // a machine is built
    bool stopped = false;          // the machine ended its run (a device's error box)
    MachineModel model = ModelCreatiVision;
    int16_t mono[kSamplesPerFrame];
    int16_t stereo[kSamplesPerFrame * kAudioChannels];
};
Core core;

__attribute__((format(printf, 2, 3))) void coreLog(retro_log_level level, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (frontend.log != nullptr) {
        frontend.log(level, "[Quillon] %s\n", text);
    } else {
        std::fprintf(stderr, "[Quillon] %s\n", text);
    }
}

std::string frontendDirectory(unsigned query)
{
    const char* directory = nullptr;
    if (!frontend.environment(query, &directory) || directory == nullptr || *directory == '\0') return ".";
    return directory;
}

// A whole file, or false when it cannot be opened or read.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes.clear();
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// The model's BIOS into the image: the system directory's file, else (the
// console only) the built-in free BIOS.
bool loadModelBios(const std::string& systemDirectory)
{
    const bool large = core.model != ModelCreatiVision;
    const char* name = core.model == ModelCsl ? kCslBiosFile : core.model == ModelSalora ? kSaloraBiosFile : kConsoleBiosFile;
    const std::string path = systemDirectory + "/" + name;
    uint8_t* destination = machineMemory.image + (large ? kLargeBiosAddress : kConsoleBiosAddress);
    const size_t expected = static_cast<size_t>(biosSizeForSettings());

    std::vector<uint8_t> bios;
    if (!readFile(path, bios)) {
        if (large) {
            coreLog(RETRO_LOG_ERROR, "the %s model needs its BIOS %s (%zu bytes) in the system directory %s",
                    core.model == ModelCsl ? "CSL" : "Salora", name, expected, systemDirectory.c_str());
            return false;
        }
        coreLog(RETRO_LOG_INFO, "no %s in the system directory %s: playing on the free BIOS", name, systemDirectory.c_str());
        return loadBiosImage(kFreeBios, kFreeBiosSize, destination) != 0;
    }
    if (bios.size() != expected) {
        coreLog(RETRO_LOG_ERROR, "%s is %zu bytes; a BIOS for this model is %zu bytes", path.c_str(), bios.size(), expected);
        return false;
    }
    coreLog(RETRO_LOG_INFO, "BIOS %s", path.c_str());
    return loadBiosImage(bios.data(), bios.size(), destination) != 0;
}

bool cartridgeRefused(const retro_game_info* game)
{
    if (game == nullptr) return false;
    const char* name = game->path != nullptr ? game->path : "the content";
    if (core.model != ModelCreatiVision) {
        coreLog(RETRO_LOG_ERROR,
                "the CSL and Salora models take no cartridge (%s): start the core without content, or choose the "
                "console model",
                name);
        return true;
    }
    if (game->data == nullptr) {
        coreLog(RETRO_LOG_ERROR, "the frontend passed no data for %s", name);
        return true;
    }
    if (!cartridgeSizeLoads(game->size)) {
        coreLog(RETRO_LOG_ERROR, "%s is %zu bytes; a cartridge image is 4, 6, 8, 10, 12, 16 or 18 KiB", name, game->size);
        return true;
    }
    return false;
}

void releaseMachine()
{
    if (!core.loaded) return;
    if (deckIsOpen()) deckFlush();
    if (core.model == ModelSalora) floppyWriteBack(settings.floppyPath);
    bootReleaseMachine();
    core.loaded = false;
}

bool bootMachine(const retro_game_info* game)
{
    core.model = optionsModel(frontend.environment);
    if (cartridgeRefused(game)) return false;

    const std::string systemDirectory = frontendDirectory(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY);
    const std::string saveDirectory = frontendDirectory(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY);
    settings = Settings{};
    settings.cslMode = core.model == ModelCsl;
    settings.saloraMode = core.model == ModelSalora;
    settings.cassettePath = saveDirectory + "/" + kCassetteFile;
    settings.printerPath = saveDirectory + "/" + kPrinterFile;
    settings.floppyPath = saveDirectory + "/" + kFloppyFile;
    settings.diskRomPath = systemDirectory + "/" + kDiskRomFile;
    if (game != nullptr && game->path != nullptr) settings.romPath = game->path;

    hostUseHeadless();
    runLimits = RunLimits{};
    runLimits.pacing = false;
    quitRequested = kQuitNone;
    psgInit(kPsgClockHz, kSampleRate);
    inputReleaseAll();
    core.loaded = true;
    core.stopped = false;

    if (!bootCreateMachine()) {
        releaseMachine();
        return false;
    }
    // Every device at its start-up value, whatever a machine loaded before
    // in this process left behind.
    stateReset();
    if (!loadModelBios(systemDirectory)) {
        releaseMachine();
        return false;
    }
    if (core.model == ModelSalora && !floppyLoad(settings.floppyPath))
        coreLog(RETRO_LOG_WARN, "no %s in the system directory %s: the floppy drive has no ROM", kDiskRomFile,
                systemDirectory.c_str());
    if (game != nullptr) {
        loadCartridgeImage(static_cast<const uint8_t*>(game->data), game->size);
    } else {
        cartridgeMapClear();
    }
    cpuReset(cpu);
    return true;
}

// One frame's sound, the mono generator's samples on both channels.
void playFrameSound()
{
    if (core.stopped) {
        std::memset(core.mono, 0, sizeof core.mono);
    } else {
        psgRender(core.mono, kSamplesPerFrame);
    }
    for (int i = 0; i < kSamplesPerFrame; ++i) {
        core.stereo[kAudioChannels * i] = core.mono[i];
        core.stereo[kAudioChannels * i + 1] = core.mono[i];
    }
    size_t sent = 0;
    while (sent < kSamplesPerFrame) {
        const size_t taken = frontend.audioBatch(core.stereo + kAudioChannels * sent, kSamplesPerFrame - sent);
        if (taken == 0) break;
        sent += taken;
    }
}

} // namespace

extern "C" {

RETRO_API unsigned retro_api_version(void)
{
    return RETRO_API_VERSION;
}

RETRO_API void retro_set_environment(retro_environment_t environment)
{
    frontend.environment = environment;
    retro_log_callback log{};
    if (environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log)) frontend.log = log.log;
    bool noGame = true;
    environment(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &noGame);
    optionsOffer(environment);
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t video)
{
    frontend.video = video;
}

RETRO_API void retro_set_audio_sample(retro_audio_sample_t sample)
{
    frontend.audioSample = sample;
}

RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t batch)
{
    frontend.audioBatch = batch;
}

RETRO_API void retro_set_input_poll(retro_input_poll_t poll)
{
    frontend.inputPoll = poll;
}

RETRO_API void retro_set_input_state(retro_input_state_t state)
{
    frontend.inputState = state;
}

RETRO_API void retro_init(void)
{
}

RETRO_API void retro_deinit(void)
{
    releaseMachine();
}

RETRO_API void retro_get_system_info(retro_system_info* info)
{
    *info = retro_system_info{};
    info->library_name = kLibraryName;
    info->library_version = QUILLON_CORE_VERSION;
    info->valid_extensions = kExtensions;
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info)
{
    *info = retro_system_av_info{};
    info->geometry.base_width = kFrameWidth;
    info->geometry.base_height = kFrameHeight;
    info->geometry.max_width = kFrameWidth;
    info->geometry.max_height = kFrameHeight;
    info->geometry.aspect_ratio = kAspectRatio;
    info->timing.fps = kFramesPerSecond;
    info->timing.sample_rate = kSampleRate;
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned)
{
}

RETRO_API bool retro_load_game(const retro_game_info* game)
{
    releaseMachine();
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!frontend.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        coreLog(RETRO_LOG_ERROR, "the frontend cannot show XRGB8888 pictures");
        return false;
    }
    if (!bootMachine(game)) return false;

    frontend.environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(kInputDescriptors));
    retro_keyboard_callback keyboard{inputKeyboardEvent};
    frontend.environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
    memoryMapOffer(frontend.environment, core.model);
    bool achievements = true;
    frontend.environment(RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS, &achievements);
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t)
{
    return false;
}

RETRO_API void retro_unload_game(void)
{
    releaseMachine();
}

RETRO_API unsigned retro_get_region(void)
{
    return RETRO_REGION_PAL;
}

RETRO_API void retro_reset(void)
{
    if (!core.loaded) return;
    // The reset key; it also takes a device's error box away.
    machinePressReset();
    quitRequested = kQuitNone;
    core.stopped = false;
}

RETRO_API void retro_run(void)
{
    frontend.inputPoll();
    if (core.loaded && !core.stopped) {
        inputApply(core.model, frontend.inputState);
        if (machineRunFrame() != FrameDone) {
            core.stopped = true;
            coreLog(RETRO_LOG_ERROR, "the machine stopped (a device's error box); reset to go on");
        }
    }
    frontend.video(core.loaded ? machineMemory.frameBuffer : nullptr, kFrameWidth, kFrameHeight, kPitch);
    playFrameSound();
}

RETRO_API size_t retro_serialize_size(void)
{
    return core.loaded ? stateSaveSize() : 0;
}

RETRO_API bool retro_serialize(void* data, size_t size)
{
    return core.loaded && stateSave(static_cast<uint8_t*>(data), size);
}

// A refused state changes nothing. A loaded one takes a device's error box
// away with the rest of the old machine.
RETRO_API bool retro_unserialize(const void* data, size_t size)
{
    if (!core.loaded) return false;
    if (!stateLoad(static_cast<const uint8_t*>(data), size)) {
        coreLog(RETRO_LOG_WARN, "a save state of %zu bytes was refused: it is not of this model and version", size);
        return false;
    }
    quitRequested = kQuitNone;
    core.stopped = false;
    return true;
}

RETRO_API void retro_cheat_reset(void)
{
}

RETRO_API void retro_cheat_set(unsigned, bool, const char*)
{
}

RETRO_API void* retro_get_memory_data(unsigned id)
{
    if (!core.loaded) return nullptr;
    switch (id) {
    case RETRO_MEMORY_SYSTEM_RAM: return machineMemory.image;
    case RETRO_MEMORY_VIDEO_RAM: return vdp.vram;
    default: return nullptr;
    }
}

RETRO_API size_t retro_get_memory_size(unsigned id)
{
    if (!core.loaded) return 0;
    switch (id) {
    case RETRO_MEMORY_SYSTEM_RAM: return memoryMapRamSize(core.model);
    case RETRO_MEMORY_VIDEO_RAM: return kVramSize;
    default: return 0;
    }
}

} // extern "C"
