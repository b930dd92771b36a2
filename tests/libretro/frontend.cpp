// A small libretro frontend for the tests and the benchmark (frontend.h).
#include "frontend.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// Plays the part of a libretro frontend inside a test process. Opening a core resolves its entry
// points and hands it the callbacks below; from then on the core calls back during init, load and
// run, and those callbacks read the test's settings from the global `frontend` and record there
// what the core sent. The order is settings first, then open, load, run and close, because a core
// may ask for options and directories as soon as it has the environment callback. Closing resets
// only the entry points, so what was recorded can still be read afterwards.
Frontend frontend;

namespace {

constexpr uint32_t kUnusedByte = 0x00FFFFFF;   // XRGB8888: the top byte means nothing
constexpr int kStereo = 2;

// Kept outside the load function so that the pointers handed over in retro_game_info stay valid
// after retro_load_game returns, until the next load with content replaces them.
std::vector<uint8_t> loadedContent;            // the bytes the core was given
std::string loadedPath;

// The level is dropped and no newline is added. A message longer than 2047 characters is cut,
// since vsnprintf stops at the buffer's size and still ends the text with a null.
void logLine(retro_log_level, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    frontend.log += text;
}

// Adds one list per option, so optionValues[i] belongs to optionKeys[i] when the options come
// through the V1 or V2 call. The array ends at a null value or, when full, at its fixed size.
void noteOptionValues(const retro_core_option_value* values)
{
    std::vector<std::string> names;
    for (int i = 0; i < RETRO_NUM_CORE_OPTION_VALUES_MAX && values[i].value != nullptr; ++i) names.push_back(values[i].value);
    frontend.optionValues.push_back(names);
}

bool environment(unsigned command, void* data)
{
    switch (command) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback*>(data)->log = logLine;
        return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        frontend.noGameSupported = *static_cast<const bool*>(data);
        return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        *static_cast<unsigned*>(data) = frontend.optionsVersion;
        return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
        // False makes a core that offers V2 options fall back to an older call. Version 1 is
        // refused here but accepted by SET_CORE_OPTIONS, and version 0 leaves SET_VARIABLES.
        if (frontend.optionsVersion < 2) return false;
        const auto* options = static_cast<const retro_core_options_v2*>(data);
        frontend.optionsCall = 2;
        for (const retro_core_option_v2_category* c = options->categories; c != nullptr && c->key != nullptr; ++c)
            frontend.optionCategories.push_back(c->key);
        for (const retro_core_option_v2_definition* d = options->definitions; d->key != nullptr; ++d) {
            frontend.optionKeys.push_back(d->key);
            noteOptionValues(d->values);
        }
        return true;
    }
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS: {
        if (frontend.optionsVersion < 1) return false;
        frontend.optionsCall = 1;
        for (const auto* d = static_cast<const retro_core_option_definition*>(data); d->key != nullptr; ++d) {
            frontend.optionKeys.push_back(d->key);
            noteOptionValues(d->values);
        }
        return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES:
        frontend.optionsCall = 0;
        for (const auto* v = static_cast<const retro_variable*>(data); v->key != nullptr; ++v) frontend.optionKeys.push_back(v->key);
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* variable = static_cast<retro_variable*>(data);
        const auto found = frontend.variables.find(variable->key);
        if (found == frontend.variables.end()) return false;
        // Points into the map's own string, so it holds until that entry is changed or removed;
        // adding other keys does not move it.
        variable->value = found->second.c_str();
        return true;
    }
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        *static_cast<const char**>(data) = frontend.systemDirectory.c_str();
        return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
        *static_cast<const char**>(data) = frontend.saveDirectory.c_str();
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        frontend.pixelFormat = *static_cast<const retro_pixel_format*>(data);
        return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        // A new set replaces the earlier one, unlike the option lists, which grow with each call
        // until the test clears them.
        frontend.inputDescriptors.clear();
        frontend.inputDescriptorNames.clear();
        for (const auto* d = static_cast<const retro_input_descriptor*>(data); d->description != nullptr; ++d) {
            frontend.inputDescriptors.push_back(*d);
            // The descriptor copied above still points at the core's text; this string is a copy
            // that survives unloading.
            frontend.inputDescriptorNames.push_back(d->description);
        }
        return true;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
        frontend.keyboard = static_cast<const retro_keyboard_callback*>(data)->callback;
        return true;
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
        const auto* map = static_cast<const retro_memory_map*>(data);
        // Copies the descriptors but not the memory they point to, so reads through them need the
        // core still loaded.
        frontend.memoryDescriptors.assign(map->descriptors, map->descriptors + map->num_descriptors);
        return true;
    }
    case RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS:
        frontend.achievementsSupported = *static_cast<const bool*>(data);
        return true;
    // False tells the core that the frontend does not support the call.
    default:
        return false;
    }
}

void videoRefresh(const void* data, unsigned width, unsigned height, size_t pitch)
{
    // Counted before the early return, so repeated and unkept pictures count too.
    ++frontend.picturesShown;
    if (data == nullptr || !frontend.keepPictures) return;   // null: the last picture again
    frontend.width = width;
    frontend.height = height;
    frontend.pitch = pitch;
    frontend.picture.resize(static_cast<size_t>(width) * height);
    for (unsigned y = 0; y < height; ++y) {
        // The pitch is in bytes and may exceed width * 4, so the row is found by byte offset
        // before the cast. The stored picture has no padding: pixel (x, y) is at y * width + x.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(data) + y * pitch);
        for (unsigned x = 0; x < width; ++x) frontend.picture[y * width + x] = row[x] & kUnusedByte;
    }
}

void audioSample(int16_t left, int16_t right)
{
    ++frontend.audioCallsSingle;
    frontend.sound.push_back(left);
    frontend.sound.push_back(right);
}

size_t audioSampleBatch(const int16_t* data, size_t frames)
{
    // A frame is one left and right pair, so 882 frames are 1764 values.
    if (frontend.keepPictures) frontend.sound.insert(frontend.sound.end(), data, data + frames * kStereo);
    frontend.lastRunFrames += frames;
    return frames;
}

// Nothing to gather: inputState reads the pads as they stand when the core asks.
void inputPoll()
{
}

int16_t inputState(unsigned port, unsigned device, unsigned, unsigned id)
{
    if (device != RETRO_DEVICE_JOYPAD || port >= std::size(frontend.pads)) return 0;
    // The mask request gets all 16 buttons at once; other ids get a single bit, so pads of 0x0010
    // give 1 for id 4 and 0 for the rest.
    if (id == RETRO_DEVICE_ID_JOYPAD_MASK) return static_cast<int16_t>(frontend.pads[port]);
    return (frontend.pads[port] >> id) & 1;
}

template <typename F>
bool resolve(F& function, const char* name, std::string& error)
{
    function = reinterpret_cast<F>(dlsym(frontend.core.handle, name));
    if (function == nullptr) error = std::string("the core has no ") + name;
    return function != nullptr;
}

} // namespace

bool frontendOpen(const std::string& path, std::string& error)
{
    // dlopen on a library that is still loaded returns the same instance with its globals as they
    // were, so the old core has to go first.
    frontendClose();
    CoreApi& c = frontend.core;
    // RTLD_NOW makes a missing symbol fail here and not in the middle of a run; RTLD_LOCAL keeps
    // the core's symbols from serving libraries loaded later.
    c.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (c.handle == nullptr) {
        error = dlerror();
        return false;
    }
    // The chain stops at the first missing entry point, so `error` names that one.
    const bool ok = resolve(c.apiVersion, "retro_api_version", error) && resolve(c.init, "retro_init", error) &&
                    resolve(c.deinit, "retro_deinit", error) && resolve(c.setEnvironment, "retro_set_environment", error) &&
                    resolve(c.setVideoRefresh, "retro_set_video_refresh", error) &&
                    resolve(c.setAudioSample, "retro_set_audio_sample", error) &&
                    resolve(c.setAudioSampleBatch, "retro_set_audio_sample_batch", error) &&
                    resolve(c.setInputPoll, "retro_set_input_poll", error) &&
                    resolve(c.setInputState, "retro_set_input_state", error) &&
                    resolve(c.getSystemInfo, "retro_get_system_info", error) &&
                    resolve(c.getSystemAvInfo, "retro_get_system_av_info", error) &&
                    resolve(c.loadGame, "retro_load_game", error) && resolve(c.unloadGame, "retro_unload_game", error) &&
                    resolve(c.run, "retro_run", error) && resolve(c.reset, "retro_reset", error) &&
                    resolve(c.serializeSize, "retro_serialize_size", error) &&
                    resolve(c.serialize, "retro_serialize", error) && resolve(c.unserialize, "retro_unserialize", error) &&
                    resolve(c.getMemoryData, "retro_get_memory_data", error) &&
                    resolve(c.getMemorySize, "retro_get_memory_size", error);
    if (!ok) {
        frontendClose();
        return false;
    }
    // libretro wants the environment callback set before retro_init.
    c.setEnvironment(environment);
    c.setVideoRefresh(videoRefresh);
    c.setAudioSample(audioSample);
    c.setAudioSampleBatch(audioSampleBatch);
    c.setInputPoll(inputPoll);
    c.setInputState(inputState);
    c.init();
    return true;
}

void frontendClose()
{
    CoreApi& c = frontend.core;
    if (c.handle == nullptr) return;
    // Must come before dlclose, which may unmap the code being called.
    if (c.deinit != nullptr) c.deinit();
    dlclose(c.handle);
    // The null handle makes a second close do nothing.
    c = CoreApi{};
}

bool frontendLoadBytes(const std::vector<uint8_t>& bytes, const std::string& name)
{
    loadedContent = bytes;
    loadedPath = name;
    retro_game_info game{};
    game.path = loadedPath.c_str();
    game.data = loadedContent.data();
    game.size = loadedContent.size();
    return frontend.core.loadGame(&game);
}

bool frontendLoad(const std::string& contentPath)
{
    if (contentPath.empty()) return frontend.core.loadGame(nullptr);
    // A file that cannot be read arrives as content of size 0, not as no content.
    return frontendLoadBytes(frontendReadFile(contentPath), contentPath);
}

void frontendRun(int frames)
{
    for (int i = 0; i < frames; ++i) {
        // Cleared before each run, so afterwards it holds the count of the last run alone.
        frontend.lastRunFrames = 0;
        frontend.core.run();
    }
}

void frontendKey(unsigned retroKey, bool down)
{
    // Character and modifiers are passed as 0, leaving the core only the key code to go by.
    if (frontend.keyboard != nullptr) frontend.keyboard(down, retroKey, 0, 0);
}

bool frontendReadMapped(uint32_t address, uint8_t& value)
{
    for (const retro_memory_descriptor& d : frontend.memoryDescriptors) {
        // With len 0x400 the mask clears the low ten bits: for a block at 0, address 0x03FF
        // matches and 0x0400 does not. The first descriptor that matches and holds the offset
        // wins.
        const size_t select = d.select != 0 ? d.select : ~(d.len - 1);   // a power-of-two block at its start
        if ((address & select) != (d.start & select)) continue;
        size_t offset = address - d.start;
        // Disconnected bits are taken out of the address, the higher bits
        // moving down into their place.
        for (size_t bit = size_t{1} << (8 * sizeof(size_t) - 1); bit != 0; bit >>= 1) {
            // Bits below the removed one stay, those above shift down by one: with 0x400
            // disconnected, 0xC05 becomes 0x405. Going from the top down keeps the lower
            // disconnected bits in their places until their turn.
            if (d.disconnect & bit) offset = (offset & (bit - 1)) | ((offset >> 1) & ~(bit - 1));
        }
        if (offset >= d.len) continue;
        value = static_cast<const uint8_t*>(d.ptr)[d.offset + offset];
        return true;
    }
    return false;
}

// Gives an empty vector when the file cannot be opened, the same as for an empty file.
std::vector<uint8_t> frontendReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
