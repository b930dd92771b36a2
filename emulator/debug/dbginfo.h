// Debug information for programs built with cc65: the file the linker
// writes with `cl65 -g ... -Wl --dbgfile,FILE`, read so that addresses can be
// shown as source lines and C names, and source lines set as breakpoints.
//
// The file is text, one record a line: a keyword, a tab, then key=value
// pairs separated by commas. Values are decimal or 0x numbers, quoted
// strings, or lists of ids joined by '+'. Each kind of record numbers its
// entries from 0 without gaps. The records used here:
//
//     version  major=2,minor=0
//     file     id, name                  a source file as it was named to the tools
//     seg      id, name, start, size     a segment at its run address
//     span     id, seg, start, size      bytes of a segment (start is an offset in it)
//     line     id, file, line, type?, span?   a source line and the bytes it made
//                                        (type 1 = a C line, absent = assembly)
//     scope    id, name, type?, sym?, span?   a module (no type) or a .proc; every
//                                        C function is a .proc named _name
//     sym      id, name, scope, val?, seg?, type=lab|equ|imp
//     csym     id, name, scope, sc=auto|static|ext|reg, offs?, sym?
//
// Other records and unknown keys are passed over: the format grows keys
// over the linker's versions. A file that breaks the format (a line without
// its tab, a value that is not one, an id used twice or pointing nowhere, a
// span outside the 64 KiB the processor sees) is refused as a whole with
// the line number and the reason.
//
// What a cc65 2.19 file gives and what it does not:
// - C globals and file statics are labels (_counter) in a data segment, with
//   no type and no size; the size is the data span starting at the label
//   when the assembler left one, else one byte.
// - Parameters and top-level locals of each function are csym records with
//   sc=auto and an offset from the frame base F: the C stack pointer `sp`
//   (a zero-page word) after the last parameter is pushed and before the
//   locals are allocated. Parameters sit at F + offs (offs >= 0), locals
//   below it (offs < 0). Their sizes are not written.
// - The runtime library's modules carry no line spans; their names come from
//   the linker's label file (core/labels.h), which the symbol lookups here
//   consult as well.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a source line's code lies: [start, end) in the processor's space.
struct DbgRange {
    uint16_t start;
    uint32_t end;   // one past the last byte, up to 0x10000
};

// The kind of a line record.
enum DbgLineKind : uint8_t {
    kDbgLineAsm = 0,     // an assembly source line
    kDbgLineC = 1,       // a C source line
    kDbgLineMacro = 2,   // a line inside a macro expansion
};

struct DbgLine {
    uint32_t file;                 // index into DebugInfo::files
    uint32_t line;                 // 1-based
    uint8_t kind;                  // DbgLineKind
    std::vector<DbgRange> ranges;  // the code it made; empty for a line that made none
};

// A parameter or local of a C function, on cc65's argument stack.
struct DbgLocal {
    std::string name;
    int offset;       // from the frame base F; >= 0 a parameter, < 0 a local
};

struct DbgFunction {
    std::string name;              // the C name (add), or the label of an assembly .proc
    std::string label;             // the linker's label (_add)
    bool c;                        // a C function (it has a csym record)
    uint16_t entry;                // its first byte
    std::vector<DbgRange> ranges;  // its code
    std::vector<DbgLocal> locals;  // parameters and top-level locals, by offset, highest first
};

// A C global or file static: a label in a data segment.
struct DbgGlobal {
    std::string name;    // the C name (counter)
    std::string label;   // the linker's label (_counter)
    uint16_t address;
    uint16_t size;       // from its data span, else 1
};

// An address label the debug information names (assembly and C alike).
struct DbgLabel {
    std::string name;
    uint16_t address;
};

struct DebugInfo {
    std::vector<std::string> files;      // as the tools were given them
    std::vector<DbgLine> lines;
    std::vector<DbgFunction> functions;  // by entry address
    std::vector<DbgGlobal> globals;      // by C name
    std::vector<DbgLabel> labels;        // by name
    // Per address of the processor's space: the index in `lines` of the
    // narrowest C line and of the narrowest other line covering it, and of
    // the function whose code holds it; -1 for none.
    std::vector<int32_t> cLineAt;
    std::vector<int32_t> asmLineAt;
    std::vector<int32_t> functionAt;
    std::string sourceRoot;              // relative file names are taken from here
};
extern DebugInfo debugInfo;

// Reads debug-information text into `info` (replacing what it held). False
// when the file breaks the format; `error` then reads "LINE: reason" (or
// just the reason for a fault of the whole file) and `info` is undefined.
bool dbginfoParse(std::string_view text, DebugInfo& info, std::string& error);

// Reads the file at `path` into a scratch copy and, when it is good, makes it
// the live debug information, with relative source names taken from
// `sourceRoot` (empty: the folder of `path`). False with `error` set
// ("PATH:LINE: reason", or the reason a file could not be read) when it is
// refused; the live information is then left as it was.
bool dbginfoLoad(const std::string& path, const std::string& sourceRoot, std::string& error);

void dbginfoClear();
bool dbginfoLoaded();

// The source line for the byte at `address`: the C line when `c` and one
// covers it, else the assembly line. Null when none does.
const DbgLine* dbgLineAt(uint16_t address, bool c = true);

// The function whose code holds `address`, or null.
const DbgFunction* dbgFunctionAt(uint16_t address);

// The path to open for source file `file`: the recorded name, taken from the
// source root when it is relative.
std::string dbgSourcePath(uint32_t file);

// The index of the source file that `path` names (an absolute path, a path
// from the source root, or the recorded name itself; last, a unique file
// name without folders). -1 when no file matches.
int dbgFindSource(std::string_view path);

// The code addresses of source line `line` of file `file`: where each of its
// ranges begins. A line that made no code moves to the next line that did
// (within `kDbgLineSearch` lines); `actualLine` receives the line used.
// False when there is none.
constexpr uint32_t kDbgLineSearch = 40;   // how far a breakpoint moves down to find code
bool dbgLineAddresses(uint32_t file, uint32_t line, std::vector<uint16_t>& addresses, uint32_t& actualLine);

// The C global or file static with C name `name` (or its label), or null.
const DbgGlobal* dbgGlobalFind(std::string_view name);

// The function with C name or label `name`, or null.
const DbgFunction* dbgFunctionFind(std::string_view name);

// Symbols from both sources, debug information and the linker's label file:
// the address of `name` (a C global's name, a function's C name, a label),
// and the name for an address (a function's or global's C name where the
// address starts one, else the label file's name).
bool symbolFind(std::string_view name, uint16_t& address);
std::string symbolAt(uint16_t address);

// The nearest named place at or below `address`, as "name" or "name+N"
// (N decimal, at most kSymbolNearMax); empty when none is that near.
constexpr uint16_t kSymbolNearMax = 255;
std::string symbolNear(uint16_t address);
