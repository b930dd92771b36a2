// The debugger window: its life (open, close, events, redraw pace) and its
// panes.
//
// Which panes are shown is kept in ImGui's own settings file beside the
// places and sizes ImGui keeps there, in a section of our own
// ("[QuillonPanes][Shown]", one "name=0|1" line per pane).
#include "desktop/debugwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/cpu6502.h"
#include "core/host.h"
#include "core/machine.h"
#include "desktop/display.h"
#include "desktop/debugwin_panes.h"
#include "desktop/gui.h"

bool debugWindowAtStart = false;
DebugUi debugUi;

namespace {

constexpr int kWindowWidth = 1290;     // first size of the window
constexpr int kWindowHeight = 810;
constexpr int kWindowGap = 16;         // between the game window and this one
constexpr char kPaneSettingsType[] = "QuillonPanes";   // our section in debugger.ini

enum PaneId { PaneCpu, PaneVideo, PaneSound, PaneCount };

struct Pane {
    const char* name;   // window title and settings key
    bool shownAtFirst;  // shown when no settings say otherwise
    float x, y, width, height;   // first place in the window, until moved
};

constexpr Pane kPanes[PaneCount] = {
    {"CPU", true, 0, 20, 430, 470},
    {"Video chip", true, 430, 20, 480, 470},
    {"Sound chip", true, 430, 490, 480, 310},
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
constexpr PaneDraw kPaneDraw[PaneCount] = {drawCpuPane, debugPaneVideo, debugPaneSound};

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
    debugUi.gui = &debugWin.gui;
    guiBeginFrame(debugWin.gui);
    drawMenuBar();
    for (int i = 0; i < PaneCount; ++i) {
        if (!debugWin.shown[i]) continue;
        ImGui::SetNextWindowPos(ImVec2(kPanes[i].x, kPanes[i].y), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(kPanes[i].width, kPanes[i].height), ImGuiCond_FirstUseEver);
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
        // No room to the right on the screen: to the left, else at the
        // screen's right edge.
        SDL_Rect screen{};
        if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(display.window), &screen) == 0 &&
            x + kWindowWidth > screen.x + screen.w) {
            x = gameX - kWindowGap - kWindowWidth;
            if (x < screen.x) x = std::max(screen.x, screen.x + screen.w - kWindowWidth);
            y = std::max(screen.y, std::min(y, screen.y + screen.h - kWindowHeight));
        }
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

void debugAskWho(int space, int address, const std::string& what)
{
    debugUi.whoAsked = true;
    debugUi.whoSpace = space;
    debugUi.whoAddress = address;
    debugUi.whoWhat = what;
}

void debugWindowClose()
{
    guiDestroy(debugWin.gui);
    debugPanesForgetTextures();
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
