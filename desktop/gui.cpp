// The desktop's one way of drawing Dear ImGui: contexts per window, event
// routing by window id, and the two renderers (desktop/gui.h).
//
// ImGui's platform and renderer backends keep their data in the current
// context, so each window's backends are started, fed and ended with that
// window's context current.
#include "desktop/gui.h"

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <SDL.h>
#include <SDL_opengl.h>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

namespace {

constexpr char kConfigFolder[] = "quillon";         // under $XDG_CONFIG_HOME or ~/.config
constexpr char kDefaultConfigHome[] = "/.config";   // below $HOME when XDG_CONFIG_HOME is unset
constexpr mode_t kFolderMode = 0755;                // a new config folder's permissions
// These two go together with kGlslVersion: ImGui's shaders are compiled under that version line,
// so a change of context version has to keep the two compatible.
constexpr int kGlMajor = 3;                         // OpenGL context version asked for
constexpr int kGlMinor = 0;
constexpr char kGlslVersion[] = "#version 130";     // the shading language of OpenGL 3.0
constexpr float kClearGrey = 0.10f;                 // background behind the ImGui windows
constexpr uint32_t kOpaque = 0xFF000000u;           // alpha of an uploaded pixel

// Makes `path` a folder when it is not one yet (its parent must exist).
bool makeFolder(const std::string& path)
{
    // EEXIST only says that something has the name, perhaps a plain file, so stat() decides. It
    // follows symbolic links, so a link to a folder passes too.
    if (mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return false;
}

// Creates the context and points its settings file at the config folder.
void contextCreate(GuiWindow& gui, const char* iniName)
{
    // CreateContext leaves an already current context in place, so the new one is selected
    // explicitly. It stays current on return for the backends to start in; the callers put the
    // earlier context back.
    gui.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(gui.context);
    ImGuiIO& io = ImGui::GetIO();
    const std::string folder = iniName != nullptr ? guiConfigDirectory() : std::string();
    gui.iniPath = folder.empty() ? std::string() : folder + "/" + iniName;
    // ImGui keeps this pointer and does not copy the text, so gui.iniPath must stay unchanged and
    // `gui` must not move while the context lives. Null turns the loading and saving of settings
    // off.
    io.IniFilename = gui.iniPath.empty() ? nullptr : gui.iniPath.c_str();
    ImGui::StyleColorsDark();
}

} // namespace

// Gives the folder's path, creating it on the way, or an empty string when it can't be had. With
// HOME=/home/me and no XDG_CONFIG_HOME the result is /home/me/.config/quillon; with
// XDG_CONFIG_HOME=/cfg it is /cfg/quillon.
std::string guiConfigDirectory()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] != '\0') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return std::string();
        base = std::string(home) + kDefaultConfigHome;
        if (!makeFolder(base)) return std::string();
    }
    // makeFolder creates one level only, so an XDG_CONFIG_HOME whose parent is absent ends here
    // with an empty string.
    if (!makeFolder(base)) return std::string();
    const std::string folder = base + "/" + kConfigFolder;
    return makeFolder(folder) ? folder : std::string();
}

// Any window already held in `gui` is destroyed first. On failure `gui` is left blank and false is
// returned; either way the caller's ImGui context is current again afterwards.
bool guiCreateWindow(GuiWindow& gui, const char* title, int x, int y, int width, int height,
                     const char* iniName)
{
    guiDestroy(gui);
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    // SDL reads these attributes when the window and its context are created, so they have to be
    // set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    gui.window = SDL_CreateWindow(title, x, y, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (gui.window == nullptr) {
        std::fprintf(stderr, "Cannot create the %s window\nSDL: %s\n", title, SDL_GetError());
        return false;
    }
    // Set before the next step can fail, so that guiDestroy also frees the window when no OpenGL
    // context could be made.
    gui.ownsWindow = true;
    gui.glContext = SDL_GL_CreateContext(gui.window);
    if (gui.glContext == nullptr) {
        std::fprintf(stderr, "Cannot create an OpenGL context for the %s window\nSDL: %s\n", title,
                     SDL_GetError());
        guiDestroy(gui);
        return false;
    }
    // Both the swap interval and the start of ImGui's OpenGL backend act on the current OpenGL
    // context.
    SDL_GL_MakeCurrent(gui.window, gui.glContext);
    // The game's pace sets the redraws; the swap never waits for the screen.
    SDL_GL_SetSwapInterval(0);
    gui.renderer = GuiRendererOpenGl;
    ImGuiContext* outer = ImGui::GetCurrentContext();
    contextCreate(gui, iniName);
    // When the platform backend starts but the renderer backend does not, guiDestroy tells them
    // apart by their user data pointers and ends only what is running.
    const bool ready = ImGui_ImplSDL2_InitForOpenGL(gui.window, gui.glContext) && ImGui_ImplOpenGL3_Init(kGlslVersion);
    ImGui::SetCurrentContext(outer);
    if (!ready) {
        std::fprintf(stderr, "Cannot start ImGui on OpenGL for the %s window\n", title);
        guiDestroy(gui);
        return false;
    }
    return true;
}

// Draws into a window and renderer that belong to the caller: guiDestroy ends the backends but
// frees neither. Both must therefore outlive the attachment. A null argument still detaches
// whatever `gui` held before.
bool guiAttachToRenderer(GuiWindow& gui, SDL_Window* window, SDL_Renderer* renderer, const char* iniName)
{
    guiDestroy(gui);
    if (window == nullptr || renderer == nullptr) return false;
    gui.window = window;
    gui.sdlRenderer = renderer;
    gui.ownsWindow = false;
    gui.renderer = GuiRendererSdl;
    ImGuiContext* outer = ImGui::GetCurrentContext();
    contextCreate(gui, iniName);
    const bool ready = ImGui_ImplSDL2_InitForSDLRenderer(window) && ImGui_ImplSDLRenderer_Init(renderer);
    ImGui::SetCurrentContext(outer);
    if (!ready) {
        std::fprintf(stderr, "Cannot start ImGui on the SDL renderer\n");
        guiDestroy(gui);
        return false;
    }
    return true;
}

// Takes down a window in any state, including one half built by a failed start. Backends end
// before their ImGui context, and that goes before the OpenGL context and the window. A second
// call finds everything null and does nothing.
void guiDestroy(GuiWindow& gui)
{
    if (gui.context != nullptr) {
        ImGuiContext* outer = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(gui.context);
        ImGuiIO& io = ImGui::GetIO();
        if (io.IniFilename != nullptr) ImGui::SaveIniSettingsToDisk(io.IniFilename);
        // DestroyContext would write the file again if the name were still set.
        io.IniFilename = nullptr;   // saved once, here
        if (gui.renderer == GuiRendererOpenGl) {
            // The backend's shutdown deletes its OpenGL objects, which exist in this window's
            // context.
            if (gui.glContext != nullptr) SDL_GL_MakeCurrent(gui.window, gui.glContext);
            if (io.BackendRendererUserData != nullptr) ImGui_ImplOpenGL3_Shutdown();
        } else if (io.BackendRendererUserData != nullptr) {
            ImGui_ImplSDLRenderer_Shutdown();
        }
        if (io.BackendPlatformUserData != nullptr) ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(gui.context);
        // Putting back the context just destroyed would leave ImGui with a dangling pointer.
        ImGui::SetCurrentContext(outer == gui.context ? nullptr : outer);
    }
    if (gui.glContext != nullptr) SDL_GL_DeleteContext(gui.glContext);
    if (gui.ownsWindow && gui.window != nullptr) SDL_DestroyWindow(gui.window);
    gui = GuiWindow{};
}

// SDL numbers windows from 1, so 0 can stand for an event tied to no window, such as a joystick
// move or SDL_QUIT.
uint32_t guiEventWindowId(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    case SDL_WINDOWEVENT: return event.window.windowID;
    default: return 0;
    }
}

bool guiOwnsEvent(const GuiWindow& gui, const SDL_Event& event)
{
    if (gui.window == nullptr) return false;
    const uint32_t id = guiEventWindowId(event);
    return id != 0 && id == SDL_GetWindowID(gui.window);
}

// True means the event belonged to this window, not that an ImGui widget used it.
bool guiRouteEvent(GuiWindow& gui, const SDL_Event& event)
{
    if (gui.context == nullptr || !guiOwnsEvent(gui, event)) return false;
    GuiContextScope scope(gui);
    ImGui_ImplSDL2_ProcessEvent(&event);
    // The pointer's place from the window's own events: with two windows,
    // the platform backend's look at the global pointer can lag behind.
    if (event.type == SDL_MOUSEMOTION) {
        gui.mouseSeen = gui.mouseInside = true;
        gui.mouseX = float(event.motion.x);
        gui.mouseY = float(event.motion.y);
    } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
        // A button event places the pointer by itself, since a click may arrive before any motion
        // has been seen.
        gui.mouseSeen = gui.mouseInside = true;
        gui.pressedHere = event.type == SDL_MOUSEBUTTONDOWN;
        gui.mouseX = float(event.button.x);
        gui.mouseY = float(event.button.y);
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE) {
        gui.mouseInside = false;
    }
    return true;
}

// Must be followed by guiEndFrame for the same window. In between, this window's ImGui context
// stays current, so widget calls land in it. outerContext holds one context only, so frames of the
// same window can't nest.
void guiBeginFrame(GuiWindow& gui)
{
    gui.outerContext = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(gui.context);
    if (gui.renderer == GuiRendererOpenGl) {
        SDL_GL_MakeCurrent(gui.window, gui.glContext);
        ImGui_ImplOpenGL3_NewFrame();
    } else {
        ImGui_ImplSDLRenderer_NewFrame();
    }
    // The platform backend fills in its own idea of the mouse, so the correction below has to come
    // after it and before ImGui::NewFrame, which works from the result.
    ImGui_ImplSDL2_NewFrame();
    if (gui.mouseSeen) {
        // Outside the window the pointer counts only while a button pressed
        // in it is held (a drag that left the window); a press in another
        // window is none of this one's.
        ImGuiIO& io = ImGui::GetIO();
        if (gui.mouseInside || gui.pressedHere) {
            io.MousePos = ImVec2(gui.mouseX, gui.mouseY);
        } else {
            // ImGui reads -FLT_MAX as having no mouse, so nothing is hovered.
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            for (bool& down : io.MouseDown) down = false;
        }
    }
    ImGui::NewFrame();
}

// The OpenGL path clears and shows its window itself. The SDL path only adds ImGui's drawing to
// the renderer, over what is already there, and leaves presenting to the caller.
void guiEndFrame(GuiWindow& gui)
{
    ImGui::Render();
    if (gui.renderer == GuiRendererOpenGl) {
        const ImGuiIO& io = ImGui::GetIO();
        // The viewport is in pixels while DisplaySize is in window units: 800 x 600 at a scale of
        // 2 gives 1600 x 1200.
        glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                   static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
        glClearColor(kClearGrey, kClearGrey, kClearGrey, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(gui.window);
    } else {
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    }
    ImGui::SetCurrentContext(gui.outerContext);
    gui.outerContext = nullptr;
}

// Expects width * height pixels with no gap between rows. For an OpenGL window its context must be
// current, as it is between guiBeginFrame and guiEndFrame.
void guiTextureUpdate(GuiWindow& gui, GuiTexture& texture, const uint32_t* pixels, int width, int height)
{
    // Our pixels leave the top byte clear; the renderers take it as alpha.
    static std::vector<uint32_t> opaque;
    // One buffer serves all textures and keeps its memory between calls, so uploads must not run
    // on two threads at once.
    opaque.resize(size_t(width) * size_t(height));
    // For example, 0x00FF8000 becomes 0xFFFF8000; with alpha 0 it would be drawn fully
    // transparent.
    for (size_t i = 0; i < opaque.size(); ++i) opaque[i] = pixels[i] | kOpaque;
    const bool resized = texture.width != width || texture.height != height;
    if (gui.renderer == GuiRendererOpenGl) {
        if (texture.glName == 0) glGenTextures(1, &texture.glName);
        glBindTexture(GL_TEXTURE_2D, texture.glName);
        // The row length is OpenGL state that other uploads may have changed; 0 means rows are
        // exactly `width` pixels long.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (resized) {
            // OpenGL's default minifying filter wants mipmaps, and with only level 0 supplied the
            // texture would be incomplete. Nearest also keeps pixel edges sharp when zoomed.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, opaque.data());
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, opaque.data());
        }
    } else {
        // An SDL texture can't change size, so a new one replaces it.
        if (resized && texture.sdlTexture != nullptr) {
            SDL_DestroyTexture(texture.sdlTexture);
            texture.sdlTexture = nullptr;
        }
        if (texture.sdlTexture == nullptr)
            texture.sdlTexture = SDL_CreateTexture(gui.sdlRenderer, SDL_PIXELFORMAT_ARGB8888,
                                                   SDL_TEXTUREACCESS_STREAMING, width, height);
        // After a failed creation the pointer stays null and the next call tries again, even at
        // the same size. The pitch is in bytes: 256 pixels make 1024.
        if (texture.sdlTexture != nullptr)
            SDL_UpdateTexture(texture.sdlTexture, nullptr, opaque.data(), width * int(sizeof(uint32_t)));
    }
    texture.width = width;
    texture.height = height;
}

// Each renderer backend takes its own kind of handle through ImGui's texture id: the SDL_Texture
// pointer, or the OpenGL name widened to pointer size.
void* guiTextureId(const GuiTexture& texture)
{
    if (texture.sdlTexture != nullptr) return texture.sdlTexture;
    return reinterpret_cast<void*>(static_cast<intptr_t>(texture.glName));
}

// Call this before the window's guiDestroy, with its OpenGL context current when the texture has
// an OpenGL name, because names mean something only within their context.
void guiTextureRelease(GuiTexture& texture)
{
    if (texture.glName != 0) glDeleteTextures(1, &texture.glName);
    if (texture.sdlTexture != nullptr) SDL_DestroyTexture(texture.sdlTexture);
    texture = GuiTexture{};
}

// Switches ImGui's context only; the current OpenGL context is untouched.
GuiContextScope::GuiContextScope(const GuiWindow& gui) : previous_(ImGui::GetCurrentContext())
{
    ImGui::SetCurrentContext(gui.context);
}

// Runs on every way out of the block, and nested scopes unwind in reverse order. The remembered
// context must still exist by then, or have been null.
GuiContextScope::~GuiContextScope()
{
    ImGui::SetCurrentContext(previous_);
}
