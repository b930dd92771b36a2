// quillon.ini files of arbitrary bytes, read and written back.
//
// What must hold whatever the file holds:
//   - the reader returns (no crash, no read outside the text);
//   - every value it kept is one the program can use: scale 1-4, volume
//     0-100, at most kPrefsRecentFiles recent files, none empty;
//   - each problem names the file and a line the text has;
//   - what the writer makes of the result reads back without a problem
//     and writes the same text again.
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/prefs.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Preferences p;
    std::vector<std::string> problems;
    prefsParse(text, "quillon.ini", p, problems);

    FUZZ_CHECK(p.scale >= kPrefsMinScale && p.scale <= kPrefsMaxScale, "scale %d kept", p.scale);
    FUZZ_CHECK(p.volume >= 0 && p.volume <= kPrefsMaxVolume, "volume %d kept", p.volume);
    FUZZ_CHECK(p.recent.size() <= kPrefsRecentFiles, "%zu recent files kept", p.recent.size());
    for (const std::string& r : p.recent) FUZZ_CHECK(!r.empty(), "an empty recent file kept");
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    for (const std::string& problem : problems) {
        FUZZ_CHECK(problem.rfind("quillon.ini:", 0) == 0, "problem without the file's name");
        const unsigned long line = std::stoul(problem.substr(12));
        FUZZ_CHECK(line >= 1 && line <= lines, "problem on line %lu of %zu", line, lines);
    }

    const std::string written = prefsFormat(p);
    Preferences back;
    std::vector<std::string> again;
    prefsParse(written, "quillon.ini", back, again);
    FUZZ_CHECK(again.empty(), "the written file has a problem: %s", again.empty() ? "" : again.front().c_str());
    FUZZ_CHECK(prefsFormat(back) == written, "the written file does not read back the same");
    return 0;
}
