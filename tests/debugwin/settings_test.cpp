// debugger.ini as the debugger window reads it: the pane section says which
// panes are shown; anything else leaves a pane at its first setting.
#include <gtest/gtest.h>

#include <string>

#include "desktop/debugwin.h"

namespace {

bool shownOf(const std::vector<DebugPaneShown>& panes, const std::string& name)
{
    for (const DebugPaneShown& p : panes)
        if (p.name == name) return p.shown;
    // The failure is recorded here because the false returned next could match a case that expects
    // a hidden pane.
    ADD_FAILURE() << "no pane " << name;
    return false;
}

TEST(DebuggerSettings, PaneSectionSaysWhichPanesAreShown)
{
    struct Case {
        const char* what;
        std::string text;
        bool cpu, sound, timeline;
    };
    // The first settings are CPU shown, sound chip hidden, timeline shown. A pane keeps its own
    // when its line is absent or malformed: "CPU 0" has no '=' and "Sound chip=" no value, so that
    // row ends like the one with no file.
    const Case cases[] = {
        {"no file: the first settings", "", true, false, true},
        {"shown and hidden", "[QuillonPanes][Shown]\nSound chip=1\nCPU=0\nTimeline=0\n", false, true, false},
        {"beside ImGui's own sections",
         "[Window][CPU]\nPos=0,140\nSize=430,390\n\n[QuillonPanes][Shown]\nCPU=0\n\n[Window][Memory]\nPos=1,2\n", false,
         false, true},
        {"a name that only begins like a pane's, and a line without '='",
         "[QuillonPanes][Shown]\nCPUs=0\nCPU 0\nSound chip=\n", true, false, true},
        {"the same keys in another section", "[Other][Shown]\nCPU=0\nSound chip=1\n", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text goes in with its length, so the empty case is zero bytes, not a missing buffer.
        const std::vector<DebugPaneShown> panes = debugWindowReadSettings(c.text.data(), c.text.size());
        EXPECT_EQ(shownOf(panes, "CPU"), c.cpu);
        EXPECT_EQ(shownOf(panes, "Sound chip"), c.sound);
        EXPECT_EQ(shownOf(panes, "Timeline"), c.timeline);
    }
}

} // namespace
