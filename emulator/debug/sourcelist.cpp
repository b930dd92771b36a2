// The source lines of a listing, and the source files' text.
#include "debug/sourcelist.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace {

// Source files as read, by path: their lines, or none for a file that
// could not be read (so it is not tried again on every redraw).
struct SourceFile {
    bool readable = false;
    std::vector<std::string> lines;
};
// Filled on demand by sourceFile and emptied only by sourceListForget. Map references survive
// later insertions, but not that clearing.
std::map<std::string, SourceFile> sourceFiles;

const SourceFile& sourceFile(const std::string& path)
{
    const auto found = sourceFiles.find(path);
    if (found != sourceFiles.end()) return found->second;
    // The entry is created before opening, so a failed open leaves it behind as unreadable.
    SourceFile& file = sourceFiles[path];
    std::ifstream in(path, std::ios::binary);
    if (!in) return file;
    file.readable = true;
    for (std::string text; std::getline(in, text);) {
        // Binary mode keeps the '\r' of CRLF line ends on each platform, so it is removed here.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        file.lines.push_back(std::move(text));
    }
    return file;
}

} // namespace

std::vector<SourceListRow> sourceListInterleave(const std::vector<uint16_t>& addresses)
{
    std::vector<SourceListRow> rows;
    rows.reserve(addresses.size() * 2);
    const DbgLine* previous = nullptr;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // Lines are compared by pointer. Addresses on lines L, L, none, L give L, 0, 1, 2, L, 3:
        // the gap resets `previous`, so L is shown again.
        const DbgLine* line = dbginfoLoaded() ? dbgLineAt(addresses[i]) : nullptr;
        if (line != nullptr && line != previous) rows.push_back({line, static_cast<int>(i)});
        rows.push_back({nullptr, static_cast<int>(i)});
        previous = line;
    }
    return rows;
}

bool sourceListText(uint32_t file, uint32_t line, std::string& text)
{
    const SourceFile& source = sourceFile(dbgSourcePath(file));
    if (!source.readable || line == 0 || line > source.lines.size()) return false;
    text.clear();
    for (const char c : source.lines[line - 1]) {
        if (c != '\t') {
            text.push_back(c);
            continue;
        }
        // A tab adds at least one space: after "ab" it fills to column 8, and from column 8 it
        // goes on to 16.
        do text.push_back(' ');
        while (text.size() % kSourceTabWidth != 0);
    }
    return true;
}

std::string sourceListPlace(const DbgLine& line)
{
    const std::string path = dbgSourcePath(line.file);
    return std::filesystem::path(path).filename().string() + ":" + std::to_string(line.line);
}

void sourceListForget()
{
    sourceFiles.clear();
}
