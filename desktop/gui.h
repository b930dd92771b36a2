// The desktop's one way of drawing Dear ImGui.
//
// Every SDL window that shows ImGui has its own ImGui context in a GuiWindow
// record. Events are routed to the context of the window they belong to (by
// SDL's window id), and every ImGui call on a window is made with that
// window's context made current and the previous one put back afterwards, so
// two windows never see each other's input or state.
//
// Two ways to render:
//  - a window of its own (the debugger) has an OpenGL 3 context and ImGui's
//    OpenGL 3 renderer; where there is no graphics processor, Mesa's
//    software OpenGL draws it;
//  - ImGui drawn over a window that keeps SDL's renderer (the game window):
//    ImGui's draw data go through the SDL_Renderer backend, and the owner
//    of the window presents the result with its own picture under it.
//
// ImGui's own settings file (window places and sizes) lives in the config
// folder, $XDG_CONFIG_HOME/quillon/ (default ~/.config/quillon/).
#pragma once
#include <string>

#include <SDL.h>

struct ImGuiContext;

enum GuiRenderer {
    GuiRendererOpenGl,    // a window of its own with an OpenGL 3 context
    GuiRendererSdl,       // over a window drawn by an SDL_Renderer
};

struct GuiWindow {
    SDL_Window* window = nullptr;
    ImGuiContext* context = nullptr;
    GuiRenderer renderer = GuiRendererOpenGl;
    SDL_GLContext glContext = nullptr;     // the OpenGL window's context
    SDL_Renderer* sdlRenderer = nullptr;   // the renderer drawn over
    bool ownsWindow = false;               // guiCreateWindow made `window`
    std::string iniPath;                   // ImGui keeps a pointer to this text
    ImGuiContext* outerContext = nullptr;  // current before guiBeginFrame, put back by guiEndFrame
    // The pointer as this window's own events place it (window coordinates).
    bool mouseSeen = false;
    bool mouseInside = false;
    bool pressedHere = false;              // a button went down in this window and is still held
    float mouseX = 0.0f;
    float mouseY = 0.0f;
};

// The config folder ($XDG_CONFIG_HOME/quillon, else $HOME/.config/quillon),
// created when missing; empty when there is neither variable or it cannot
// be made.
std::string guiConfigDirectory();

// A new window of its own with an OpenGL 3 context and an ImGui context on
// it. `iniName` is the settings file's name in the config folder (none when
// null or when there is no config folder). Left at (x, y) on the screen.
// False after printing why; whatever was made is released.
bool guiCreateWindow(GuiWindow& gui, const char* title, int x, int y, int width, int height,
                     const char* iniName);

// An ImGui context drawn over `window` through its SDL renderer.
bool guiAttachToRenderer(GuiWindow& gui, SDL_Window* window, SDL_Renderer* renderer, const char* iniName);

// Saves the settings, ends the context and, for an own window, destroys the
// window and its OpenGL context. Safe on a record that holds nothing.
void guiDestroy(GuiWindow& gui);

// SDL's window id carried by an event; 0 for events of no window (quit,
// joystick).
uint32_t guiEventWindowId(const SDL_Event& event);

// True when `event` belongs to this window.
bool guiOwnsEvent(const GuiWindow& gui, const SDL_Event& event);

// Gives the event to the window's context when it belongs to the window;
// true when it did.
bool guiRouteEvent(GuiWindow& gui, const SDL_Event& event);

// Starts an ImGui frame on the window: its context is made current until
// guiEndFrame.
void guiBeginFrame(GuiWindow& gui);

// Ends the frame and renders it: an OpenGL window is cleared, drawn and
// swapped; over an SDL renderer the draw data are drawn and the owner
// presents. The context that was current before guiBeginFrame is put back.
void guiEndFrame(GuiWindow& gui);

// A picture for ImGui::Image on one window: 0x00RRGGBB pixels uploaded to
// an OpenGL texture or an SDL texture, whichever the window renders with.
struct GuiTexture {
    unsigned glName = 0;               // OpenGL texture name
    SDL_Texture* sdlTexture = nullptr;
    int width = 0;
    int height = 0;
};

// Uploads `pixels` (width x height, rows packed), making or remaking the
// texture when the size changed. The window's OpenGL context must be
// current (it is between guiBeginFrame and guiEndFrame).
void guiTextureUpdate(GuiWindow& gui, GuiTexture& texture, const uint32_t* pixels, int width, int height);
// The id ImGui::Image takes.
void* guiTextureId(const GuiTexture& texture);
void guiTextureRelease(GuiTexture& texture);

// Makes a window's context current for as long as it lives.
class GuiContextScope {
public:
    explicit GuiContextScope(const GuiWindow& gui);
    ~GuiContextScope();
    GuiContextScope(const GuiContextScope&) = delete;
    GuiContextScope& operator=(const GuiContextScope&) = delete;

private:
    ImGuiContext* previous_;
};
