// Input scripts of arbitrary bytes, parsed for each keyboard and played.
//
// Input layout:
//   byte 0  keyboard: 0 console, 1 CSL, 2 Salora (the value modulo 3)
//   rest    the script text
//
// What must hold whatever the script holds:
//   - the parser returns (no crash, no read outside the text);
//   - an accepted script has its events in frame order, each a key the
//     keyboard has (or the reset key);
//   - playing it to the last frame applies every event and touches only
//     the key matrix.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "io/inputscript.h"
#include "io/keymatrix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const auto layout = static_cast<KeyLayout>(data[0] % 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<InputEvent> events;
    if (!inputScriptParse(text, "fuzz.txt", layout, events)) return 0;

    for (size_t i = 0; i < events.size(); ++i) {
        FUZZ_CHECK(events[i].key == kKeyReset || keyBinding(layout, events[i].key) != nullptr,
                   "event %zu has a key the keyboard lacks", i);
        if (i > 0) FUZZ_CHECK(events[i - 1].frame <= events[i].frame, "events out of frame order");
    }
    keyMatrixRelease();
    inputScript = InputScript{};
    inputScript.events = events;
    const uint64_t last = events.empty() ? 0 : events.back().frame;
    inputScriptApply(last, layout);
    FUZZ_CHECK(inputScript.next == events.size(), "%zu of %zu events applied", inputScript.next, events.size());
    inputScript = InputScript{};
    return 0;
}
