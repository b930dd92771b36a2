// Input scripts: parsing and playing.
#include "io/inputscript.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/textfile.h"

// Turns script text into events sorted by frame, then feeds them to the key matrix as frames
// finish. Loading fills a scratch script and moves it into this global only after every line has
// passed; playing walks the list with `next`, which never moves back. The layout checked while
// parsing should also be the one used for playing, because playing drops the result of keyApply
// and an unmapped key would vanish silently.
InputScript inputScript;

namespace {

constexpr char kCommentMark = '#';
constexpr uint64_t kFrameMax = 1000000000000ull;  // 600 years of frames: a typo, not a plan

bool isBlank(char c)
{
    // '\r' counts as blank so that lines ending in CR LF parse like the others.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view nextWord(std::string_view& rest)
{
    // From "60 down Left Ctrl" two calls take "60" and "down" and leave " Left Ctrl". A blank rest
    // gives an empty word.
    rest = trim(rest);
    size_t end = 0;
    while (end < rest.size() && !isBlank(rest[end])) ++end;
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

bool readFrame(std::string_view word, uint64_t& frame)
{
    // Without this test an empty word would pass the loop and count as frame 0.
    if (word.empty()) return false;
    frame = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        frame = frame * 10 + static_cast<uint64_t>(c - '0');
        // Testing after each digit keeps the next product near 10^13, so no length of word can
        // overflow 64 bits.
        if (frame > kFrameMax) return false;
    }
    return true;
}

bool sameWord(std::string_view word, const char* expected)
{
    // Equal lengths come first: they stop "do" from matching "down" and keep the comparison inside
    // a view that has no terminator.
    return word.size() == std::strlen(expected) && strncasecmp(word.data(), expected, word.size()) == 0;
}

const char* layoutName(KeyLayout layout)
{
    switch (layout) {
    case KeyLayoutCsl: return "CSL";
    case KeyLayoutSalora: return "Salora";
    case KeyLayoutConsole:
    default: return "console";
    }
}

bool badLine(const std::string& source, int line, const char* what, std::string_view detail)
{
    std::fprintf(stderr, "%s:%d: %s%.*s\n", source.c_str(), line, what, static_cast<int>(detail.size()),
                 detail.data());
    return false;
}

} // namespace

bool inputScriptParse(std::string_view text, const std::string& source, KeyLayout layout,
                      std::vector<InputEvent>& events)
{
    // On failure the events before the bad line stay here unsorted, so the list is usable only
    // after true.
    events.clear();
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;

        const size_t comment = line.find(kCommentMark);
        if (comment != std::string_view::npos) line = line.substr(0, comment);
        std::string_view rest = line;
        const std::string_view frameWord = nextWord(rest);
        if (frameWord.empty()) continue;

        InputEvent event{};
        if (!readFrame(frameWord, event.frame))
            return badLine(source, lineNumber, "the frame is not a number of frames: ", frameWord);
        const std::string_view action = nextWord(rest);
        if (sameWord(action, "down")) {
            event.pressed = true;
        } else if (sameWord(action, "up")) {
            event.pressed = false;
        } else if (action.empty()) {
            return badLine(source, lineNumber, "no down or up after the frame", "");
        } else {
            return badLine(source, lineNumber, "expected down or up after the frame, found: ", action);
        }
        // The key name is the whole remainder, since names such as "Left Ctrl" contain a blank.
        const std::string_view keyName = trim(rest);
        if (keyName.empty()) return badLine(source, lineNumber, "no key name", "");
        const std::string name(keyName);
        event.key = hostKeyFromName(name.c_str());
        if (event.key == 0) return badLine(source, lineNumber, "no key has the name ", keyName);
        // The reset key is in no keyboard table; inputScriptApply handles it itself.
        if (event.key != kKeyReset && keyBinding(layout, event.key) == nullptr) {
            std::fprintf(stderr, "%s:%d: the %s keyboard has no key %s\n", source.c_str(), lineNumber,
                         layoutName(layout), name.c_str());
            return false;
        }
        events.push_back(event);
    }
    // A stable sort keeps the written order within one frame.
    std::stable_sort(events.begin(), events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
    return true;
}

bool inputScriptLoad(const std::string& path, KeyLayout layout)
{
    std::string text;
    if (!textFileRead(path, "input script", text)) return false;
    InputScript scratch;
    if (!inputScriptParse(text, path, layout, scratch.events)) return false;
    inputScript = std::move(scratch);
    return true;
}

bool inputScriptApply(uint64_t framesDone, KeyLayout layout)
{
    bool reset = false;
    auto& s = inputScript;
    // `<=` also catches up on events whose frames passed between two calls.
    while (s.next < s.events.size() && s.events[s.next].frame <= framesDone) {
        const InputEvent& event = s.events[s.next++];
        if (event.key == kKeyReset) {
            // Releasing the reset key does nothing, and events after a reset press are still
            // applied before the caller learns of it.
            reset = reset || event.pressed;
        } else {
            keyApply(layout, event.key, event.pressed);
        }
    }
    return reset;
}
