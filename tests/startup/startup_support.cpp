#include "startup_support.h"

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "process.h"

namespace {

// The emulator and the machine under test use the media library's dummy
// video and audio drivers unless the caller chose others, so the tests
// never need a display or a sound card. The emulators started by the tests
// inherit this environment.
const bool kDummyDrivers = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

} // namespace

std::string marked(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'c') {
            out += kMark;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool splitBanner(const std::string& out, std::string& rest, std::string& why)
{
    const std::string rule(40, kMark);
    const std::string title = rule + "\n" + kMark + " Quillon 16.04.24\n" + kMark + " Built on ";
    if (out.compare(0, title.size(), title) != 0) {
        why = "banner rule or title differs";
        return false;
    }
    // "Built on Apr 24 2016 11:54:06": the compiler's date (day padded to
    // two places with a blank) and time.
    static const std::regex built("^[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n");
    const std::string afterTitle = out.substr(title.size());
    std::smatch match;
    if (!std::regex_search(afterTitle, match, built)) {
        why = "build line is not in the form \"Built on Mmm dd yyyy hh:mm:ss\"";
        return false;
    }
    const std::string compilerLine = afterTitle.substr(static_cast<size_t>(match.length(0)));
    static const std::regex compiler("^\xFE Compiler: (GCC|Clang) [0-9]+\\.[0-9]+\\.[0-9]+\n");
    if (!std::regex_search(compilerLine, match, compiler)) {
        why = "compiler line differs";
        return false;
    }
    rest = compilerLine.substr(static_cast<size_t>(match.length(0)));
    return true;
}

std::vector<std::string> quillonArgs(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{QUILLON_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::string patternBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + (i >> 8) * 13 + seed) & 0xFF);
    return bytes;
}

ScratchDir::ScratchDir() : path(makeTempDir("startup")) {}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path full = std::filesystem::path(path) / name;
    std::filesystem::create_directories(full.parent_path());
    writeFileBytes(full.string(), bytes);
}

std::string counterBios()
{
    return readFileBytes(STARTUP_FIXTURE_DIR "/counter_bios.rom");
}

std::string counterBios16k()
{
    return readFileBytes(STARTUP_FIXTURE_DIR "/counter_bios16k.rom");
}
