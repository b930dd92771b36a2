// The debugger window: its life (open, close, events, redraw pace) and its
// panes.
//
// Which panes are shown is kept in ImGui's own settings file beside the
// places and sizes ImGui keeps there, in a section of our own
// ("[QuillonPanes][Shown]", one "name=0|1" line per pane).
#include "desktop/debugwin.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/cpu6502.h"
#include "core/host.h"
#include "core/machine.h"
#include "desktop/display.h"
#include "desktop/gui.h"

bool debugWindowAtStart = false;

namespace {

constexpr int kWindowWidth = 1100;     // first size of the window
constexpr int kWindowHeight = 760;
constexpr int kWindowGap = 16;         // between the game window and this one
constexpr char kPaneSettingsType[] = "QuillonPanes";   // our section in debugger.ini

enum PaneId { PaneCpu, PaneCount };

struct Pane {
    const char* name;   // window title and settings key
    bool shownAtFirst;  // shown when no settings say otherwise
};

constexpr Pane kPanes[PaneCount] = {
    {"CPU", true},
};

struct DebugWindow {
    GuiWindow gui;
    bool shown[PaneCount] = {};
    uint32_t lastDrawMs = 0;
    bool drawnOnce = false;
};
DebugWindow debugWin;

// --- Settings of the panes, in ImGui's settings file ----------------------

void* paneSettingsOpen(ImGuiContext*, ImGuiSettingsHandler*, const char*)
{
    return &debugWin;   // one entry; any non-null marks it as ours
}

void paneSettingsReadLine(ImGuiContext*, ImGuiSettingsHandler*, void*, const char* line)
{
    for (int i = 0; i < PaneCount; ++i) {
        const size_t length = std::strlen(kPanes[i].name);
        if (std::strncmp(line, kPanes[i].name, length) == 0 && line[length] == '=')
            debugWin.shown[i] = line[length + 1] == '1';
    }
}

void paneSettingsWrite(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out)
{
    out->appendf("[%s][Shown]\n", handler->TypeName);
    for (int i = 0; i < PaneCount; ++i) out->appendf("%s=%d\n", kPanes[i].name, debugWin.shown[i] ? 1 : 0);
    out->append("\n");
}

void paneSettingsRegister()
{
    ImGuiSettingsHandler handler;
    handler.TypeName = kPaneSettingsType;
    handler.TypeHash = ImHashStr(kPaneSettingsType);
    handler.ReadOpenFn = paneSettingsOpen;
    handler.ReadLineFn = paneSettingsReadLine;
    handler.WriteAllFn = paneSettingsWrite;
    ImGui::GetCurrentContext()->SettingsHandlers.push_back(handler);
}

// --- Panes --------------------------------------------------------------------

void drawCpuPane()
{
    ImGui::Text("PC %04X  A %02X  X %02X  Y %02X  S %02X  P %02X", cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu.p);
}

using PaneDraw = void (*)();
constexpr PaneDraw kPaneDraw[PaneCount] = {drawCpuPane};

void drawMenuBar()
{
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("Panes")) {
        for (int i = 0; i < PaneCount; ++i) ImGui::MenuItem(kPanes[i].name, nullptr, &debugWin.shown[i]);
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

void draw()
{
    guiBeginFrame(debugWin.gui);
    drawMenuBar();
    for (int i = 0; i < PaneCount; ++i) {
        if (!debugWin.shown[i]) continue;
        if (ImGui::Begin(kPanes[i].name, &debugWin.shown[i])) kPaneDraw[i]();
        ImGui::End();
    }
    guiEndFrame(debugWin.gui);
    debugWin.lastDrawMs = hostTicksMs();
    debugWin.drawnOnce = true;
}

} // namespace

bool debugWindowIsOpen()
{
    return debugWin.gui.window != nullptr;
}

bool debugWindowOpen()
{
    if (debugWindowIsOpen()) return true;
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    if (display.window != nullptr) {
        int gameX = 0, gameY = 0, gameWidth = 0, gameHeight = 0;
        SDL_GetWindowPosition(display.window, &gameX, &gameY);
        SDL_GetWindowSize(display.window, &gameWidth, &gameHeight);
        x = gameX + gameWidth + kWindowGap;
        y = gameY;
    }
    for (int i = 0; i < PaneCount; ++i) debugWin.shown[i] = kPanes[i].shownAtFirst;
    if (!guiCreateWindow(debugWin.gui, kDebugWindowTitle, x, y, kWindowWidth, kWindowHeight, kDebugIniName))
        return false;
    {
        // ImGui reads the file at the first frame: the handler of our
        // section is in place by then.
        GuiContextScope scope(debugWin.gui);
        paneSettingsRegister();
    }
    debugWin.drawnOnce = false;
    draw();
    return true;
}

void debugWindowClose()
{
    guiDestroy(debugWin.gui);
    // The game window gets the keyboard back.
    if (display.window != nullptr) SDL_RaiseWindow(display.window);
}

void debugWindowToggle()
{
    if (debugWindowIsOpen()) {
        debugWindowClose();
    } else {
        debugWindowOpen();
    }
}

bool debugWindowTakeEvent(const SDL_Event& event)
{
    if (!guiOwnsEvent(debugWin.gui, event)) return false;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
        debugWindowClose();
        return true;
    }
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == kKeyDebugWindow) {
        debugWindowClose();
        return true;
    }
    guiRouteEvent(debugWin.gui, event);
    return true;
}

void debugWindowAfterFrame()
{
    if (!debugWindowIsOpen()) return;
    if (debugWin.drawnOnce && hostTicksMs() - debugWin.lastDrawMs < kDebugRedrawMs) return;
    draw();
}
