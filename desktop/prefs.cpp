// quillon.ini: read line by line into a scratch record, written whole.
#include "desktop/prefs.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/machine.h"


namespace {

// Turns the settings record into INI text and back, finds where that text is kept, and answers key
// lookups against the record. Loading resets the record to its defaults, then lets each usable
// line overwrite a value or add a recent file; a bad line becomes a message and reading goes on.
// Saving formats the whole record and swaps the finished file in by a rename. The tables
// kJoyLineNames and kHotKeyNames serve both reading and writing, so changing a name there makes
// lines in existing files unknown.
constexpr char kConfigFolderName[] = "quillon";
constexpr char kRecentPrefix[] = "recent";   // recent1 ... recent8
constexpr char kTemporarySuffix[] = ".XXXXXX"; // mkstemp's pattern for the file being written
constexpr mode_t kFileMode = 0644;             // rw-r--r--, as any new settings file
constexpr mode_t kFolderMode = 0755;

// The machine's own keys for the two hand controllers (the console's key
// table), so the defaults play exactly as before.
constexpr HostKey kDefaultJoyKeys[kPrefsPlayers][kJoyLines] = {
    {kHostKeyUp, kHostKeyDown, kHostKeyLeft, kHostKeyRight, kHostKeyLeftCtrl, kHostKeyLeftShift},
    {kHostKeyHome, kHostKeyEnd, kHostKeyDelete, kHostKeyPageDown, kHostKeyTab, kHostKeyInsert},
};
// A game controller plays a joystick with its direction pad and A and B.
constexpr const char* kDefaultPadButtons[kJoyLines] = {"dpup", "dpdown", "dpleft", "dpright", "a", "b"};

// The hot keys where they have always been; the menu and the save slots on
// keys neither the machine's key tables nor the other hot keys use.
constexpr HostKey kDefaultHotKeys[kHotKeyActions] = {
    kKeyPause,        kKeyReset,       kKeyRewind,       kKeyScreenshot, kKeyHistoryBack,
    kKeySaveSnapshot, kKeyLoadSnapshot, kKeyFastForward, kKeyDump,       '`',
    '[',              ']',             '\\',
};

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    // A blank text has no first character to keep, and substr from npos would throw. The '\r' in
    // the set lets files with CRLF line ends read the same.
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool parseBool(const std::string& value, bool& out)
{
    // Only these two exact lower-case words count. For anything else `out` is left as it was, so
    // the default stands.
    if (value == "true") {
        out = true;
        return true;
    }
    if (value == "false") {
        out = false;
        return true;
    }
    return false;
}

// A whole decimal number within [low, high].
bool parseInt(const std::string& value, int low, int high, int& out)
{
    // Four digits at most keep atoi far from overflow. "0080" passes as 80, while "00100" is
    // refused for its length and "-1" for its sign.
    if (value.empty() || value.size() > 4) return false;
    for (char c : value)
        if (c < '0' || c > '9') return false;
    const int n = std::atoi(value.c_str());
    if (n < low || n > high) return false;
    out = n;
    return true;
}

HostKey keyFromName(const std::string& name)
{
    // 0 stands for "no key" here, and applyValue turns it into a message instead of storing it.
    if (name.empty()) return 0;
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    return key == SDLK_UNKNOWN ? 0 : static_cast<HostKey>(key);
}

std::string keyName(HostKey key)
{
    // Copied into a string at once, as SDL promises the name only until the next call.
    const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(key));
    return name != nullptr ? name : "";
}

// "joy1.up" -> player 0, line JoyUp; false for any other key.
bool splitLineKey(const std::string& key, const char* prefix, int& player, int& line)
{
    const size_t prefixLength = std::strlen(prefix);
    // The shortest match is the prefix, a digit, a dot and one more character, so the two index
    // reads below stay inside the key.
    if (key.size() < prefixLength + 3 || key.compare(0, prefixLength, prefix) != 0) return false;
    const char digit = key[prefixLength];
    if (digit < '1' || digit > '0' + kPrefsPlayers || key[prefixLength + 1] != '.') return false;
    const std::string lineName = key.substr(prefixLength + 2);
    for (int l = 0; l < kJoyLines; ++l) {
        // `player` and `line` are written only on a full match. The index found here is the
        // JoyLine value, so the name table must keep the enum's order.
        if (lineName == kJoyLineNames[l]) {
            player = digit - '1';
            line = l;
            return true;
        }
    }
    return false;
}

// One `key = value` line of a section; an empty string when it was used,
// else what is wrong with it.
std::string applyValue(Preferences& out, const std::string& section, const std::string& key, const std::string& value)
{
    // Each known key returns from inside its section's branch. Falling out of a branch means no
    // key matched, which the final return reports. A refused value leaves `out` unchanged.
    const std::string notBool = "'" + value + "' is not true or false";
    if (section == "video") {
        if (key == "scale") return parseInt(value, kPrefsMinScale, kPrefsMaxScale, out.scale) ? "" : "scale must be 1 to 4";
        if (key == "fullscreen") return parseBool(value, out.fullscreen) ? "" : notBool;
        if (key == "integer_scaling") return parseBool(value, out.integerScaling) ? "" : notBool;
        if (key == "scanlines") return parseBool(value, out.scanlines) ? "" : notBool;
    } else if (section == "sound") {
        if (key == "volume") return parseInt(value, 0, kPrefsMaxVolume, out.volume) ? "" : "volume must be 0 to 100";
        if (key == "low_quality") return parseBool(value, out.lowQuality) ? "" : notBool;
        if (key == "mute") return parseBool(value, out.mute) ? "" : notBool;
    } else if (section == "input") {
        int player = 0, line = 0;
        if (splitLineKey(key, "joy", player, line)) {
            const HostKey k = keyFromName(value);
            if (k == 0) return "'" + value + "' is no key name";
            out.joyKeys[player][line] = k;
            return "";
        }
        if (splitLineKey(key, "pad", player, line)) {
            // SDL only checks the name; the text itself is stored, so prefsFormat writes it back
            // as it was spelt.
            if (SDL_GameControllerGetButtonFromString(value.c_str()) == SDL_CONTROLLER_BUTTON_INVALID)
                return "'" + value + "' is no controller button";
            out.padButtons[player][line] = value;
            return "";
        }
        for (int a = 0; a < kHotKeyActions; ++a) {
            if (key == std::string("hotkey.") + kHotKeyNames[a]) {
                const HostKey k = keyFromName(value);
                if (k == 0) return "'" + value + "' is no key name";
                out.hotKeys[a] = k;
                return "";
            }
        }
    } else if (section == "files") {
        if (key == "last_folder") {
            out.lastFolder = value;
            return "";
        }
        if (key.compare(0, std::strlen(kRecentPrefix), kRecentPrefix) == 0) {
            int n = 0;
            // The number is checked for 1 to 8 but does not set the position: entries are appended
            // in file order, so a recent3 line above recent1 comes first in the list.
            if (!parseInt(key.substr(std::strlen(kRecentPrefix)), 1, static_cast<int>(kPrefsRecentFiles), n))
                return "unknown key '" + key + "'";
            if (value.empty()) return "empty file name";
            // Names beyond the eighth are dropped without a message.
            if (out.recent.size() < kPrefsRecentFiles) out.recent.push_back(value);
            return "";
        }
    } else {
        // Reached by values above the first header or below an unclosed one, where the section is
        // empty.
        return "key outside a known section";
    }
    return "unknown key '" + key + "' in [" + section + "]";
}

} // namespace

const char* const kJoyLineNames[kJoyLines] = {"up", "down", "left", "right", "fire1", "fire2"};
const char* const kHotKeyNames[kHotKeyActions] = {
    "pause",         "reset", "cassette_rewind", "screenshot", "history_back", "save_snapshot", "load_snapshot",
    "fast_forward",  "dump",  "menu",            "slot_save",  "slot_load",    "slot_next",
};

// The key arrays have no initialisers in the class and would hold indeterminate values without
// these loops. Both players get the same pad buttons, since each has a controller of their own to
// press them on.
Preferences::Preferences()
{
    for (int p = 0; p < kPrefsPlayers; ++p) {
        for (int l = 0; l < kJoyLines; ++l) {
            joyKeys[p][l] = kDefaultJoyKeys[p][l];
            padButtons[p][l] = kDefaultPadButtons[l];
        }
    }
    for (int a = 0; a < kHotKeyActions; ++a) hotKeys[a] = kDefaultHotKeys[a];
}

Preferences prefs;

void prefsParse(const std::string& text, const std::string& name, Preferences& out, std::vector<std::string>& problems)
{
    std::istringstream lines(text);
    std::string raw;
    std::string section;
    int number = 0;
    while (std::getline(lines, raw)) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the line in an editor.
        ++number;
        const std::string line = trim(raw);
        std::string problem;
        // Past this test the line has at least one character, which line[0] and line.back() need.
        // Comment marks count only at the start of a line, so a file name may contain ';' or '#'.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') {
                problem = "section header without ']'";
                // An unclosed header leaves no section, so the values below it are each reported.
                // An unknown name becomes "?" instead, and its values are passed over after the
                // one message.
                section.clear();
            } else {
                section = trim(line.substr(1, line.size() - 2));
                if (section != "video" && section != "sound" && section != "input" && section != "files") {
                    problem = "unknown section [" + section + "]";
                    section = "?";
                }
            }
        } else if (const size_t equals = line.find('='); equals == std::string::npos) {
            problem = "not a 'key = value' line";
        } else if (section == "?") {
            continue;   // the section's header was reported once
        } else {
            // Split at the first '=' only, so a path containing '=' stays whole: "last_folder =
            // /a=b" gives "/a=b". When a single-valued key is repeated, the last usable line wins.
            problem = applyValue(out, section, trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
        }
        if (!problem.empty()) problems.push_back(name + ":" + std::to_string(number) + ": " + problem);
    }
}

std::string prefsFormat(const Preferences& in)
{
    std::ostringstream out;
    // Spells the two words parseBool accepts.
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    out << "; Quillon's settings, written by the program's menu.\n";
    out << "[video]\n";
    out << "scale = " << in.scale << "\n";
    out << "fullscreen = " << flag(in.fullscreen) << "\n";
    out << "integer_scaling = " << flag(in.integerScaling) << "\n";
    out << "scanlines = " << flag(in.scanlines) << "\n";
    out << "\n[sound]\n";
    out << "volume = " << in.volume << "\n";
    out << "low_quality = " << flag(in.lowQuality) << "\n";
    out << "mute = " << flag(in.mute) << "\n";
    out << "\n[input]\n";
    for (int p = 0; p < kPrefsPlayers; ++p)
        for (int l = 0; l < kJoyLines; ++l)
            out << "joy" << p + 1 << "." << kJoyLineNames[l] << " = " << keyName(in.joyKeys[p][l]) << "\n";
    for (int p = 0; p < kPrefsPlayers; ++p)
        for (int l = 0; l < kJoyLines; ++l)
            out << "pad" << p + 1 << "." << kJoyLineNames[l] << " = " << in.padButtons[p][l] << "\n";
    for (int a = 0; a < kHotKeyActions; ++a) out << "hotkey." << kHotKeyNames[a] << " = " << keyName(in.hotKeys[a]) << "\n";
    out << "\n[files]\n";
    // Numbered from 1 in list order, newest first, so reading the lines back in turn rebuilds the
    // same order.
    for (size_t i = 0; i < in.recent.size() && i < kPrefsRecentFiles; ++i)
        out << kRecentPrefix << i + 1 << " = " << in.recent[i] << "\n";
    if (!in.lastFolder.empty()) out << "last_folder = " << in.lastFolder << "\n";
    return out.str();
}

std::string prefsPath()
{
    std::string base;
    // A variable that is set but empty counts as unset, and the next choice is tried.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] != '\0') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.config";
    } else {
        // With no folder to use, the empty path makes prefsLoad keep the defaults and succeed, and
        // prefsSave return false without a message.
        return "";
    }
    return base + "/" + kConfigFolderName + "/" + kPrefsFileName;
}

bool prefsLoad(const std::string& path, Preferences& out)
{
    // Reset before anything can fail, so each early return below leaves a complete set of
    // defaults.
    out = Preferences{};
    if (path.empty()) return true;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // errno is read straight after the failed open, before another call can change it.
        if (errno == ENOENT) return true;   // nothing saved yet
        std::fprintf(stderr, "%s: cannot be read (%s); default settings used\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // An empty file sets the fail state on `text`, not on `file`, so it passes this test and
    // parses as no lines.
    if (file.bad()) {
        std::fprintf(stderr, "%s: cannot be read; default settings used\n", path.c_str());
        return false;
    }
    std::vector<std::string> problems;
    const size_t slash = path.rfind('/');
    // Messages carry the file name without its folder.
    prefsParse(text.str(), slash == std::string::npos ? path : path.substr(slash + 1), out, problems);
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    // False here does not mean the defaults are in force: values from the usable lines have
    // already been stored in `out`.
    return problems.empty();
}

bool prefsSave(const std::string& path, const Preferences& in)
{
    if (path.empty()) return false;
    // The config folder and its parent, made when missing.
    const size_t slash = path.rfind('/');
    // A slash at position 0 means the file sits in the root, which needs no making.
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        const size_t parentSlash = folder.rfind('/');
        if (parentSlash != std::string::npos && parentSlash > 0) mkdir(folder.substr(0, parentSlash).c_str(), kFolderMode);
        mkdir(folder.c_str(), kFolderMode);
    }
    // The whole text goes to a temporary file beside the target, reaches
    // the disk, and only then takes the target's name in one rename.
    const std::string text = prefsFormat(in);
    // Being in the target's own folder keeps both names on one file system, which rename needs.
    // The string is not const because mkstemp writes the chosen letters over the X's.
    std::string temporary = path + kTemporarySuffix;
    const int descriptor = mkstemp(temporary.data());
    bool written = descriptor >= 0;
    if (written) {
        size_t done = 0;
        while (written && done < text.size()) {
            // write may take only part of the text, so the loop continues from `done`. A result of
            // 0 or -1 ends it as a failure.
            const ssize_t n = write(descriptor, text.data() + done, text.size() - done);
            written = n > 0;
            if (written) done += static_cast<size_t>(n);
        }
        // mkstemp creates the file readable by its owner only, hence the mode change. fsync must
        // come before the rename, or a crash could leave the target's name on data that never
        // reached the disk.
        written = written && fchmod(descriptor, kFileMode) == 0 && fsync(descriptor) == 0;
        // close stands first in the condition so that it runs even after a failed write; its own
        // failure counts too.
        written = close(descriptor) == 0 && written;
        written = written && rename(temporary.c_str(), path.c_str()) == 0;
        // Also covers a failed rename, so no temporary file is left behind and the old settings
        // stay in place.
        if (!written) unlink(temporary.c_str());
    }
    if (!written) std::fprintf(stderr, "%s: cannot be written; settings not saved\n", path.c_str());
    return written;
}

void prefsAddRecent(Preferences& p, const std::string& file)
{
    // Taking out the earlier entry first makes this a move to the front: adding B to A, B, C gives
    // B, A, C. Names are compared as plain text, so two spellings of one path are two entries.
    for (size_t i = 0; i < p.recent.size(); ++i) {
        if (p.recent[i] == file) {
            p.recent.erase(p.recent.begin() + static_cast<long>(i));
            break;
        }
    }
    p.recent.insert(p.recent.begin(), file);
    if (p.recent.size() > kPrefsRecentFiles) p.recent.resize(kPrefsRecentFiles);
}

int prefsJoyLineOfKey(const Preferences& p, HostKey key, int& player)
{
    for (int pl = 0; pl < kPrefsPlayers; ++pl) {
        for (int l = 0; l < kJoyLines; ++l) {
            if (p.joyKeys[pl][l] == key) {
                player = pl;
                return l;
            }
        }
    }
    return -1;
}

int prefsHotKeyOfKey(const Preferences& p, HostKey key)
{
    // Nothing stops two actions from sharing a key; the one earlier in HotKeyAction is found.
    for (int a = 0; a < kHotKeyActions; ++a)
        if (p.hotKeys[a] == key) return a;
    return -1;
}

void prefsApplyToSettings(const Preferences& p)
{
    settings.magnification = p.scale;
    // Full screen and low quality are only ever switched on here. A false preference leaves
    // whatever `settings` already holds, unlike the scale, which is overwritten each time.
    if (p.fullscreen) settings.fullscreen = SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (p.lowQuality) settings.soundQuality = 0;
}

HostKey prefsDefaultHotKey(int action)
{
    // The index is not checked: `action` must be a real HotKeyAction, so a -1 from
    // prefsHotKeyOfKey has to be sorted out by the caller first.
    return kDefaultHotKeys[action];
}

HostKey prefsDefaultJoyKey(int player, int line)
{
    // Likewise unchecked: `player` is 0 or 1 and `line` is below kJoyLines.
    return kDefaultJoyKeys[player][line];
}
