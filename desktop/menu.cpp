// The menu bar over the game window and its file chooser.
#include "desktop/menu.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/host.h"
#include "core/loader.h"
#include "core/machine.h"
#include "desktop/audio.h"
#include "desktop/debugwin.h"
#include "desktop/desktophost.h"
#include "desktop/display.h"
#include "desktop/events.h"
#include "desktop/gui.h"
#include "desktop/input.h"
#include "desktop/openfile.h"
#include "desktop/overlay.h"
#include "desktop/prefs.h"
#include "desktop/slots.h"
#include "io/deck.h"
#include "io/printer.h"
#include "salora/floppy.h"
#include "snapshot/rewind.h"
#include "snapshot/state.h"

namespace {

// Draws the menu bar, file chooser and ZIP question over the game picture and carries out what is
// picked. menuTakeEvent sees events first, opens the menu at the top edge and feeds ImGui;
// menuDraw builds one frame from the shared `menu` record. Picks that touch the running machine
// are queued by later() and run in menuRunPending, outside the drawing. menuStart must have
// attached a context, or the menu stays shut and a ZIP's first image is opened unasked. Changed
// preferences are saved through menuPrefsChanged.
constexpr float kChooserWidth = 460.0f;     // the file chooser's first size, in window pixels
constexpr float kChooserHeight = 340.0f;
constexpr float kHoverCloseMargin = 24.0f;  // the pointer this far below the bar closes a menu opened by hovering
constexpr size_t kLargestBiosFile = 16384;  // no BIOS is larger

// The purpose decides which files are listed, the window's title and what a pick does, so a new
// value needs a case in listed, chooserTitle and chooserPicked.
enum ChooserPurpose { ChooseCartridge, ChooseBios, ChooseCassette, ChoosePrinter, ChooseFloppy, ChooseSlotImport };

// The folder outlives a closing, so the next chooser starts where the last one was, whatever its
// purpose.
struct Chooser {
    // ImGui clears this too, when the window's close button is pressed.
    bool open = false;
    ChooserPurpose purpose = ChooseCartridge;
    std::string folder;
    char newName[256] = "";   // the printer file may be a new one
    struct Entry {
        std::string name;
        bool folder;
    };
    // Already filtered and sorted by chooserRead; it has to be read again when the folder or the
    // purpose changes.
    std::vector<Entry> entries;
};

// What the Input menu is waiting for: the next key for a line or hot key.
struct Capture {
    // While set, the next key press is taken by menuTakeEvent and reaches neither the menu nor the
    // machine.
    bool active = false;
    bool hotKey = false;
    int player = 0;
    int index = 0;   // a JoyLine, or a HotKeyAction
};

// All the state the menu keeps from one frame to the next. A null gui.context means there is no
// menu at all, and then `shown` stays false.
struct Menu {
    GuiWindow gui;
    bool shown = false;
    bool byHover = false;         // opened by the pointer at the edge: closes when it leaves
    Chooser chooser;
    Capture capture;
    std::string zipPath;          // a ZIP whose cartridge is to be picked
    // The question is on screen as long as this list is not empty; clearing it closes the
    // question.
    std::vector<ZipMember> zipChoices;
    // Indexed by the slot number itself, hence the one extra entry.
    GuiTexture thumbs[kSlotLast + 1];
    // The chooser hands back only a path, so the slot picked in the Import menu is kept here until
    // then.
    int slotForImport = kSlotFirst;
    int pointerY = 0;             // the pointer's last height in the window, from its motion events
};
Menu menu;

// What the player chose, done at the next frame end: the menu is drawn
// while the window shows a frame, in the middle of the machine's run, where
// the machine's state must not change under it.
std::vector<std::function<void()>> pendingActions;

// The action runs after the drawing function has returned, so it must capture its values by copy,
// not refer to locals.
void later(std::function<void()> action)
{
    pendingActions.push_back(std::move(action));
}

// "/games/a.bin" gives "a.bin"; a name without a slash is returned whole.
std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/games/a.bin" gives "/games", "/games" gives "/", and a bare name gives ".". The root gives
// itself, so "Up" stops there.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Only the name is lowered, so `tail` must be given in lower case: "GAME.ZIP" matches ".zip".
bool endsWith(const std::string& name, const char* tail)
{
    const size_t n = std::strlen(tail);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != tail[i]) return false;
    return true;
}

// Whether the chooser lists a file for its purpose.
bool listed(ChooserPurpose purpose, const std::string& name, off_t size)
{
    switch (purpose) {
    case ChooseCartridge:
        // A plain cartridge image is recognised by its size, not by its extension; a ZIP by its
        // name, as its size says nothing of what it holds.
        return endsWith(name, ".zip") || cartridgeSizeLoads(static_cast<size_t>(size));
    case ChooseBios:
        return size == kConsoleBiosSize || size == kLargeBiosSize;
    case ChooseCassette:
        return endsWith(name, ".cas");
    case ChooseSlotImport:
        return endsWith(name, ".snp");
    case ChoosePrinter:
    case ChooseFloppy:
        return true;
    }
    return false;
}

// The old list goes first, so a folder that cannot be opened shows as empty and not with the
// former folder's files.
void chooserRead(Chooser& c)
{
    c.entries.clear();
    DIR* dir = opendir(c.folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name[0] == '.') continue;
        struct stat info;
        // stat follows links: a link to a folder is listed as a folder, and one that leads nowhere
        // is skipped.
        if (stat((c.folder + "/" + name).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            c.entries.push_back({name, true});
        } else if (S_ISREG(info.st_mode) && listed(c.purpose, name, info.st_size)) {
            c.entries.push_back({name, false});
        }
    }
    closedir(dir);
    // Folders come before files, each group in byte order, so "Zebra" stands before "apple".
    std::sort(c.entries.begin(), c.entries.end(), [](const Chooser::Entry& a, const Chooser::Entry& b) {
        return a.folder != b.folder ? a.folder : a.name < b.name;
    });
}

void chooserStart(ChooserPurpose purpose)
{
    Chooser& c = menu.chooser;
    c.open = true;
    c.purpose = purpose;
    c.newName[0] = '\0';
    // Worked out only for the first chooser: the remembered folder if there is one, otherwise the
    // folder of the cartridge.
    if (c.folder.empty()) {
        // Absolute, so "Up" can climb past the folder the program started in.
        std::error_code error;
        const std::string start = !prefs.lastFolder.empty() ? prefs.lastFolder : folderOf(settings.romPath);
        const std::filesystem::path full = std::filesystem::absolute(start, error).lexically_normal();
        c.folder = error ? start : full.string();
        // Normalising "/games/." leaves "/games/". With that slash kept, folderOf would only strip
        // it and the first "Up" would seem to do nothing. The length test keeps the root "/"
        // whole.
        if (c.folder.size() > 1 && c.folder.back() == '/') c.folder.pop_back();
    }
    // Read even when the folder is the same, because the list depends on the purpose and the files
    // may have changed since.
    chooserRead(c);
}

void say(const std::string& text)
{
    overlaySay(text);
}

void rememberFolder(const std::string& path)
{
    prefs.lastFolder = folderOf(path);
    menuPrefsChanged();
}

// A ZIP with several cartridges is only offered here. It joins the recent list in drawZipChoice,
// once a member has opened, and under the ZIP's own path.
void openCartridgeChosen(const std::string& path)
{
    const OpenResult result = openFile(path);
    if (!result.choices.empty()) {
        menuOfferZip(path, result.choices);
    } else if (result.opened) {
        prefsAddRecent(prefs, path);
        menuPrefsChanged();
    }
    say(result.message);
}

// Everything that can be refused is checked before the machine is touched, so an unreadable file
// or one of the wrong size leaves the game running as it was.
void openBiosChosen(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        say("CANNOT READ: " + fileNameOf(path));
        return;
    }
    // One byte more than the largest BIOS is asked for. A 20000-byte file then reads as 16385
    // bytes and fails the size check, where a limit of 16384 would let its first part pass.
    std::vector<uint8_t> bytes(kLargestBiosFile + 1);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    if (static_cast<int>(bytes.size()) != biosSizeForSettings()) {
        say(fileNameOf(path) + ": " + std::to_string(bytes.size()) + " BYTES, THIS MODEL'S BIOS HAS " +
            std::to_string(biosSizeForSettings()));
        return;
    }
    hostAudioPause();
    // The size fixes the place in memory, and it equals the size of the bytes read by the check
    // above.
    const uint16_t address = biosSizeForSettings() == kConsoleBiosSize ? kConsoleBiosAddress : kLargeBiosAddress;
    // The new image must be in memory before the resets, since a 6502 takes its start address from
    // memory. The rewind history is reset too, as it was recorded under the former BIOS.
    loadBiosImage(bytes.data(), bytes.size(), machineMemory.image + address);
    settings.biosPath = path;
    stateReset();
    cpuReset(cpu);
    rewindReset();
    hostAudioResume();
    say("BIOS: " + fileNameOf(path));
}

// An existing target is overwritten. Failure comes back as false because the error-code form of
// copy_file is used, which does not throw on file errors.
bool copyFile(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

// Runs from the pending list, not while the chooser is drawn, so it may change the machine. The
// folder is remembered even if the file is then refused.
void chooserPicked(ChooserPurpose purpose, const std::string& path)
{
    rememberFolder(path);
    switch (purpose) {
    case ChooseCartridge: openCartridgeChosen(path); break;
    case ChooseBios: openBiosChosen(path); break;
    case ChooseCassette: say(openFile(path).message); break;
    case ChoosePrinter:
        // The printer is closed before the path changes, so the former file is finished under its
        // own name.
        printerClose();
        settings.printerPath = path;
        say("PRINTER: " + fileNameOf(path));
        break;
    case ChooseFloppy:
        hostAudioPause();
        // The disk in memory is written back while floppyPath still names its own file; after the
        // path changes it would land in the newly picked one.
        floppyWriteBack(settings.floppyPath);
        settings.floppyPath = path;
        say((floppyLoad(path) ? "FLOPPY: " : "FLOPPY REFUSED: ") + fileNameOf(path));
        hostAudioResume();
        break;
    case ChooseSlotImport: {
        // Only the slot's file is replaced; the machine goes on as it was until the slot is
        // loaded. slotSeen notices the changed file and refreshes the menu's line.
        const std::string slotFile = slotSnapshotName(settings.romPath, menu.slotForImport);
        say((copyFile(path, slotFile) ? "IMPORTED INTO SLOT " : "NOT IMPORTED INTO SLOT ") +
            std::to_string(menu.slotForImport));
        break;
    }
    }
}

// ImGui knows a window by its title, so each purpose has a window of its own with its own size.
const char* chooserTitle(ChooserPurpose purpose)
{
    switch (purpose) {
    case ChooseCartridge: return "Open cartridge";
    case ChooseBios: return "Open BIOS";
    case ChooseCassette: return "Cassette image";
    case ChoosePrinter: return "Printer file";
    case ChooseFloppy: return "Floppy image";
    case ChooseSlotImport: return "Import into slot";
    }
    return "Open";
}

// A click in the list is only noted in `picked`; closing and queueing happen after the window has
// been ended.
void drawChooser()
{
    Chooser& c = menu.chooser;
    if (!c.open) return;
    ImGui::SetNextWindowSize(ImVec2(kChooserWidth, kChooserHeight), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // ImGui wants End for each Begin, even when Begin says that nothing is to be drawn.
    if (!ImGui::Begin(chooserTitle(c.purpose), &c.open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        return;
    }
    ImGui::TextUnformatted(c.folder.c_str());
    if (ImGui::Button("Up")) {
        c.folder = folderOf(c.folder);
        chooserRead(c);
    }
    ImGui::Separator();
    // For a printer file the list leaves one row free at the bottom for the name field; a height
    // of 0 fills the rest of the window.
    ImGui::BeginChild("files", ImVec2(0, c.purpose == ChoosePrinter ? -ImGui::GetFrameHeightWithSpacing() : 0));
    std::string picked;
    for (const Chooser::Entry& e : c.entries) {
        const std::string label = e.folder ? "[" + e.name + "]" : e.name;
        if (ImGui::Selectable(label.c_str())) {
            if (e.folder) {
                // At the root the folder is taken as empty, so entering "games" gives "/games" and
                // not "//games".
                c.folder = (c.folder == "/" ? "" : c.folder) + "/" + e.name;
                chooserRead(c);
                // chooserRead has just refilled the list being walked, so `e` and the loop's
                // position are no longer valid.
                break;
            }
            picked = c.folder + "/" + e.name;
        }
    }
    ImGui::EndChild();
    if (c.purpose == ChoosePrinter) {
        ImGui::InputText("new file", c.newName, sizeof c.newName);
        ImGui::SameLine();
        // The typed name need not exist yet, and an empty one is ignored, as it would name the
        // folder itself.
        if (ImGui::Button("Use") && c.newName[0] != '\0') picked = c.folder + "/" + c.newName;
    }
    ImGui::End();
    if (!picked.empty()) {
        c.open = false;
        // Purpose and path are copied: another chooser may be started before the action runs.
        later([purpose = c.purpose, picked] { chooserPicked(purpose, picked); });
    }
}

// A pick and the window's close button end the same way, by clearing zipChoices; only a pick
// queues an action.
void drawZipChoice()
{
    if (menu.zipChoices.empty()) return;
    bool open = true;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Which cartridge?", &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextUnformatted(fileNameOf(menu.zipPath).c_str());
        std::string picked;
        for (const ZipMember& m : menu.zipChoices) {
            // Whole KiB, rounded down: 12288 bytes show as 12.
            const std::string label = m.name + "  (" + std::to_string(m.size / 1024) + " KiB)";
            if (ImGui::Selectable(label.c_str())) picked = m.name;
        }
        if (!picked.empty()) {
            // Path and member name are copied because the choices are cleared below, before the
            // action runs.
            later([zipPath = menu.zipPath, picked] {
                const OpenResult result = openZipMember(zipPath, picked);
                if (result.opened) {
                    prefsAddRecent(prefs, zipPath);
                    menuPrefsChanged();
                }
                say(result.message);
            });
            open = false;
        }
    }
    ImGui::End();
    if (!open) menu.zipChoices.clear();
}

// Local time, to the minute. localtime_r fills the caller's record instead of a buffer shared by
// the whole program.
std::string timeText(std::time_t when)
{
    char text[32];
    std::tm local{};
    localtime_r(&when, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// A slot as the menu last read it: read again only when its file changed,
// not at every frame the menu is drawn.
const SlotInfo& slotSeen(int slot)
{
    struct Seen {
        std::string name;
        long long modified = 0;   // nanoseconds: two saves in one second differ
        bool present = false;
        SlotInfo info;
    };
    // Kept for the life of the program, so the reference returned stays valid; its contents change
    // when the slot is read again.
    static Seen seen[kSlotLast + 1];
    Seen& s = seen[slot];
    // The name is built from the cartridge's path, so changing the cartridge makes the remembered
    // entries stale as well.
    const std::string name = slotSnapshotName(settings.romPath, slot);
    struct stat st;
    const bool present = stat(name.c_str(), &st) == 0;
    constexpr long long kNanosecondsPerSecond = 1000000000LL;
    // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020. A missing file
    // counts as 0.
    const long long modified = present ? st.st_mtim.tv_sec * kNanosecondsPerSecond + st.st_mtim.tv_nsec : 0;
    if (s.name != name || s.present != present || s.modified != modified) {
        s.name = name;
        s.present = present;
        s.modified = modified;
        s.info = slotInfo(slot);
    }
    return s.info;
}

// One slot's line in the State menu: number, time and thumbnail.
bool slotItem(int slot, bool saving)
{
    const SlotInfo& info = slotSeen(slot);
    const std::string label = "Slot " + std::to_string(slot) + (info.used ? "   " + timeText(info.saved) : "   (empty)");
    // An empty slot can be picked for saving but is greyed out for loading.
    const bool chosen = ImGui::MenuItem(label.c_str(), nullptr, slot == slotCurrent, saving || info.used);
    if (info.used && !info.thumbnail.empty() && ImGui::IsItemHovered()) {
        // The picture is uploaded only while the pointer rests on the line, into a texture kept
        // for this slot and reused the next time.
        GuiTexture& t = menu.thumbs[slot];
        guiTextureUpdate(menu.gui, t, info.thumbnail.data(), info.width, info.height);
        ImGui::BeginTooltip();
        ImGui::Image(guiTextureId(t), ImVec2(static_cast<float>(info.width), static_cast<float>(info.height)));
        ImGui::EndTooltip();
    }
    return chosen;
}

void drawFileMenu()
{
    if (!ImGui::BeginMenu("File")) return;
    if (ImGui::MenuItem("Open cartridge...")) chooserStart(ChooseCartridge);
    if (ImGui::BeginMenu("Recent cartridges", !prefs.recent.empty())) {
        // A copy is walked, so the loop does not depend on the list staying unchanged.
        for (const std::string& path : std::vector<std::string>(prefs.recent))
            if (ImGui::MenuItem(path.c_str())) later([path] { openCartridgeChosen(path); });
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Open BIOS...")) chooserStart(ChooseBios);
    ImGui::Separator();
    // The key names in the menus are text only: ImGui does not act on them, and the keys
    // themselves are handled elsewhere.
    if (ImGui::MenuItem("Quit", "Esc")) later([] { quitRequested = kQuitAtFrameEnd; });
    ImGui::EndMenu();
}

void drawStateMenu()
{
    if (!ImGui::BeginMenu("State")) return;
    if (ImGui::BeginMenu("Save to slot")) {
        for (int s = kSlotFirst; s <= kSlotLast; ++s) {
            if (slotItem(s, true)) {
                // The picked slot also becomes the current one, so the slot hot keys work on it
                // from then on.
                later([s] {
                    slotCurrent = s;
                    hostAudioPause();
                    const bool saved = slotSave(s);
                    hostAudioResume();
                    say((saved ? "SAVED TO SLOT " : "SLOT NOT SAVED: ") + std::to_string(s));
                });
            }
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Load from slot")) {
        for (int s = kSlotFirst; s <= kSlotLast; ++s) {
            if (slotItem(s, false)) {
                // Loading replaces the whole machine state, which must not happen in the middle of
                // the frame being drawn.
                later([s] {
                    slotCurrent = s;
                    hostAudioPause();
                    const bool loaded = slotLoad(s);
                    hostAudioResume();
                    say((loaded ? "LOADED SLOT " : "SLOT REFUSED: ") + std::to_string(s));
                });
            }
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Export slot")) {
        for (int s = kSlotFirst; s <= kSlotLast; ++s) {
            const std::string from = slotSnapshotName(settings.romPath, s);
            if (ImGui::MenuItem(("Slot " + std::to_string(s)).c_str(), nullptr, false, slotSeen(s).used)) {
                // Goes to the folder last used in a chooser, or beside the slot's own file when
                // there is none yet.
                const std::string folder = prefs.lastFolder.empty() ? folderOf(from) : prefs.lastFolder;
                const std::string to = folder + "/" + fileNameOf(from);
                // When both names are the same the file is already in place; copying it onto
                // itself would be reported as an error.
                const bool copied = to == from || copyFile(from, to);
                say((copied ? "EXPORTED: " : "NOT EXPORTED: ") + to);
            }
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Import into slot")) {
        for (int s = kSlotFirst; s <= kSlotLast; ++s) {
            if (ImGui::MenuItem(("Slot " + std::to_string(s) + "...").c_str())) {
                menu.slotForImport = s;
                chooserStart(ChooseSlotImport);
            }
        }
        ImGui::EndMenu();
    }
    ImGui::EndMenu();
}

void drawMachineMenu()
{
    if (!ImGui::BeginMenu("Machine")) return;
    // The model can be changed only while playerNumber is 0; otherwise the submenu is greyed out.
    if (ImGui::BeginMenu("Model", settings.playerNumber == 0)) {
        constexpr struct {
            MachineModel model;
            const char* name;
        } kModels[] = {{ModelCreatiVision, "CreatiVision"},
                       {ModelCsl, "CreatiVision with CSL BIOS"},
                       {ModelSalora, "Salora Manager / Laser 2001"}};
        for (const auto& m : kModels) {
            if (ImGui::MenuItem(m.name, nullptr, machineModel() == m.model))
                later([model = m.model] { say(openModel(model).message); });
        }
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Reset", "F3")) later(machinePressReset);
    if (ImGui::MenuItem("Pause", "F2")) {
        // The menu is closed before the wait begins, so it does not cover the picture during the
        // pause.
        later([] {
            menuClose();
            waitWhilePaused();
        });
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Cassette image...")) chooserStart(ChooseCassette);
    ImGui::TextDisabled("  %s", fileNameOf(settings.cassettePath).c_str());
    if (ImGui::MenuItem("Rewind cassette", "F4")) later(deckRewind);
    if (ImGui::MenuItem("Printer file...")) chooserStart(ChoosePrinter);
    ImGui::TextDisabled("  %s", fileNameOf(settings.printerPath).c_str());
    // Offered only while saloraMode is set.
    if (ImGui::MenuItem("Floppy image...", nullptr, false, settings.saloraMode != 0)) chooserStart(ChooseFloppy);
    ImGui::EndMenu();
}

// The preferences change at once, so the ticks are right, but the window is changed later: the
// renderer is in use while the menu is drawn.
void drawVideoMenu()
{
    if (!ImGui::BeginMenu("Video")) return;
    bool changed = false;
    for (int s = kPrefsMinScale; s <= kPrefsMaxScale; ++s) {
        if (ImGui::MenuItem(("Scale " + std::to_string(s)).c_str(), nullptr, prefs.scale == s)) {
            prefs.scale = s;
            changed = true;
        }
    }
    // The items are joined with |= because || would skip the call, and so the drawing, of the
    // items after a changed one.
    changed |= ImGui::MenuItem("Fullscreen", nullptr, &prefs.fullscreen);
    changed |= ImGui::MenuItem("Integer scaling", nullptr, &prefs.integerScaling);
    changed |= ImGui::MenuItem("Scanlines", nullptr, &prefs.scanlines);
    ImGui::EndMenu();
    if (changed) {
        later([] {
            // menuApplyVideo sizes the window by settings.magnification, so the new scale is
            // copied there first.
            settings.magnification = prefs.scale;
            menuApplyVideo();
            menuPrefsChanged();
        });
    }
}

// The volume acts at once, while the quality choice is only saved for the next start.
void drawSoundMenu()
{
    if (!ImGui::BeginMenu("Sound")) return;
    bool changed = ImGui::MenuItem("Low quality (next start)", nullptr, &prefs.lowQuality);
    changed |= ImGui::MenuItem("Mute", nullptr, &prefs.mute);
    ImGui::SetNextItemWidth(160);
    ImGui::SliderInt("Volume", &prefs.volume, 0, kPrefsMaxVolume);
    // True once, when the slider is let go after a change, so a drag writes the settings file once
    // and not at each step.
    changed |= ImGui::IsItemDeactivatedAfterEdit();
    // Set at each frame the menu is open, so a drag is heard as it moves. Muting leaves
    // prefs.volume alone: with a volume of 5 the output goes to 0, and back to 5 when unmuted.
    audioVolume = prefs.mute ? 0 : prefs.volume;
    ImGui::EndMenu();
    if (changed) menuPrefsChanged();
}

// SDL gives an empty name for a key it cannot name; the "?" keeps such a line readable.
std::string keyLabel(HostKey key)
{
    const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(key));
    return name != nullptr && name[0] != '\0' ? name : "?";
}

// Picking a line only arms the capture; menuTakeEvent stores the key when it arrives. Controller
// buttons are picked from a list and saved straight away.
void drawInputMenu()
{
    if (!ImGui::BeginMenu("Input")) return;
    for (int p = 0; p < kPrefsPlayers; ++p) {
        if (!ImGui::BeginMenu(("Joystick " + std::to_string(p + 1)).c_str())) continue;
        for (int l = 0; l < kJoyLines; ++l) {
            const bool waiting = menu.capture.active && !menu.capture.hotKey && menu.capture.player == p && menu.capture.index == l;
            const std::string label = std::string(kJoyLineNames[l]) + ": " +
                                      (waiting ? "press a key..." : keyLabel(prefs.joyKeys[p][l]));
            if (ImGui::MenuItem(label.c_str(), nullptr, false, true)) menu.capture = {true, false, p, l};
        }
        ImGui::Separator();
        ImGui::TextDisabled("Game controller %d buttons", p + 1);
        for (int l = 0; l < kJoyLines; ++l) {
            if (!ImGui::BeginMenu((std::string(kJoyLineNames[l]) + ": " + prefs.padButtons[p][l]).c_str())) continue;
            for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
                const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b));
                // Buttons are kept by SDL's own names, the same names controllerButton turns back
                // into button numbers. Numbers SDL has no name for are left out.
                if (name != nullptr && ImGui::MenuItem(name, nullptr, prefs.padButtons[p][l] == name)) {
                    prefs.padButtons[p][l] = name;
                    menuPrefsChanged();
                }
            }
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Hot keys")) {
        for (int a = 0; a < kHotKeyActions; ++a) {
            const bool waiting = menu.capture.active && menu.capture.hotKey && menu.capture.index == a;
            const std::string label = std::string(kHotKeyNames[a]) + ": " + (waiting ? "press a key..." : keyLabel(prefs.hotKeys[a]));
            // The player is not used for a hot key and stays 0.
            if (ImGui::MenuItem(label.c_str())) menu.capture = {true, true, 0, a};
        }
        ImGui::EndMenu();
    }
    ImGui::TextDisabled("Controllers: %d", inputControllerCount());
    ImGui::EndMenu();
}

void drawDebugMenu()
{
    if (!ImGui::BeginMenu("Debug")) return;
    if (ImGui::MenuItem("Debugger window", "F1", debugWindowIsOpen())) later(debugWindowToggle);
    // ImGui flips this local copy, and the setting itself follows at the next frame end. A level
    // above 1 also shows as on, and a click then sets it to 0.
    bool trace = settings.vdpTraceLevel != 0;
    if (ImGui::MenuItem("Video-port trace", nullptr, &trace)) later([trace] { settings.vdpTraceLevel = trace ? 1 : 0; });
    if (ImGui::MenuItem("Monitor (in the terminal)")) {
        // The menu is closed first, and tracing starts with the picture already redrawn without
        // it.
        later([] {
            menuClose();
            cpu.traceOn = 1;
        });
    }
    ImGui::EndMenu();
}

void drawMenus()
{
    if (ImGui::BeginMainMenuBar()) {
        drawFileMenu();
        drawStateMenu();
        drawMachineMenu();
        drawVideoMenu();
        drawSoundMenu();
        drawInputMenu();
        drawDebugMenu();
        ImGui::EndMainMenuBar();
    }
    // Drawn after the bar, so a chooser started from a menu appears in the same frame.
    drawChooser();
    drawZipChoice();
}

// A menu opened by the pointer closes once the pointer has left it and
// nothing of it is open.
void closeWhenLeft()
{
    // A menu opened by key or for a ZIP stays until it is closed. One opened by hovering also
    // stays while a chooser, a ZIP question or a key capture waits for the player.
    if (!menu.byHover || menu.chooser.open || !menu.zipChoices.empty() || menu.capture.active) return;
    // guiEndFrame has already put the former context back, so the questions to ImGui below need
    // the menu's own context made current again.
    GuiContextScope scope(menu.gui);
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;
    // With a bar 20 pixels high the menu closes once the pointer is below 44; the margin keeps a
    // small slip from closing it.
    if (static_cast<float>(menu.pointerY) > ImGui::GetFrameHeight() + kHoverCloseMargin) menuClose();
}

// SDL hands the game window's pointer events over in the picture's logical
// pixels (the renderer's logical size); ImGui draws in window pixels.
SDL_Event inWindowPixels(const SDL_Event& event)
{
    // Works on a copy, so the caller can still hand the unchanged event to others.
    SDL_Event out = event;
    const auto convert = [](Sint32& x, Sint32& y) {
        int wx = 0, wy = 0;
        SDL_RenderLogicalToWindow(display.renderer, static_cast<float>(x), static_cast<float>(y), &wx, &wy);
        x = wx;
        y = wy;
    };
    if (display.renderer == nullptr) return out;
    // Only the position is converted; the relative motion stays in logical pixels.
    if (out.type == SDL_MOUSEMOTION) convert(out.motion.x, out.motion.y);
    if (out.type == SDL_MOUSEBUTTONDOWN || out.type == SDL_MOUSEBUTTONUP) convert(out.button.x, out.button.y);
    return out;
}

} // namespace

void menuStart()
{
    // Without a visible window nothing is attached. The context stays null, and menuOpen, menuDraw
    // and menuTakeEvent then do nothing.
    if (display.window == nullptr || display.renderer == nullptr || display.offscreen) return;
    // No settings file name is given, so ImGui's window places are not kept between runs.
    guiAttachToRenderer(menu.gui, display.window, display.renderer, nullptr);
}

// Must run while the SDL renderer still exists: the thumbnails are its textures, and destroying it
// would leave their pointers dangling.
void menuStop()
{
    for (GuiTexture& t : menu.thumbs) guiTextureRelease(t);
    guiDestroy(menu.gui);
    menu.shown = false;
}

bool menuShown()
{
    return menu.shown;
}

void menuOpen()
{
    if (menu.gui.context == nullptr) return;
    menu.shown = true;
    // Counts as opened on purpose; the hover path in menuTakeEvent sets the flag again after this
    // call.
    menu.byHover = false;
    displayInvalidate();
    desktopRedraw();
}

void menuClose()
{
    // Makes a second close harmless: actions may call this without knowing whether the menu is
    // still up.
    if (!menu.shown) return;
    // Cleared before the redraw below, so a menuDraw reached from it finds the menu closed and
    // draws nothing.
    menu.shown = false;
    menu.byHover = false;
    // A capture left armed would swallow the first key pressed at the next opening.
    menu.capture.active = false;
    menu.chooser.open = false;
    {
        // The next opening starts with every menu folded.
        GuiContextScope scope(menu.gui);
        ImGui::ClosePopupsExceptModals();
    }
    // The picture alone again, exactly as the machine drew it.
    displayInvalidate();
    desktopRedraw();
}

void menuToggle()
{
    if (menu.shown) {
        menuClose();
    } else {
        menuOpen();
    }
}

// True means the event is used up and must not reach the machine. Without a context nothing is
// taken.
bool menuTakeEvent(const SDL_Event& gameEvent)
{
    if (menu.gui.context == nullptr) return false;
    const SDL_Event event = inWindowPixels(gameEvent);
    // Noted even while the menu is closed, so closeWhenLeft has a current height as soon as the
    // menu opens.
    if (event.type == SDL_MOUSEMOTION && guiOwnsEvent(menu.gui, event)) menu.pointerY = event.motion.y;
    const bool pointer = event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN ||
                         event.type == SDL_MOUSEBUTTONUP || event.type == SDL_MOUSEWHEEL;
    if (!menu.shown) {
        // The top edge alone opens a closed menu; other pointer events pass through untouched.
        if (event.type == SDL_MOUSEMOTION && guiOwnsEvent(menu.gui, event) && event.motion.y < kMenuEdgePixels) {
            menuOpen();
            menu.byHover = true;
            // The opening motion is passed on as well, so ImGui knows where the pointer is in its
            // first frame.
            guiRouteEvent(menu.gui, event);
            return true;
        }
        return false;
    }
    // Comes before the ordinary keys, so Escape here only gives up the capture and leaves the menu
    // open, and a hot key can be captured instead of acting.
    if (event.type == SDL_KEYDOWN && menu.capture.active) {
        const HostKey key = event.key.keysym.sym;
        if (key != SDLK_ESCAPE) {
            if (menu.capture.hotKey) {
                prefs.hotKeys[menu.capture.index] = key;
            } else {
                prefs.joyKeys[menu.capture.player][menu.capture.index] = key;
            }
            menuPrefsChanged();
        }
        menu.capture.active = false;
        return true;
    }
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        const HostKey key = event.key.keysym.sym;
        // The key goes through the remapping, so a moved menu key closes the menu too and its old
        // key no longer does.
        if (event.type == SDL_KEYDOWN && (key == SDLK_ESCAPE || inputHotKeyFor(key) == prefsDefaultHotKey(HotMenu))) {
            menuClose();
            return true;
        }
        // Keys while the menu is up are the menu's (a file name typed),
        // except the releases the machine still waits for.
        if (event.type == SDL_KEYUP) return false;
        guiRouteEvent(menu.gui, event);
        return true;
    }
    // All clicks and typed text go to the menu while it is up, even when the pointer is over the
    // game picture.
    if (pointer || event.type == SDL_TEXTINPUT) {
        guiRouteEvent(menu.gui, event);
        return true;
    }
    // What is left, such as window and controller events, is still the caller's to handle.
    return false;
}

// Draws over a picture already rendered; the caller presents the result. The logical size is
// switched off for the menu and restored right after, or the next game picture would be drawn
// unscaled.
void menuDraw()
{
    if (!menu.shown || menu.gui.context == nullptr) return;
    // ImGui draws in window pixels, not in the picture's logical size.
    SDL_RenderSetLogicalSize(display.renderer, 0, 0);
    guiBeginFrame(menu.gui);
    drawMenus();
    guiEndFrame(menu.gui);
    displayRestoreLogicalSize();
    // Asked after the frame has ended, as it may close the menu and start a redraw, which must not
    // happen inside an ImGui frame.
    closeWhenLeft();
}

void menuRunPending()
{
    // An action may itself add to the list (a ZIP's choice): take the list first.
    std::vector<std::function<void()>> actions;
    // The swap leaves the shared list empty, so an action added during the run waits for the next
    // call and does not disturb the loop. Actions run in the order they were picked.
    actions.swap(pendingActions);
    for (const auto& action : actions) action();
}

// `choices` must not be empty: without a menu its first entry is opened at once. With one, the
// list is copied and the menu opened to ask.
void menuOfferZip(const std::string& zipPath, const std::vector<ZipMember>& choices)
{
    if (menu.gui.context == nullptr) {
        // No window to ask in: the first image opens.
        say(openZipMember(zipPath, choices.front().name).message);
        return;
    }
    menu.zipPath = zipPath;
    menu.zipChoices = choices;
    menuOpen();
}

// Writes the whole set of preferences on each call, so callers use it once per finished change.
void menuPrefsChanged()
{
    prefsSave(prefsPath(), prefs);
}

void menuApplyVideo()
{
    if (display.window == nullptr) return;
    // SDL's desktop fullscreen flag contains this bit, so both kinds of fullscreen are recognised.
    const bool full = (SDL_GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN) != 0;
    // Switched only when it differs from the window's present state, so changing the scale or the
    // scanlines does not touch the mode.
    if (prefs.fullscreen != full) SDL_SetWindowFullscreen(display.window, prefs.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // The size is set after fullscreen has been left, and not at all while it is on, where the
    // scale has no window to act on.
    if (!prefs.fullscreen) {
        int width = 0, height = 0;
        displayWindowSize(settings.magnification, width, height);
        SDL_SetWindowSize(display.window, width, height);
    }
    displaySetLook(prefs.integerScaling, prefs.scanlines);
    displayInvalidate();
    desktopRedraw();
}
