// The shared ImGui layer's event routing: every kind of event that belongs
// to a window gives that window's id, and events of no window give none, so
// each goes to the right window's context.
#include <gtest/gtest.h>

#include <SDL.h>

#include "desktop/gui.h"

namespace {

TEST(GuiRouting, EachEventKindNamesItsWindow)
{
    struct Case {
        const char* what;
        SDL_Event event;
        uint32_t id;
    };
    const auto make = [](uint32_t type, auto set) {
        SDL_Event e{};
        e.type = type;
        set(e);
        return e;
    };
    const Case cases[] = {
        {"key down", make(SDL_KEYDOWN, [](SDL_Event& e) { e.key.windowID = 7; }), 7},
        {"key up", make(SDL_KEYUP, [](SDL_Event& e) { e.key.windowID = 8; }), 8},
        {"text", make(SDL_TEXTINPUT, [](SDL_Event& e) { e.text.windowID = 9; }), 9},
        {"text editing", make(SDL_TEXTEDITING, [](SDL_Event& e) { e.edit.windowID = 10; }), 10},
        {"motion", make(SDL_MOUSEMOTION, [](SDL_Event& e) { e.motion.windowID = 11; }), 11},
        {"button down", make(SDL_MOUSEBUTTONDOWN, [](SDL_Event& e) { e.button.windowID = 12; }), 12},
        {"button up", make(SDL_MOUSEBUTTONUP, [](SDL_Event& e) { e.button.windowID = 13; }), 13},
        {"wheel", make(SDL_MOUSEWHEEL, [](SDL_Event& e) { e.wheel.windowID = 14; }), 14},
        {"window", make(SDL_WINDOWEVENT, [](SDL_Event& e) { e.window.windowID = 15; }), 15},
        {"quit", make(SDL_QUIT, [](SDL_Event&) {}), 0},
        {"joystick", make(SDL_JOYBUTTONDOWN, [](SDL_Event& e) { e.jbutton.which = 3; }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guiEventWindowId(c.event), c.id);
    }
    // A record without a window owns nothing and takes nothing.
    GuiWindow none;
    EXPECT_FALSE(guiOwnsEvent(none, cases[0].event));
    EXPECT_FALSE(guiRouteEvent(none, cases[0].event));
}

} // namespace
