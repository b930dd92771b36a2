// The player's settings that stay between runs: quillon.ini in the config
// folder ($XDG_CONFIG_HOME/quillon/, default ~/.config/quillon/).
//
// The file is plain INI: `[section]` lines, `key = value` lines, `;` or `#`
// comment lines, blank lines. It is read at start-up (the command line then
// wins for that run) and written whole whenever the menu changes a setting:
// the text goes to a temporary file beside it that replaces it only once
// complete, so a failed write never leaves half a file.
//
// A line the reader cannot use is reported on standard error as
// `quillon.ini:LINE: what is wrong` and skipped; the setting it would have
// given keeps its default. Nothing in the file can stop the program.
#pragma once
#include <string>
#include <vector>

#include "io/keytable.h"

constexpr int kPrefsMinScale = 1;         // window size: 1 to 4 times the picture
constexpr int kPrefsMaxScale = 4;
constexpr int kPrefsDefaultScale = 2;
constexpr int kPrefsMaxVolume = 100;      // volume in percent
constexpr size_t kPrefsRecentFiles = 8;   // recent cartridges kept
constexpr int kPrefsPlayers = 2;          // joysticks 1 and 2
constexpr char kPrefsFileName[] = "quillon.ini";

// One joystick's lines, in the order of the key names `up`, `down`, `left`,
// `right`, `fire1`, `fire2`.
enum JoyLine { JoyUp, JoyDown, JoyLeft, JoyRight, JoyFire1, JoyFire2, kJoyLines };

// The hot keys a player can move, by their key names (`hotkey.pause` ...).
enum HotKeyAction {
    HotPause, HotReset, HotCassetteRewind, HotScreenshot, HotHistoryBack, HotSaveSnapshot,
    HotLoadSnapshot, HotFastForward, HotDump, HotMenu, HotSlotSave, HotSlotLoad, HotSlotNext,
    kHotKeyActions
};

struct Preferences {
    // [video]
    int scale = kPrefsDefaultScale;
    bool fullscreen = false;
    bool integerScaling = false;
    bool scanlines = false;
    // [sound]
    int volume = kPrefsMaxVolume;
    bool lowQuality = false;
    bool mute = false;
    // [input]: host keys for each joystick line, game controller buttons
    // (SDL's names: "a", "b", "dpup" ...) for each line, and the hot keys.
    HostKey joyKeys[kPrefsPlayers][kJoyLines];
    std::string padButtons[kPrefsPlayers][kJoyLines];
    HostKey hotKeys[kHotKeyActions];
    // [files]
    std::vector<std::string> recent;   // newest first, at most kPrefsRecentFiles
    std::string lastFolder;

    Preferences();
};
extern Preferences prefs;

// The key names of the lines and hot keys, as the file spells them.
extern const char* const kJoyLineNames[kJoyLines];
extern const char* const kHotKeyNames[kHotKeyActions];

// Reads INI text into `out` (which starts from the defaults), appending one
// `NAME:LINE: what` message per line it could not use to `problems`.
void prefsParse(const std::string& text, const std::string& name, Preferences& out,
                std::vector<std::string>& problems);

// The whole file's text for `in`.
std::string prefsFormat(const Preferences& in);

// The file's path in the config folder; empty when there is none.
std::string prefsPath();

// Reads `path` into `out` from the defaults; a missing file is no problem,
// an unreadable or damaged one is reported on standard error. Returns false
// when anything was reported.
bool prefsLoad(const std::string& path, Preferences& out);

// Writes `in` to `path` whole or not at all. False (and a line on standard
// error) when it could not.
bool prefsSave(const std::string& path, const Preferences& in);

// Puts `file` first in the recent list (once), dropping the oldest past
// kPrefsRecentFiles.
void prefsAddRecent(Preferences& p, const std::string& file);

// The run's settings from the file's: window scale, full screen, sound
// quality. The command line, read afterwards, wins over them.
void prefsApplyToSettings(const Preferences& p);

// The keys a fresh file has, for the remapping's "as before" test.
HostKey prefsDefaultHotKey(int action);
HostKey prefsDefaultJoyKey(int player, int line);

// The joystick line a host key plays under the remapping, or -1; `player`
// gets 0 or 1.
int prefsJoyLineOfKey(const Preferences& p, HostKey key, int& player);
// The hot-key action of a host key, or -1.
int prefsHotKeyOfKey(const Preferences& p, HostKey key);
