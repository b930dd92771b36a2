// A small libretro frontend for the tests and the benchmark: loads a core
// with dlopen, answers its environment calls, keeps its pictures, sound and
// log, and plays the RetroPads and keyboard a test asks for.
//
// A core's callbacks carry no context, so there is one frontend per
// process: the global `frontend`. Each frontendOpen loads the core afresh
// (its globals start again), and frontendClose unloads it.
#pragma once
#include <libretro.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The core's entry points.
struct CoreApi {
    void* handle = nullptr;
    unsigned (*apiVersion)() = nullptr;
    void (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*setEnvironment)(retro_environment_t) = nullptr;
    void (*setVideoRefresh)(retro_video_refresh_t) = nullptr;
    void (*setAudioSample)(retro_audio_sample_t) = nullptr;
    void (*setAudioSampleBatch)(retro_audio_sample_batch_t) = nullptr;
    void (*setInputPoll)(retro_input_poll_t) = nullptr;
    void (*setInputState)(retro_input_state_t) = nullptr;
    void (*getSystemInfo)(retro_system_info*) = nullptr;
    void (*getSystemAvInfo)(retro_system_av_info*) = nullptr;
    bool (*loadGame)(const retro_game_info*) = nullptr;
    void (*unloadGame)() = nullptr;
    void (*run)() = nullptr;
    void (*reset)() = nullptr;
    size_t (*serializeSize)() = nullptr;
    bool (*serialize)(void*, size_t) = nullptr;
    bool (*unserialize)(const void*, size_t) = nullptr;
    void* (*getMemoryData)(unsigned) = nullptr;
    size_t (*getMemorySize)(unsigned) = nullptr;
};

// What the frontend offers and what it saw.
struct Frontend {
    CoreApi core;

    // Offered to the core.
    std::string systemDirectory;
    std::string saveDirectory;
    unsigned optionsVersion = 2;                   // answer to GET_CORE_OPTIONS_VERSION
    std::map<std::string, std::string> variables;  // option values by key
    uint16_t pads[2] = {0, 0};                     // held RetroPad buttons, bit = button id
    bool keepPictures = true;                      // false: pictures and sound are only counted

    // Seen from the core.
    std::string log;                               // every log line, in order
    int optionsCall = -1;                          // 2 V2, 1 V1, 0 SET_VARIABLES; -1 none
    std::vector<std::string> optionCategories;     // V2 category keys
    std::vector<std::string> optionKeys;           // keys of the options offered
    std::vector<std::vector<std::string>> optionValues;  // their values, in order
    bool noGameSupported = false;
    bool achievementsSupported = false;
    int pixelFormat = -1;
    retro_keyboard_event_t keyboard = nullptr;
    std::vector<retro_input_descriptor> inputDescriptors;
    std::vector<std::string> inputDescriptorNames;
    std::vector<retro_memory_descriptor> memoryDescriptors;

    // The last picture, copied out of the core (0x00RRGGBB after masking
    // the unused byte), and sound per run.
    std::vector<uint32_t> picture;
    unsigned width = 0, height = 0;
    size_t pitch = 0;
    int picturesShown = 0;
    std::vector<int16_t> sound;                    // every stereo sample pair handed over
    size_t lastRunFrames = 0;                      // stereo frames handed over in the last run
    int audioCallsSingle = 0;                      // retro_audio_sample calls (the core should use none)
};
extern Frontend frontend;

// Loads the core at `path` afresh (RTLD_LOCAL), resolves its entry points,
// installs the callbacks and calls retro_init. The options, directories and
// version fields of `frontend` set beforehand stay. False with the reason
// in `error`.
bool frontendOpen(const std::string& path, std::string& error);
// retro_deinit, then unloads the core.
void frontendClose();

// retro_load_game with the bytes of `content` (no content: empty path).
bool frontendLoad(const std::string& contentPath);
bool frontendLoadBytes(const std::vector<uint8_t>& bytes, const std::string& name);

// retro_run `frames` times.
void frontendRun(int frames);

// A key of the keyboard pressed or released through the core's callback.
void frontendKey(unsigned retroKey, bool down);

// The byte the memory descriptors show at `address`; false when none maps it.
bool frontendReadMapped(uint32_t address, uint8_t& value);

std::vector<uint8_t> frontendReadFile(const std::string& path);
