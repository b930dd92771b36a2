// The debugger window: its life (open, close, events, redraw pace), the run
// control (continue, pause, the steps both ways) and the pane layout.
//
// Which panes are shown is kept in ImGui's own settings file beside the
// places and sizes ImGui keeps there, in a section of our own
// ("[QuillonPanes][Shown]", one "name=0|1" line per pane).
//
// Running. While the window is open the desktop's frames go through
// debugRunFrame (player/frameloop.h's playerMachineFrame): a breakpoint or a
// step stops the machine inside a frame, and the desktop's loop then waits
// in debugWindowWhileStopped, drawing this window and taking its events,
// until the person resumes. A step or continue only says what stops the
// next run; the loop's next frame carries it out. The backward moves and
// the scrubber move the machine at once, and the game window is drawn from
// where it then stands.
#include "desktop/debugwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/cpu6502.h"
#include "player/frameloop.h"
#include "core/host.h"
#include "core/machine.h"
#include "debug/csource.h"
#include "debug/debugger.h"
#include "debug/views.h"
#include "desktop/debugwin_panes.h"
#include "desktop/desktophost.h"
#include "desktop/display.h"
#include "desktop/gui.h"
#include "video/vdp.h"

bool debugWindowAtStart = false;
DebugUi debugUi;

namespace {

constexpr int kWindowWidth = 1290;     // first size of the window
constexpr int kWindowHeight = 810;
constexpr int kWindowGap = 16;         // between the game window and this one
constexpr int kWindowMinWidth = 640;   // narrowest first width beside the game window
constexpr char kPaneSettingsType[] = "QuillonPanes";   // our section in debugger.ini
constexpr int kStoppedWaitMs = 20;     // event wait while stopped: one redraw period

enum PaneId {
    PaneControls,
    PaneCpu,
    PaneBreakpoints,
    PaneMemory,
    PaneVideo,
    PaneSound,
    PaneTimeline,
    PaneWho,
    PaneRewind,
    PaneCount
};

struct Pane {
    const char* name;            // window title and settings key
    bool shownAtFirst;           // shown when no settings say otherwise
    float x, y, width, height;   // first place in the window, until moved
    void (*draw)();
};

void drawControls();

constexpr Pane kPanes[PaneCount] = {
    {"Controls", true, 0, 20, 430, 143, drawControls},
    {"CPU", true, 0, 163, 430, 367, debugPaneCpu},
    {"Breakpoints", true, 0, 530, 430, 280, debugPaneBreakpoints},
    {"Memory", true, 430, 20, 470, 330, debugPaneMemory},
    {"Video chip", true, 430, 350, 470, 460, debugPaneVideo},
    {"Sound chip", false, 430, 350, 470, 300, debugPaneSound},
    {"Timeline", true, 900, 20, 390, 500, debugPaneTimeline},
    {"Who wrote this", true, 900, 520, 390, 200, debugPaneWho},
    {"Rewind", true, 900, 720, 390, 90, debugPaneRewind},
};

// The run control: what each key and button does.
enum DebugAction {
    ActionContinue,
    ActionPause,
    ActionStepInstruction,
    ActionStepOver,
    ActionStepLine,
    ActionStepOut,
    ActionStepBack,
    ActionStepBackLine,
    ActionReverseContinue,
    ActionStepScanline,
    ActionStepFrame,
    ActionCount
};

struct ActionKey {
    DebugAction action;
    const char* label;   // the button
    SDL_Keycode key;
    bool shift;
};

// The keys act only while the debugger window has the focus.
constexpr ActionKey kDebugKeys[ActionCount] = {
    {ActionContinue, "Continue (F5)", SDLK_F5, false},
    {ActionPause, "Pause (F6)", SDLK_F6, false},
    {ActionStepInstruction, "Step (F11)", SDLK_F11, false},
    {ActionStepOver, "Over (F10)", SDLK_F10, false},
    {ActionStepLine, "Line (Shift+F10)", SDLK_F10, true},
    {ActionStepOut, "Out (Shift+F11)", SDLK_F11, true},
    {ActionStepBack, "Back (F7)", SDLK_F7, false},
    {ActionStepBackLine, "Back line (Shift+F7)", SDLK_F7, true},
    {ActionReverseContinue, "Reverse (Shift+F5)", SDLK_F5, true},
    {ActionStepScanline, "Scanline (F8)", SDLK_F8, false},
    {ActionStepFrame, "Frame (F9)", SDLK_F9, false},
};

struct DebugWindow {
    GuiWindow gui;
    bool shown[PaneCount] = {};
    uint32_t lastDrawMs = 0;
    bool drawnOnce = false;
    bool stopped = false;          // the machine stands in the debugger
    bool audioHeld = false;        // the sound device is paused for the stop
    bool attachedHere = false;     // the window attached the debugger (and detaches it)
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

// --- Stopping and resuming ---------------------------------------------------

// A status line for whoever reads the program's output, at every place the
// machine comes to stand.
void reportStop()
{
    const DebugStop& stop = debugLastStop();
    std::printf("%c Debugger stopped at %04X: %s\n", kStatusMark, cpu.pc,
                stop.description.empty() ? debugStopReasonName(stop.reason) : stop.description.c_str());
    std::fflush(stdout);
}

void enterStop()
{
    if (debugWin.stopped) return;
    debugWin.stopped = true;
    debugUi.stopped = true;
    debugUi.showInstruction = cpu.pc;
    reportStop();
    debugMemoryKeepForStop();
    if (!debugWin.audioHeld) {
        hostAudioPause();
        debugWin.audioHeld = true;
    }
}

void leaveStop()
{
    debugWin.stopped = false;
    debugUi.stopped = false;
    if (debugWin.audioHeld) {
        hostAudioResume();
        debugWin.audioHeld = false;
    }
}

// The game window after the machine moved without running a frame.
void showMachinePicture()
{
    desktopRedraw();
}

void act(DebugAction action)
{
    if (!debugAttached()) return;
    switch (action) {
    case ActionContinue:
        debugContinue();
        leaveStop();
        break;
    case ActionPause:
        if (!debugWin.stopped) debugPause();
        break;
    case ActionStepInstruction:
        debugStepInstruction();
        leaveStop();
        break;
    case ActionStepOver:
        debugStepOver();
        leaveStop();
        break;
    case ActionStepLine:
        // The next source line, calls run through; without debug
        // information for this place, one instruction over calls.
        cStepLine(CStepOver);
        leaveStop();
        break;
    case ActionStepOut:
        debugStepOut();
        leaveStop();
        break;
    case ActionStepScanline:
        debugStepScanline();
        leaveStop();
        break;
    case ActionStepFrame:
        debugStepFrame();
        leaveStop();
        break;
    case ActionStepBack:
        // Backwards only from a stop: the machine stands still after it.
        if (!debugWin.stopped) {
            debugPause();
            break;
        }
        debugStepBack();
        reportStop();
        debugMemoryKeepForStop();
        debugUi.showInstruction = cpu.pc;
        showMachinePicture();
        break;
    case ActionStepBackLine:
        if (!debugWin.stopped) {
            debugPause();
            break;
        }
        // Back to the start of the previous source line (one instruction
        // without debug information); the machine stays where it is when
        // the history holds no earlier line.
        cStepBackLine();
        reportStop();
        debugMemoryKeepForStop();
        debugUi.showInstruction = cpu.pc;
        showMachinePicture();
        break;
    case ActionReverseContinue:
        if (!debugWin.stopped) {
            debugPause();
            break;
        }
        debugReverseContinue();
        reportStop();
        debugMemoryKeepForStop();
        debugUi.showInstruction = cpu.pc;
        showMachinePicture();
        break;
    case ActionCount: break;
    }
}

void drawControls()
{
    for (int i = 0; i < ActionCount; ++i) {
        // Four rows: forwards by instructions; by source lines and out;
        // backwards; by scanlines and frames.
        if (i != 0 && i != ActionStepLine && i != ActionStepBack && i != ActionStepScanline) ImGui::SameLine();
        if (ImGui::Button(kDebugKeys[i].label)) act(kDebugKeys[i].action);
    }
    const DebugStop& stop = debugLastStop();
    if (debugWin.stopped) {
        ImGui::Text("Stopped at %04X: %s", cpu.pc,
                    stop.description.empty() ? debugStopReasonName(stop.reason) : stop.description.c_str());
    } else {
        ImGui::Text("Running   frame %u line %d", unsigned(debugFrame()), int(debugScanline()));
    }
}

// --- Drawing -----------------------------------------------------------------

void drawMenuBar()
{
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("Panes")) {
        for (int i = 0; i < PaneCount; ++i) ImGui::MenuItem(kPanes[i].name, nullptr, &debugWin.shown[i]);
        ImGui::EndMenu();
    }
    ImGui::TextDisabled(debugWin.stopped ? "  stopped" : "  running");
    ImGui::EndMainMenuBar();
}

void draw()
{
    debugUi.gui = &debugWin.gui;
    // The timeline is kept only while its pane is shown.
    debugTimelineEnable(debugWin.shown[PaneTimeline]);
    if (debugUi.whoAsked) debugWin.shown[PaneWho] = true;
    guiBeginFrame(debugWin.gui);
    drawMenuBar();
    for (int i = 0; i < PaneCount; ++i) {
        if (!debugWin.shown[i]) continue;
        ImGui::SetNextWindowPos(ImVec2(kPanes[i].x, kPanes[i].y), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(kPanes[i].width, kPanes[i].height), ImGuiCond_FirstUseEver);
        if (ImGui::Begin(kPanes[i].name, &debugWin.shown[i])) kPanes[i].draw();
        ImGui::End();
    }
    guiEndFrame(debugWin.gui);
    if (debugUi.resumeRequested) {
        debugUi.resumeRequested = false;
        leaveStop();
    }
    debugWin.lastDrawMs = hostTicksMs();
    debugWin.drawnOnce = true;
}

void drawIfDue()
{
    if (debugWin.drawnOnce && hostTicksMs() - debugWin.lastDrawMs < kDebugRedrawMs) return;
    draw();
}

// The machine's frame while the window is open: the debugger's run.
FrameEnd debuggerFrame()
{
    return debugRunFrame().end;
}

// A control key pressed in the debugger window; false for any other key.
bool controlKey(const SDL_KeyboardEvent& key)
{
    {
        GuiContextScope scope(debugWin.gui);
        if (ImGui::GetIO().WantTextInput) return false;
    }
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
    for (const ActionKey& k : kDebugKeys) {
        if (k.key == key.keysym.sym && k.shift == shift) {
            act(k.action);
            return true;
        }
    }
    return false;
}

// A click on the game window: who wrote the bytes behind that pixel.
void gamePixelClicked(int windowX, int windowY)
{
    if (display.renderer == nullptr || vdp.vram == nullptr) return;
    float logicalX = 0, logicalY = 0;
    SDL_RenderWindowToLogical(display.renderer, windowX, windowY, &logicalX, &logicalY);
    const VdpState state{vdp.vram, vdp.registers};
    int x = 0, y = 0;
    if (!viewFramePixel(state, kFrameWidth, kFrameHeight, int(logicalX), int(logicalY), x, y)) return;
    const PixelSource p = viewPixelSource(state, x, y, vdp.spriteLimit);
    char what[96];
    if (p.sprite >= 0) {
        std::snprintf(what, sizeof what, "Pixel %d,%d: sprite %d's pattern byte", x, y, p.sprite);
        debugAskWho(DebugSpaceVram, p.spritePatternAddress, what);
    } else if (p.patternAddress >= 0) {
        std::snprintf(what, sizeof what, "Pixel %d,%d: pattern byte", x, y);
        debugAskWho(DebugSpaceVram, p.patternAddress, what);
    } else {
        return;
    }
    // The other bytes behind the pixel come along in the answer.
    if (p.nameAddress >= 0) debugAlsoWho(DebugSpaceVram, p.nameAddress, "its name-table entry");
    if (p.colourAddress >= 0) debugAlsoWho(DebugSpaceVram, p.colourAddress, "its colour byte");
    if (p.sprite >= 0) debugAlsoWho(DebugSpaceVram, p.spriteAttributeAddress, "the sprite's attributes");
}

} // namespace

void debugAskWho(int space, int address, const std::string& what)
{
    debugUi.whoAsked = true;
    debugUi.who.clear();
    debugUi.who.push_back({space, address, what});
}

void debugAlsoWho(int space, int address, const std::string& what)
{
    debugUi.who.push_back({space, address, what});
}

std::vector<DebugPaneShown> debugWindowReadSettings(const char* text, size_t size)
{
    // A scratch context reads the text as the window's context reads the
    // file: ImGui's own sections and ours, into the shown flags.
    bool saved[PaneCount];
    std::copy(std::begin(debugWin.shown), std::end(debugWin.shown), saved);
    for (int i = 0; i < PaneCount; ++i) debugWin.shown[i] = kPanes[i].shownAtFirst;
    ImGuiContext* outer = ImGui::GetCurrentContext();
    ImGuiContext* scratch = ImGui::CreateContext();
    ImGui::SetCurrentContext(scratch);
    ImGui::GetIO().IniFilename = nullptr;
    paneSettingsRegister();
    // ImGui takes a size of 0 to mean "up to the terminating zero", so an
    // empty text is never handed to it: it has no zero to stop at.
    if (size > 0) ImGui::LoadIniSettingsFromMemory(text, size);
    std::vector<DebugPaneShown> panes;
    for (int i = 0; i < PaneCount; ++i) panes.push_back({kPanes[i].name, debugWin.shown[i]});
    ImGui::DestroyContext(scratch);
    ImGui::SetCurrentContext(outer);
    std::copy(std::begin(saved), std::end(saved), debugWin.shown);
    return panes;
}

bool debugWindowIsOpen()
{
    return debugWin.gui.window != nullptr;
}

bool debugWindowOpen()
{
    if (debugWindowIsOpen()) return true;
    // Two machines in step over the network: one may not stand still.
    if (settings.playerNumber != 0) {
        std::fprintf(stderr, "The debugger window is not available in network play\n");
        return false;
    }
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    int width = kWindowWidth;
    int height = kWindowHeight;
    if (display.window != nullptr) {
        int gameX = 0, gameY = 0, gameWidth = 0, gameHeight = 0;
        SDL_GetWindowPosition(display.window, &gameX, &gameY);
        SDL_GetWindowSize(display.window, &gameWidth, &gameHeight);
        x = gameX + gameWidth + kWindowGap;
        y = gameY;
        // Beside the game window on the side with room, narrower when the
        // screen is too small for the whole width; on a screen too small
        // even for that, at the screen's right edge over the game.
        SDL_Rect screen{};
        if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(display.window), &screen) == 0) {
            const int roomRight = screen.x + screen.w - (gameX + gameWidth + kWindowGap);
            const int roomLeft = gameX - kWindowGap - screen.x;
            if (roomRight < kWindowWidth) {
                if (roomLeft >= kWindowWidth) {
                    x = gameX - kWindowGap - kWindowWidth;
                } else if (std::max(roomLeft, roomRight) >= kWindowMinWidth) {
                    width = std::max(roomLeft, roomRight);
                    x = roomRight >= roomLeft ? gameX + gameWidth + kWindowGap : screen.x;
                } else {
                    width = std::min(kWindowWidth, screen.w);
                    x = screen.x + screen.w - width;
                }
            }
            height = std::min(kWindowHeight, screen.h);
            y = std::max(screen.y, std::min(y, screen.y + screen.h - height));
        }
    }
    for (int i = 0; i < PaneCount; ++i) debugWin.shown[i] = kPanes[i].shownAtFirst;
    if (!guiCreateWindow(debugWin.gui, kDebugWindowTitle, x, y, width, height, kDebugIniName))
        return false;
    {
        // ImGui reads the file at the first frame: the handler of our
        // section is in place by then.
        GuiContextScope scope(debugWin.gui);
        paneSettingsRegister();
    }
    // The debugger runs the machine from the next frame on.
    // Attached here unless the monitor already has the debugger; the
    // window lets go only of what it took.
    if (!debugAttached()) {
        debugAttach();
        debugSetOutputSink(debugLogpointSay, nullptr);
        debugWin.attachedHere = true;
    }
    debugContinue();
    playerMachineFrame = debuggerFrame;
    debugWin.drawnOnce = false;
    draw();
    return true;
}

void debugWindowClose()
{
    if (!debugWindowIsOpen()) return;
    guiDestroy(debugWin.gui);
    debugPanesForgetTextures();
    // The machine runs on: a stop in the middle of a frame finishes that
    // frame under the debugger, which lets go at its end.
    // (debugWindowAfterFrame).
    debugContinue();
    leaveStop();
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
    if (!debugWindowIsOpen()) return false;
    if (!guiOwnsEvent(debugWin.gui, event)) {
        // A click on the game window asks who wrote that pixel.
        if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT && display.window != nullptr &&
            event.button.windowID == SDL_GetWindowID(display.window)) {
            gamePixelClicked(event.button.x, event.button.y);
            return true;
        }
        return false;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
        debugWindowClose();
        return true;
    }
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == kKeyDebugWindow) {
        debugWindowClose();
        return true;
    }
    if (event.type == SDL_KEYDOWN && controlKey(event.key)) return true;
    guiRouteEvent(debugWin.gui, event);
    return true;
}

bool debugWindowAfterFrame(FrameEnd end)
{
    // A stop of the debugger's run: not the monitor's "q", and not any stop
    // while the frames are the machine's own.
    const bool stoppedInFrame = playerMachineFrame == debuggerFrame && end == FrameStopped &&
                                debugLastStop().reason != DebugStopNone &&
                                debugLastStop().reason != DebugStopMonitorQuit;
    if (!debugWindowIsOpen()) {
        // Closed while stopped: the rest of the frame ran, breakpoints
        // passed over, and at its end the debugger lets go.
        if (stoppedInFrame) {
            debugContinue();
            return true;
        }
        if (playerMachineFrame == debuggerFrame && end == FrameDone) {
            playerMachineFrame = machineRunFrame;
            if (debugWin.attachedHere && debugAttached()) {
                debugSetOutputSink(nullptr, nullptr);
                debugDetach();
            }
            debugWin.attachedHere = false;
        }
        return false;
    }
    if (stoppedInFrame) {
        enterStop();
        draw();
        return true;
    }
    drawIfDue();
    return false;
}

bool debugWindowWhileStopped()
{
    while (debugWin.stopped && debugWindowIsOpen()) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kStoppedWaitMs)) {
            do {
                if (debugWindowTakeEvent(event)) continue;
                // The game window while stopped: quitting, F1, and its picture.
                if (event.type == SDL_QUIT ||
                    (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ||
                    (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
                    quitRequested = kQuitAtFrameEnd;
                    leaveStop();
                    return false;
                }
                if (event.type == SDL_KEYDOWN && event.key.keysym.sym == kKeyDebugWindow) debugWindowClose();
                if (event.type == SDL_WINDOWEVENT) {
                    displayInvalidate();
                    showMachinePicture();
                }
            } while (debugWindowIsOpen() && SDL_PollEvent(&event));
        }
        if (debugWindowIsOpen()) drawIfDue();
    }
    return true;
}
