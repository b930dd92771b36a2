// Label files as the cc65 linker writes them, and the two lookups.
#include "core/labels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/textfile.h"

LabelTable labelTable;

namespace {

constexpr std::string_view kLabelCommand = "al";
constexpr char kNamePrefix = '.';          // the linker writes ".name"
constexpr char kCheapLocalPrefix = '@';    // ca65's cheap local labels
constexpr std::string_view kLinkerMark = "__"; // ld65's own names: __CODE_RUN__, __ZP_START__
constexpr char kCPrefix = '_';             // cc65 writes the C name main as _main
constexpr uint32_t kAddressLimit = 0x10000; // the processor's address space
constexpr size_t kAddressDigitsMax = 8;     // the linker writes six

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Next blank-separated word of `line` from `at`; empty at the end.
std::string_view nextWord(std::string_view line, size_t& at)
{
    while (at < line.size() && isBlank(line[at])) ++at;
    const size_t start = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    return line.substr(start, at - start);
}

bool readAddress(std::string_view word, uint32_t& value)
{
    if (word.empty() || word.size() > kAddressDigitsMax) return false;
    value = 0;
    for (char c : word) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

bool validName(std::string_view name)
{
    if (name.empty() || name.size() > kLabelNameMax) return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7F) return false;
    }
    return true;
}

// A name the linker makes for a segment or memory area (__DATA_RUN__,
// __ZP_START__) or a start-up marker like __STARTUP__: two underscores at
// both ends. It tells where an area begins, not what the program put there.
bool linkerMade(std::string_view name)
{
    return name.size() > 2 * kLinkerMark.size() && name.starts_with(kLinkerMark) && name.ends_with(kLinkerMark);
}

// The rank of a name among several at one address: the program's own names,
// then its cheap locals, then the linker's names.
int shownRank(const std::string& name)
{
    if (linkerMade(name)) return 2;
    if (!name.empty() && name[0] == kCheapLocalPrefix) return 1;
    return 0;
}

// By rank, then byte order of the names.
bool shownBefore(const std::string& a, const std::string& b)
{
    const int aRank = shownRank(a);
    const int bRank = shownRank(b);
    if (aRank != bRank) return aRank < bRank;
    return a < b;
}

// The lowest address of exactly `name`, when a label has it.
bool findExact(const std::vector<Label>& all, std::string_view name, uint16_t& address)
{
    const auto found = std::lower_bound(all.begin(), all.end(), name,
                                        [](const Label& label, std::string_view n) { return label.name < n; });
    if (found == all.end() || found->name != name) return false;
    address = found->address;
    return true;
}

// The first name in byte order, lowest address, that is `name` in any
// letter case, after `prefix` (empty or cc65's underscore).
bool findAnyCase(const std::vector<Label>& all, std::string_view prefix, std::string_view name, uint16_t& address)
{
    for (const Label& label : all) {
        const std::string_view candidate(label.name);
        if (candidate.size() == prefix.size() + name.size() && candidate.starts_with(prefix) &&
            strncasecmp(candidate.data() + prefix.size(), name.data(), name.size()) == 0) {
            address = label.address;
            return true;
        }
    }
    return false;
}

// Checks one "al" line; an empty return means it is good and `label` is set.
const char* parseLabelLine(std::string_view line, Label& label)
{
    size_t at = 0;
    nextWord(line, at);   // "al"
    const std::string_view addressWord = nextWord(line, at);
    if (addressWord.empty()) return "no address";
    uint32_t address = 0;
    if (!readAddress(addressWord, address)) return "the address is not a hexadecimal number";
    if (address >= kAddressLimit) return "the address is beyond 64 KiB";
    std::string_view name = nextWord(line, at);
    if (name.empty()) return "no name";
    if (!nextWord(line, at).empty()) return "more than one name";
    if (name[0] == kNamePrefix) name.remove_prefix(1);
    if (name.empty()) return "no name";
    if (name[0] == kNamePrefix) return "the name begins with two dots";
    if (name.size() > kLabelNameMax) return "the name is too long";
    if (!validName(name)) return "the name has a character that is not printable";
    label.address = static_cast<uint16_t>(address);
    label.name.assign(name);
    return nullptr;
}

} // namespace

int labelsParse(std::string_view text, const std::string& source, LabelTable& table)
{
    table = LabelTable{};
    int badLines = 0;
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;

        size_t at = 0;
        if (nextWord(line, at) != kLabelCommand) continue;
        Label label;
        if (const char* problem = parseLabelLine(line, label)) {
            std::fprintf(stderr, "%s:%d: %s, line skipped\n", source.c_str(), lineNumber, problem);
            ++badLines;
            continue;
        }
        table.byAddress.push_back(std::move(label));
    }

    auto& all = table.byAddress;
    std::sort(all.begin(), all.end(), [](const Label& a, const Label& b) {
        if (a.address != b.address) return a.address < b.address;
        return shownBefore(a.name, b.name);
    });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const Label& a, const Label& b) { return a.address == b.address && a.name == b.name; }),
              all.end());
    table.byName = all;
    std::sort(table.byName.begin(), table.byName.end(), [](const Label& a, const Label& b) {
        if (a.name != b.name) return a.name < b.name;
        return a.address < b.address;
    });
    return badLines;
}

bool labelsLoad(const std::string& path, size_t& count)
{
    std::string text;
    if (!textFileRead(path, "label file", text)) return false;
    LabelTable scratch;
    labelsParse(text, path, scratch);
    labelTable = std::move(scratch);
    count = labelTable.byAddress.size();
    return true;
}

void labelsClear()
{
    labelTable = LabelTable{};
}

bool labelsLoaded()
{
    return !labelTable.byAddress.empty();
}

const char* labelAt(uint16_t address)
{
    const auto& all = labelTable.byAddress;
    const auto found = std::lower_bound(all.begin(), all.end(), address,
                                        [](const Label& label, uint16_t a) { return label.address < a; });
    if (found == all.end() || found->address != address) return nullptr;
    return found->name.c_str();
}

bool labelFind(std::string_view name, uint16_t& address)
{
    if (!name.empty() && name[0] == kNamePrefix) name.remove_prefix(1);
    if (name.empty()) return false;
    const auto& all = labelTable.byName;
    // A C name as written in the source (main) is _main in the file.
    const std::string cName = kCPrefix + std::string(name);
    return findExact(all, name, address) || findExact(all, cName, address) || findAnyCase(all, "", name, address) ||
           findAnyCase(all, std::string_view(&kCPrefix, 1), name, address);
}
