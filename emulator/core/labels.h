// Program labels for the monitor: names for addresses, read from the label
// file the cc65 linker writes with `ld65 -Ln FILE`.
//
// Each line of such a file names one label:
//
//     al 00B1C5 .main
//
// "al", the address as hexadecimal digits, and the name after a dot. Lines
// that begin with anything else are other commands of the format and are
// passed over; a line that begins with "al" but does not have that shape
// (no address, an address beyond the 64 KiB the processor sees, no name,
// words after the name) is reported on the standard error stream with its
// line number and passed over.
//
// The linker writes a label once for every way it knows it (an exported
// name and its debug entry), and several labels can sit at one address (a
// .proc and its first inner label). The table keeps each name/address pair
// once. Where one address has several names, the one shown is the first in
// byte order of the program's own names; cheap local labels (those
// beginning with '@') come after them, and the names the linker makes for
// its segments and memory areas (__DATA_RUN__, __ZP_START__: two
// underscores at both ends) after all others. Where one name has several
// addresses (the same local name in two scopes), a lookup by name gives the
// lowest address.
//
// cc65 writes a C name with an underscore in front (main is _main); a
// lookup by name finds it by the name the C source uses.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The longest name kept; a longer one is a bad line.
constexpr size_t kLabelNameMax = 63;

struct Label {
    uint16_t address;
    std::string name;   // without the linker's leading dot
};

struct LabelTable {
    std::vector<Label> byAddress;   // sorted: address, then the shown name first
    std::vector<Label> byName;      // sorted: name, then address
};
extern LabelTable labelTable;

// Reads label-file text into `table` (replacing what it held). Bad lines are
// reported on stderr as "SOURCE:LINE: ..." and skipped. Returns the number
// of bad lines.
int labelsParse(std::string_view text, const std::string& source, LabelTable& table);

// Reads the file `path` into a scratch table and, when the file could be
// read, makes it the live table. False, with a message on stderr, when the
// file cannot be opened or read; the live table is then left as it was.
// `count` receives the number of labels kept.
bool labelsLoad(const std::string& path, size_t& count);

// Empties the live table.
void labelsClear();

// True when the live table holds any label.
bool labelsLoaded();

// The name shown for `address`, or null when it has none.
const char* labelAt(uint16_t address);

// The address of the label `name`, with or without the linker's leading
// dot: the exact name first, then the name with cc65's underscore in front
// (main finds _main), then the same two in any letter case. False when no
// label has it.
bool labelFind(std::string_view name, uint16_t& address);
