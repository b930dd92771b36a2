// A listing that mixes the program's source with its disassembly, as the
// debugger window's processor pane shows it: above the first instruction
// of each source line listed (a C line where one covers the address, else
// an assembly line), that line's number and text from its source file.
//
// Source files are read once and kept, by path; a file that cannot be read
// leaves the line without text (its file name and number still shown).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "debug/dbginfo.h"

// One row of the listing: a source line, or the instruction at index
// `instruction` of the addresses given.
struct SourceListRow {
    const DbgLine* line;   // a source row's line; null for an instruction row
    int instruction;       // the instruction row's index; for a source row, the instruction it heads
};

// Interleaves the live debug information's source lines with the
// instructions starting at `addresses` (in the order listed). A line heads
// the first instruction of a run of instructions that belong to it; an
// instruction no line covers breaks a run. Without debug information the
// rows are the instructions alone.
std::vector<SourceListRow> sourceListInterleave(const std::vector<uint16_t>& addresses);

constexpr int kSourceTabWidth = 8;   // columns between tab stops in source text

// The text of `line` (1-based) of source file `file`, tabs expanded to
// spaces up to the next tab stop; false (and `text` left as it was) when
// the file cannot be read or is shorter. A trailing carriage return is
// dropped.
bool sourceListText(uint32_t file, uint32_t line, std::string& text);

// "counter.c:29": the file's name without its folders, and the line.
std::string sourceListPlace(const DbgLine& line);

// Forgets the source files read (after they may have changed on disk).
void sourceListForget();
