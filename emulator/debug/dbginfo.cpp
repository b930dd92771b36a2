// The linker's debug-information file: records read field by field into
// tables by id, checked, then turned into lookups by address and by name.
#include "debug/dbginfo.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <tuple>
#include <optional>

#include "core/labels.h"
#include "core/textfile.h"

// The one loaded set of tables that the lookups below share. dbginfoLoad and dbginfoClear replace
// it whole, so a DbgLine or DbgFunction pointer obtained earlier must not be used after either
// call.
DebugInfo debugInfo;

namespace {

constexpr uint32_t kAddressSpace = 0x10000;      // the processor's 64 KiB
constexpr int kVersionMajor = 2;                 // the record layout read here
constexpr size_t kStringMax = 4096;              // longest quoted value taken
constexpr char kCPrefix = '_';                   // cc65 writes main as _main
constexpr uint64_t kNumberMax = 0xFFFFFFFF;      // values are 32-bit in the linker

// One record: its keyword and its key=value pairs, values still as text
// (strings without their quotes).
struct Field {
    // Both views point into the text given to dbginfoParse, so whatever has to outlive the parse
    // is copied into a std::string.
    std::string_view key;
    std::string_view value;
    bool quoted;
};
struct Record {
    std::string_view keyword;
    std::vector<Field> fields;
};

// The tables by id, as read.
struct RawSeg {
    uint32_t start = 0, size = 0;
    bool data = false;   // type=rw
};
struct RawSpan {
    uint32_t seg = 0, start = 0, size = 0;
};
struct RawLine {
    uint32_t file = 0, line = 0, type = 0;
    std::vector<uint32_t> spans;
};
struct RawScope {
    std::string name;
    bool proc = false;   // type=scope
    std::optional<uint32_t> sym;
    std::vector<uint32_t> spans;
};
struct RawSym {
    std::string name;
    uint32_t scope = 0;
    // val and seg stay empty when the record lacks them, which keeps "no address" distinct from
    // address 0.
    std::optional<uint32_t> val, seg;
    bool label = false;   // type=lab
};
struct RawCsym {
    std::string name;
    uint32_t scope = 0;
    std::string sc;
    int offs = 0;
    std::optional<uint32_t> sym;
};

// Records indexed by id. claimId grows both vectors together, and a slot whose defLine is 0 is a
// hole that dense() reports.
template <typename T>
struct Table {
    std::vector<T> items;
    std::vector<uint32_t> defLine;   // the text line of each id; 0 = not yet seen
};

// References between records are kept here as plain ids, because a record may name one that comes
// later in the text; checkReferences tests them after the last line.
struct Reader {
    Table<std::string> files;
    Table<RawSeg> segs;
    Table<RawSpan> spans;
    Table<RawLine> lines;
    Table<RawScope> scopes;
    Table<RawSym> syms;
    Table<RawCsym> csyms;
    uint32_t idLimit = 0;   // ids are dense, so none reaches the number of lines
};

// Splits a line such as file, tab, id=0,name="a.c" into the keyword "file" and the fields id and
// name. On failure `why` holds the reason and `record` may be half filled.
bool splitRecord(std::string_view line, Record& record, std::string& why)
{
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        why = "no tab after the record's keyword";
        return false;
    }
    record.keyword = line.substr(0, tab);
    record.fields.clear();
    size_t at = tab + 1;
    while (at < line.size()) {
        const size_t eq = line.find('=', at);
        if (eq == std::string_view::npos) {
            why = "a field without '='";
            return false;
        }
        Field field{line.substr(at, eq - at), {}, false};
        if (field.key.empty()) {
            why = "a field without a name";
            return false;
        }
        at = eq + 1;
        if (at < line.size() && line[at] == '"') {
            // The search for the closing quote skips over commas and equals signs, so a quoted
            // file name may contain them. There is no escape for a quote inside a string.
            const size_t close = line.find('"', at + 1);
            if (close == std::string_view::npos) {
                why = "a string without its closing quote";
                return false;
            }
            field.value = line.substr(at + 1, close - at - 1);
            field.quoted = true;
            if (field.value.size() > kStringMax) {
                why = "a string longer than " + std::to_string(kStringMax) + " bytes";
                return false;
            }
            at = close + 1;
        } else {
            // An unquoted value runs to the next comma or the end of the line and may be empty;
            // the field readers decide whether that is acceptable.
            const size_t comma = std::min(line.find(',', at), line.size());
            field.value = line.substr(at, comma - at);
            at = comma;
        }
        if (at < line.size()) {
            if (line[at] != ',') {
                why = "text after a quoted string";
                return false;
            }
            // A comma promises another field. Without the test below, a trailing comma would
            // simply end the loop and be accepted.
            ++at;
            if (at == line.size()) {
                why = "a comma at the end of the line";
                return false;
            }
        }
        record.fields.push_back(field);
    }
    return true;
}

// Accepts decimal or 0x-prefixed hexadecimal: "31" and "0x1F" both give 31. `value` may have been
// changed even when the result is false.
bool parseNumber(std::string_view text, uint64_t& value)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        // from_chars does not take the 0x prefix itself, even in base 16.
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end test refuses trailing text such as "12a", and the limit lets callers narrow the
    // result to 32 bits without loss.
    return ec == std::errc() && end == text.data() + text.size() && value <= kNumberMax;
}

// An optional minus sign before a parseNumber value: "-3" gives -3. A lone "-" fails because the
// remaining text is empty, and `value` is written only on success.
bool parseSigned(std::string_view text, int& value)
{
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    // The 16-bit limit on the magnitude also keeps the conversion to int and the negation in
    // range.
    if (!parseNumber(text, magnitude) || magnitude > 0xFFFF) return false;
    value = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
    return true;
}

// "3+7+12" gives 3, 7, 12. An empty list, a doubled plus or a trailing plus fails, since each
// leaves an empty piece that parseNumber refuses.
bool parseIdList(std::string_view text, std::vector<uint32_t>& ids)
{
    ids.clear();
    size_t at = 0;
    while (true) {
        const size_t plus = std::min(text.find('+', at), text.size());
        uint64_t id = 0;
        if (!parseNumber(text.substr(at, plus - at), id)) return false;
        ids.push_back(static_cast<uint32_t>(id));
        if (plus == text.size()) return true;
        at = plus + 1;
    }
}

// The field readers: each sets `why` when the value is not of its kind.
struct Fields {
    const Record& record;
    // A reference, so the const member functions, and claimId through a const Fields&, can still
    // set the caller's message.
    std::string& why;

    // The first field with the key wins. Keys that no reader asks for are ignored, so extra fields
    // in a record do no harm.
    const Field* find(std::string_view key) const
    {
        for (const Field& f : record.fields)
            if (f.key == key) return &f;
        return nullptr;
    }
    // When an optional field is missing, `value` is left alone and the default in the raw struct
    // stands. A field that is present but malformed fails even when it is optional.
    bool number(std::string_view key, uint32_t& value, bool required = true) const
    {
        const Field* f = find(key);
        if (!f) {
            if (required) why = "no " + std::string(key) + "=";
            return !required;
        }
        uint64_t v = 0;
        if (f->quoted || !parseNumber(f->value, v)) {
            why = std::string(key) + "= is not a number";
            return false;
        }
        value = static_cast<uint32_t>(v);
        return true;
    }
    bool optNumber(std::string_view key, std::optional<uint32_t>& value) const
    {
        if (!find(key)) return true;
        uint32_t v = 0;
        // The field is known to exist here, so a failure can only mean a bad number, and `value`
        // then stays empty.
        if (!number(key, v)) return false;
        value = v;
        return true;
    }
    bool string(std::string_view key, std::string& value) const
    {
        const Field* f = find(key);
        if (!f || !f->quoted) {
            why = "no quoted " + std::string(key) + "=";
            return false;
        }
        value.assign(f->value);
        return true;
    }
    bool ids(std::string_view key, std::vector<uint32_t>& value) const
    {
        const Field* f = find(key);
        // A record without the list is valid and keeps its empty vector: a line or scope need not
        // have produced any bytes.
        if (!f) return true;
        if (f->quoted || !parseIdList(f->value, value)) {
            why = std::string(key) + "= is not a list of ids";
            return false;
        }
        return true;
    }
    // Gives an empty view for a missing or quoted field and returns true regardless, so that it
    // can stand in the && chains of readRecord.
    bool word(std::string_view key, std::string_view& value) const
    {
        const Field* f = find(key);
        value = f && !f->quoted ? f->value : std::string_view();
        return true;
    }
};

// Takes the record's id and makes room for it in `table`.
template <typename T>
bool claimId(const Fields& f, Table<T>& table, uint32_t limit, uint32_t lineNumber, T*& slot)
{
    uint32_t id = 0;
    if (!f.number("id", id)) return false;
    // Tested before the resize below: otherwise one record with an id near 4 billion would make
    // the table grow to that size.
    if (id >= limit) {
        f.why = "id " + std::to_string(id) + " is beyond the number of records";
        return false;
    }
    if (id >= table.items.size()) {
        // Growing may move the items, so the slot handed out is good only until the next claimId
        // on the same table. readRecord finishes with it within one record.
        table.items.resize(id + 1);
        table.defLine.resize(id + 1, 0);
    }
    if (table.defLine[id] != 0) {
        f.why = "id " + std::to_string(id) + " given twice (first on line " + std::to_string(table.defLine[id]) + ")";
        return false;
    }
    // Text lines count from 1, so a claimed slot can't be mistaken for an unseen one.
    table.defLine[id] = lineNumber;
    slot = &table.items[id];
    return true;
}

// Stores one record in the table its keyword selects. In each && chain claimId has to come first,
// because it sets the pointer that the readers after it write through. References are not followed
// here.
bool readRecord(Reader& r, const Record& record, uint32_t lineNumber, std::string& why)
{
    const Fields f{record, why};
    const std::string_view k = record.keyword;
    if (k == "file") {
        std::string* file = nullptr;
        return claimId(f, r.files, r.idLimit, lineNumber, file) && f.string("name", *file);
    }
    if (k == "seg") {
        RawSeg* seg = nullptr;
        std::string_view type;
        if (!claimId(f, r.segs, r.idLimit, lineNumber, seg) || !f.number("start", seg->start) ||
            !f.number("size", seg->size) || !f.word("type", type))
            return false;
        seg->data = type == "rw";
        // Added in 64 bits because two 32-bit values could wrap: a start of 0xFFFFFFFF with a size
        // of 2 would come out as 1 and pass.
        if (seg->start + static_cast<uint64_t>(seg->size) > kAddressSpace) {
            why = "the segment reaches beyond 64 KiB";
            return false;
        }
        return true;
    }
    if (k == "span") {
        RawSpan* span = nullptr;
        return claimId(f, r.spans, r.idLimit, lineNumber, span) && f.number("seg", span->seg) &&
               f.number("start", span->start) && f.number("size", span->size);
    }
    if (k == "line") {
        RawLine* line = nullptr;
        // type= is optional; without it the type stays 0, which build() turns into an assembly
        // line.
        return claimId(f, r.lines, r.idLimit, lineNumber, line) && f.number("file", line->file) &&
               f.number("line", line->line) && f.number("type", line->type, false) && f.ids("span", line->spans);
    }
    if (k == "scope") {
        RawScope* scope = nullptr;
        std::string_view type;
        if (!claimId(f, r.scopes, r.idLimit, lineNumber, scope) || !f.string("name", scope->name) ||
            !f.word("type", type) || !f.optNumber("sym", scope->sym) || !f.ids("span", scope->spans))
            return false;
        scope->proc = type == "scope";
        return true;
    }
    if (k == "sym") {
        RawSym* sym = nullptr;
        std::string_view type;
        if (!claimId(f, r.syms, r.idLimit, lineNumber, sym) || !f.string("name", sym->name) ||
            !f.number("scope", sym->scope) || !f.optNumber("val", sym->val) || !f.optNumber("seg", sym->seg) ||
            !f.word("type", type))
            return false;
        sym->label = type == "lab";
        return true;
    }
    if (k == "csym") {
        RawCsym* csym = nullptr;
        std::string_view sc;
        if (!claimId(f, r.csyms, r.idLimit, lineNumber, csym) || !f.string("name", csym->name) ||
            !f.number("scope", csym->scope) || !f.word("sc", sc) || !f.optNumber("sym", csym->sym))
            return false;
        csym->sc.assign(sc);
        // Without offs= the offset stays 0. It has its own reader because locals have negative
        // offsets, which number() refuses.
        if (const Field* offs = f.find("offs"); offs && (offs->quoted || !parseSigned(offs->value, csym->offs))) {
            why = "offs= is not a number";
            return false;
        }
        return true;
    }
    return true;   // version, info, lib, mod, type and records of later linkers
}

// Every id is used (dense) and every reference points at a record.
template <typename T>
bool dense(const Table<T>& table, const char* kind, std::string& error)
{
    // Ids 0 and 2 without 1 leave defLine[1] at 0, and the missing record is reported by its id,
    // as there is no text line to point to.
    for (size_t id = 0; id < table.defLine.size(); ++id)
        if (table.defLine[id] == 0) {
            error = std::string("no ") + kind + " record with id " + std::to_string(id) + " though higher ids exist";
            return false;
        }
    return true;
}

template <typename T>
bool refOk(uint32_t id, const Table<T>& table, uint32_t line, const char* what, std::string& error)
{
    // Comparing with the size is enough, because dense() has already shown that the slots below it
    // were filled by records.
    if (id < table.items.size()) return true;
    error = std::to_string(line) + ": " + what + " " + std::to_string(id) + " does not exist";
    return false;
}

// Runs once the whole text is read, and has to pass before build(), which follows ids into the
// tables without testing them. Messages about a particular record start with its text line number,
// so a caller can put the path in front.
bool checkReferences(const Reader& r, std::string& error)
{
    if (!dense(r.files, "file", error) || !dense(r.segs, "seg", error) || !dense(r.spans, "span", error) ||
        !dense(r.lines, "line", error) || !dense(r.scopes, "scope", error) || !dense(r.syms, "sym", error) ||
        !dense(r.csyms, "csym", error))
        return false;
    for (size_t i = 0; i < r.spans.items.size(); ++i) {
        const RawSpan& span = r.spans.items[i];
        const uint32_t at = r.spans.defLine[i];
        if (!refOk(span.seg, r.segs, at, "segment", error)) return false;
        // Safe to index only because refOk has just accepted the segment id.
        const RawSeg& seg = r.segs.items[span.seg];
        // A span's start is relative to its segment. Together with the segment limit in
        // readRecord, this keeps a span's end at or below 0x10000, the size of the per-address
        // tables.
        if (static_cast<uint64_t>(span.start) + span.size > seg.size) {
            error = std::to_string(at) + ": the span reaches beyond its segment";
            return false;
        }
    }
    for (size_t i = 0; i < r.lines.items.size(); ++i) {
        const uint32_t at = r.lines.defLine[i];
        if (!refOk(r.lines.items[i].file, r.files, at, "file", error)) return false;
        for (uint32_t span : r.lines.items[i].spans)
            if (!refOk(span, r.spans, at, "span", error)) return false;
    }
    for (size_t i = 0; i < r.scopes.items.size(); ++i) {
        const uint32_t at = r.scopes.defLine[i];
        const RawScope& scope = r.scopes.items[i];
        if (scope.sym && !refOk(*scope.sym, r.syms, at, "symbol", error)) return false;
        for (uint32_t span : scope.spans)
            if (!refOk(span, r.spans, at, "span", error)) return false;
    }
    for (size_t i = 0; i < r.syms.items.size(); ++i) {
        const uint32_t at = r.syms.defLine[i];
        const RawSym& sym = r.syms.items[i];
        if (!refOk(sym.scope, r.scopes, at, "scope", error)) return false;
        if (sym.seg && !refOk(*sym.seg, r.segs, at, "segment", error)) return false;
        // Only labels are held to the address space; another kind of symbol may carry any 32-bit
        // value.
        if (sym.val && *sym.val >= kAddressSpace && sym.label) {
            error = std::to_string(at) + ": the label's address is beyond 64 KiB";
            return false;
        }
    }
    for (size_t i = 0; i < r.csyms.items.size(); ++i) {
        const uint32_t at = r.csyms.defLine[i];
        const RawCsym& csym = r.csyms.items[i];
        if (!refOk(csym.scope, r.scopes, at, "scope", error)) return false;
        if (csym.sym && !refOk(*csym.sym, r.syms, at, "symbol", error)) return false;
    }
    return true;
}

// Turns a span's segment-relative start into an address, with an exclusive end. A segment at
// 0x8000 and a span at 0x10 of 3 bytes give 0x8010 to 0x8013. The end is not narrowed to 16 bits
// because it can be 0x10000.
DbgRange spanRange(const Reader& r, uint32_t spanId)
{
    const RawSpan& span = r.spans.items[spanId];
    const uint32_t start = r.segs.items[span.seg].start + span.start;
    return DbgRange{static_cast<uint16_t>(start), start + span.size};
}

// "_main" becomes "main". A lone "_" is kept, so a name is not made empty.
std::string cName(const std::string& label)
{
    return label.size() > 1 && label[0] == kCPrefix ? label.substr(1) : label;
}

// One range to paint into a per-address table.
struct Paint {
    uint32_t width;
    uint32_t start, end;
    // Position in info.lines or info.functions, depending on which table is being painted.
    int32_t index;
};

// Fills `at` (one entry per address) with the index of the narrowest range
// covering each address; among equally narrow ones, the first given. The
// narrowest are painted first and each address only once, with a "next
// unpainted address" chain, so a file of many wide ranges costs no more
// than the address space.
void paintNarrowest(std::vector<int32_t>& at, std::vector<Paint>& paints)
{
    // The sort must be stable: a plain std::sort could reorder equal widths, and the first one
    // given would no longer win.
    std::stable_sort(paints.begin(), paints.end(), [](const Paint& a, const Paint& b) { return a.width < b.width; });
    // next[a] == a means that address a is still unpainted. The extra entry at 0x10000 is never
    // painted, so a search that runs out of free addresses stops there.
    std::vector<uint32_t> next(kAddressSpace + 1);
    for (uint32_t a = 0; a <= kAddressSpace; ++a) next[a] = a;
    auto find = [&](uint32_t a) {
        while (next[a] != a) {
            // Shortens the chain while walking it, so later searches over the same painted stretch
            // take fewer steps.
            next[a] = next[next[a]];
            a = next[a];
        }
        return a;
    };
    // With ranges 12 to 14 and 10 to 20, the narrow one paints 12 and 13 first. The wide one then
    // paints 10 and 11, jumps from 12 straight to 14 and paints up to 19.
    for (const Paint& p : paints)
        for (uint32_t a = find(p.start); a < p.end; a = find(a)) {
            at[a] = p.index;
            next[a] = a + 1;
        }
}

void addPaints(std::vector<Paint>& paints, const std::vector<DbgRange>& ranges, int32_t index)
{
    for (const DbgRange& range : ranges) paints.push_back(Paint{range.end - range.start, range.start, range.end, index});
}

// Turns the checked raw tables into the lookup tables. The per-address tables at the end hold
// positions in info.lines and info.functions, so neither vector may be sorted or changed after
// they are painted.
void build(const Reader& r, DebugInfo& info)
{
    info.files = r.files.items;
    info.lines.clear();
    for (const RawLine& raw : r.lines.items) {
        // Type 1 is a C line, 2 and above a macro line, and 0 an assembly line.
        DbgLine line{raw.file, raw.line, static_cast<uint8_t>(raw.type == 1 ? kDbgLineC : raw.type >= 2 ? kDbgLineMacro : kDbgLineAsm), {}};
        for (uint32_t span : raw.spans) {
            const DbgRange range = spanRange(r, span);
            // An empty span covers no address, and keeping it would give the line a start where it
            // has no code.
            if (range.end > range.start) line.ranges.push_back(range);
        }
        // Puts the lowest range first, which is the one cFrameBase begins with. The lines
        // themselves keep the order of their ids.
        std::sort(line.ranges.begin(), line.ranges.end(),
                  [](const DbgRange& a, const DbgRange& b) { return a.start < b.start; });
        info.lines.push_back(std::move(line));
    }

    // The C symbols of each scope, in file order.
    std::vector<std::vector<const RawCsym*>> csymsOf(r.scopes.items.size());
    // The pointers stay valid because r is const here and its tables no longer grow.
    for (const RawCsym& csym : r.csyms.items) csymsOf[csym.scope].push_back(&csym);

    // Functions: the .proc scopes, named by their C symbol where one points at them.
    info.functions.clear();
    for (size_t s = 0; s < r.scopes.items.size(); ++s) {
        const RawScope& scope = r.scopes.items[s];
        if (!scope.proc) continue;
        DbgFunction fn;
        fn.label = scope.name;
        fn.name = scope.name;
        fn.c = false;
        // The C symbol that stands for the function itself is the one sharing the scope's linker
        // symbol. A static local also has the class "static" but refers to a different symbol, so
        // the class alone would not do.
        for (const RawCsym* csym : csymsOf[s])
            if (csym->sym && scope.sym && *csym->sym == *scope.sym && (csym->sc == "static" || csym->sc == "ext")) {
                fn.c = true;
                fn.name = csym->name;
            }
        // An assembly procedure takes its label from the linker symbol if there is one; a C
        // function keeps the scope's name as its label.
        if (!fn.c && scope.sym) fn.label = r.syms.items[*scope.sym].name;
        for (uint32_t span : scope.spans) {
            const RawSpan& raw = r.spans.items[span];
            if (r.segs.items[raw.seg].data) continue;   // a static local's storage
            const DbgRange range = spanRange(r, span);
            if (range.end > range.start) fn.ranges.push_back(range);
        }
        // A procedure without code bytes has no address to be found at, and the front() below
        // needs at least one range.
        if (fn.ranges.empty()) continue;
        std::sort(fn.ranges.begin(), fn.ranges.end(),
                  [](const DbgRange& a, const DbgRange& b) { return a.start < b.start; });
        fn.entry = fn.ranges.front().start;
        // The symbol's value takes precedence over the lowest address, since a procedure need not
        // be entered at its first byte.
        if (scope.sym && r.syms.items[*scope.sym].val) fn.entry = static_cast<uint16_t>(*r.syms.items[*scope.sym].val);
        // Only "auto" symbols become locals: their offsets are relative to the frame base, from
        // which cLocalAddress computes an address.
        if (fn.c)
            for (const RawCsym* csym : csymsOf[s])
                if (csym->sc == "auto") fn.locals.push_back(DbgLocal{csym->name, csym->offs});
        // Highest offset first, which puts the parameters (0 and up) ahead of the locals (below
        // 0).
        std::sort(fn.locals.begin(), fn.locals.end(),
                  [](const DbgLocal& a, const DbgLocal& b) { return a.offset > b.offset; });
        info.functions.push_back(std::move(fn));
    }
    // Has to happen before fnPaints is filled, because the paints store positions in this vector.
    std::sort(info.functions.begin(), info.functions.end(),
              [](const DbgFunction& a, const DbgFunction& b) { return a.entry < b.entry; });

    // The widest data span starting at each address, per scope and segment:
    // a global's size.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> dataSpans;
    for (size_t sc = 0; sc < r.scopes.items.size(); ++sc)
        for (uint32_t span : r.scopes.items[sc].spans) {
            const RawSpan& raw = r.spans.items[span];
            const DbgRange range = spanRange(r, span);
            if (!r.segs.items[raw.seg].data || range.end == range.start) continue;
            // A new entry starts at 0, so the maximum works from the first span on. Spans of 1 and
            // 2 bytes at the same address give a size of 2.
            uint32_t& size = dataSpans[{static_cast<uint32_t>(sc), raw.seg, range.start}];
            size = std::max(size, range.end - range.start);
        }

    // Labels with an address, and among them the C globals: labels of the
    // modules' own scopes in a data segment.
    info.labels.clear();
    info.globals.clear();
    for (const RawSym& sym : r.syms.items) {
        // Symbols that are not labels, or that have no value, do not name a place in memory.
        if (!sym.label || !sym.val) continue;
        const uint16_t address = static_cast<uint16_t>(*sym.val);
        info.labels.push_back(DbgLabel{sym.name, address});
        // A label inside a procedure's scope, such as a static local's, is left out of the globals
        // but has already been added to info.labels.
        if (!sym.seg || !r.segs.items[*sym.seg].data || r.scopes.items[sym.scope].proc) continue;
        // Requires the C prefix and at least one character after it, so assembly variables without
        // the underscore remain plain labels.
        if (sym.name.size() < 2 || sym.name[0] != kCPrefix) continue;
        // Used when no data span starts exactly at the label; cResolveName then reads a single
        // byte.
        uint16_t size = 1;
        // The data span that starts at the label, among its module's spans.
        if (const auto found = dataSpans.find({sym.scope, *sym.seg, address}); found != dataSpans.end())
            size = static_cast<uint16_t>(std::min<uint32_t>(found->second, 0xFFFF));
        info.globals.push_back(DbgGlobal{cName(sym.name), sym.name, address, size});
    }
    // Ordering equal names by address makes symbolFind, which takes the first match, settle on the
    // lowest address.
    std::sort(info.labels.begin(), info.labels.end(), [](const DbgLabel& a, const DbgLabel& b) {
        return a.name != b.name ? a.name < b.name : a.address < b.address;
    });
    std::sort(info.globals.begin(), info.globals.end(),
              [](const DbgGlobal& a, const DbgGlobal& b) { return a.name < b.name; });

    // -1 marks an address without an entry. Filling cLineAt even when there are no C lines
    // matters, because dbginfoLoaded() tests whether it is empty.
    info.cLineAt.assign(kAddressSpace, -1);
    info.asmLineAt.assign(kAddressSpace, -1);
    info.functionAt.assign(kAddressSpace, -1);
    std::vector<Paint> cPaints, asmPaints, fnPaints;
    for (size_t i = 0; i < info.lines.size(); ++i) {
        const DbgLine& line = info.lines[i];
        // C lines are painted apart from assembly and macro lines, which share a table. In a
        // single table the narrower assembly lines would hide the C line they belong to.
        addPaints(line.kind == kDbgLineC ? cPaints : asmPaints, line.ranges, static_cast<int32_t>(i));
    }
    for (size_t i = 0; i < info.functions.size(); ++i)
        addPaints(fnPaints, info.functions[i].ranges, static_cast<int32_t>(i));
    paintNarrowest(info.cLineAt, cPaints);
    paintNarrowest(info.asmLineAt, asmPaints);
    paintNarrowest(info.functionAt, fnPaints);
}

// Compares only the last path component, so "src/a.c" and "/work/a.c" count as the same file.
// dbgFindSource uses it as a fallback.
bool sameFileName(std::string_view a, std::string_view b)
{
    return std::filesystem::path(a).filename() == std::filesystem::path(b).filename();
}

} // namespace

// Reads the text line by line, then checks the references, then builds. `info` is not touched
// until both reading and checking have succeeded, and nothing in it refers to `text` afterwards.
bool dbginfoParse(std::string_view text, DebugInfo& info, std::string& error)
{
    Reader r;
    // One more than the newlines, to count a last line that has none. Blank lines only make the
    // limit more generous.
    r.idLimit = static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n') + 1);
    uint32_t lineNumber = 0;
    size_t start = 0;
    Record record;
    std::string why;
    bool versionSeen = false;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Drops the carriage return of CRLF text, which would otherwise end up in the last field's
        // value.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (!splitRecord(line, record, why)) {
            error = std::to_string(lineNumber) + ": " + why;
            return false;
        }
        // The first line that is not blank must be the version record, so a file of another kind
        // is refused before its records are interpreted.
        if (!versionSeen) {
            uint32_t major = 0;
            if (record.keyword != "version" || !Fields{record, why}.number("major", major)) {
                error = std::to_string(lineNumber) + ": not a debug-information file (no version record first)";
                return false;
            }
            if (major != kVersionMajor) {
                error = std::to_string(lineNumber) + ": version " + std::to_string(major) + " of the format, not " +
                        std::to_string(kVersionMajor);
                return false;
            }
            versionSeen = true;
            continue;
        }
        if (!readRecord(r, record, lineNumber, why)) {
            error = std::to_string(lineNumber) + ": " + why;
            return false;
        }
    }
    // Reached only when the text has no line other than blank ones, since the first other line
    // either sets versionSeen or returns.
    if (!versionSeen) {
        error = "an empty file";
        return false;
    }
    if (!checkReferences(r, error)) return false;
    build(r, info);
    return true;
}

bool dbginfoLoad(const std::string& path, const std::string& sourceRoot, std::string& error)
{
    std::string text;
    // textFileRead has already printed the system's reason on standard error, so `error` carries
    // only the short form.
    if (!textFileRead(path, "debug information", text)) {
        error = "cannot read " + path;
        return false;
    }
    // Parsing into a separate object leaves the tables already loaded in use when the new file
    // turns out to be bad.
    DebugInfo scratch;
    if (!dbginfoParse(text, scratch, error)) {
        error = path + ":" + error;
        return false;
    }
    std::error_code ec;
    // Without a given root, relative source names are taken from the directory of the debug file.
    // The error_code overload of absolute() reports a failure through ec instead of throwing.
    scratch.sourceRoot = !sourceRoot.empty() ? sourceRoot
                                             : std::filesystem::absolute(path, ec).parent_path().string();
    debugInfo = std::move(scratch);
    return true;
}

void dbginfoClear()
{
    debugInfo = DebugInfo{};
}

bool dbginfoLoaded()
{
    return !debugInfo.cLineAt.empty();
}

// With `c` set, prefers the C line and falls back to the assembly or macro line where no C line
// covers the address; otherwise only the latter is looked up. Null means no line covers it or
// nothing is loaded.
const DbgLine* dbgLineAt(uint16_t address, bool c)
{
    if (!dbginfoLoaded()) return nullptr;
    int32_t index = c ? debugInfo.cLineAt[address] : -1;
    if (index < 0) index = debugInfo.asmLineAt[address];
    return index < 0 ? nullptr : &debugInfo.lines[static_cast<size_t>(index)];
}

// Where the ranges of procedures overlap, the table holds the narrowest, so an inner procedure is
// found rather than the one around it.
const DbgFunction* dbgFunctionAt(uint16_t address)
{
    if (!dbginfoLoaded()) return nullptr;
    const int32_t index = debugInfo.functionAt[address];
    return index < 0 ? nullptr : &debugInfo.functions[static_cast<size_t>(index)];
}

// Gives an empty string for an unknown file id. Normalising is purely textual and does not look at
// the disk: "src/../a.c" becomes "a.c" whether or not src exists.
std::string dbgSourcePath(uint32_t file)
{
    if (file >= debugInfo.files.size()) return {};
    const std::filesystem::path name(debugInfo.files[file]);
    if (name.is_absolute() || debugInfo.sourceRoot.empty()) return name.lexically_normal().string();
    return (std::filesystem::path(debugInfo.sourceRoot) / name).lexically_normal().string();
}

// Tries the recorded name and the resolved path of each file first, and only then the bare file
// name, which counts only if a single file has it. Returns the file's index, or -1.
int dbgFindSource(std::string_view path)
{
    const std::string wanted = std::filesystem::path(path).lexically_normal().string();
    for (size_t i = 0; i < debugInfo.files.size(); ++i)
        if (debugInfo.files[i] == path || dbgSourcePath(static_cast<uint32_t>(i)) == wanted)
            return static_cast<int>(i);
    int found = -1;
    for (size_t i = 0; i < debugInfo.files.size(); ++i)
        if (sameFileName(debugInfo.files[i], path)) {
            if (found >= 0) return -1;   // two files of that name: not a match
            found = static_cast<int>(i);
        }
    return found;
}

bool dbgLineAddresses(uint32_t file, uint32_t line, std::vector<uint16_t>& addresses, uint32_t& actualLine)
{
    addresses.clear();
    for (uint32_t candidate = line; candidate < line + kDbgLineSearch; ++candidate) {
        // A C line where the file has any; assembly lines in an assembly file.
        bool cFile = false;
        // A single C line anywhere makes this a C file, and its assembly and macro lines are then
        // passed over.
        for (const DbgLine& l : debugInfo.lines)
            if (l.file == file && l.kind == kDbgLineC) cFile = true;
        for (const DbgLine& l : debugInfo.lines) {
            if (l.file != file || l.line != candidate) continue;
            if (cFile && l.kind != kDbgLineC) continue;
            for (const DbgRange& range : l.ranges) addresses.push_back(range.start);
        }
        if (!addresses.empty()) {
            // Several records for one line can start at the same address. std::unique removes only
            // neighbouring duplicates, so the sort has to come first.
            std::sort(addresses.begin(), addresses.end());
            addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
            actualLine = candidate;
            return true;
        }
    }
    return false;
}

// Accepts either spelling, "counter" or "_counter". A caller that wants only the C name compares
// it afterwards, as cResolveName does.
const DbgGlobal* dbgGlobalFind(std::string_view name)
{
    for (const DbgGlobal& g : debugInfo.globals)
        if (g.name == name || g.label == name) return &g;
    return nullptr;
}

// Matches the C name or the label, and returns the function with the lowest entry address when
// several share a name.
const DbgFunction* dbgFunctionFind(std::string_view name)
{
    for (const DbgFunction& f : debugInfo.functions)
        if (f.name == name || f.label == name) return &f;
    return nullptr;
}

// Asks globals, functions, debug labels and finally the separately loaded label table. C names
// therefore take precedence, and a name can still be resolved through the label table when no
// debug information is loaded.
bool symbolFind(std::string_view name, uint16_t& address)
{
    if (const DbgGlobal* g = dbgGlobalFind(name)) {
        address = g->address;
        return true;
    }
    if (const DbgFunction* f = dbgFunctionFind(name)) {
        address = f->entry;
        return true;
    }
    for (const DbgLabel& label : debugInfo.labels)
        if (label.name == name) {
            address = label.address;
            return true;
        }
    return labelFind(name, address);
}

// The name for exactly this address, or an empty string. The order differs from symbolFind:
// functions come before globals, and the label table before the debug labels.
std::string symbolAt(uint16_t address)
{
    if (const DbgFunction* f = dbgFunctionAt(address); f && f->entry == address) return f->name;
    for (const DbgGlobal& g : debugInfo.globals)
        if (g.address == address) return g.name;
    if (const char* label = labelAt(address)) return label;
    for (const DbgLabel& label : debugInfo.labels)
        if (label.address == address) return label.name;
    return {};
}

std::string symbolNear(uint16_t address)
{
    // A function may have code below its entry point; for such an address an offset from the entry
    // would be negative, so the search below takes over.
    if (const DbgFunction* f = dbgFunctionAt(address); f && address >= f->entry) {
        if (address == f->entry) return f->name;
        // With an entry at 0x8000, address 0x8005 in main gives "main+5".
        return f->name + "+" + std::to_string(address - f->entry);
    }
    // Steps back one byte at a time to the nearest name. The second condition stops at address 0,
    // as going further would wrap round to the top of memory.
    for (uint32_t back = 0; back <= kSymbolNearMax && back <= address; ++back) {
        const std::string name = symbolAt(static_cast<uint16_t>(address - back));
        if (!name.empty()) return back == 0 ? name : name + "+" + std::to_string(back);
    }
    // An empty result carries meaning: the call stack's knownCode treats an address without a
    // function or nearby name as not being code.
    return {};
}
