// The adapter's requests, one handler each, over the debugger core.
#include "dap/dapsession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/cpu6502.h"
#include "core/labels.h"
#include "debug/dbginfo.h"
#include "debug/debugger.h"
#include "sound/psg.h"
#include "video/vdp.h"

using nlohmann::json;

namespace {

// Answers debug client requests by turning each one into calls on the debugger core and sending
// back framed JSON. dapSessionReceive parses a message and handle picks its handler, which replies
// through respond or fail; event carries whatever the client did not ask for. The DapSession holds
// all shared state: the running, launched and ended flags, the call stack taken at the last stop,
// and lists that tie client breakpoint ids to core ids. The machine moves a frame at a time
// through dapSessionRun, and a stop found there comes back through stopped or ended. A client has
// to send initialize first, then launch, then configurationDone before anything executes.
constexpr int kThreadId = 1;                 // the one processor
constexpr char kThreadName[] = "6502";
// onScopes hands these numbers out, and onVariables, onSetVariable and onDataBreakpointInfo choose
// their branch by them. They start at 1 because a variablesReference of 0 means "no children" in
// the protocol.
constexpr int kRefRegisters = 1;             // variablesReference of each scope
constexpr int kRefGlobals = 2;
constexpr int kRefVideo = 3;
constexpr int kRefSound = 4;
constexpr int kRefLocals = 5;                // the innermost frame's locals
constexpr int kVdpRegisters = 8;             // R0-R7
constexpr int kDisassembleMax = 4096;        // instructions one request may ask for
constexpr int kReadMemoryMax = 0x10000;      // bytes one readMemory may ask for
constexpr int kWritersMax = 0x4000;          // bytes one writers request may ask for
// instructionsBefore uses this to decide how far back a decoding start can lie.
constexpr int kInstructionMax = 3;           // longest 6502 instruction
constexpr char kVramPrefix[] = "vram:";      // memory references into video RAM
constexpr char kRamPrefix[] = "ram:";
// Goes into the refusal text that handle sends when a command needs a stopped machine.
constexpr char kNotStopped[] = "notStopped";

// Exception filters: what each stops on.
struct ExceptionFilter {
    // The client sends this text back in setExceptionBreakpoints, where it is compared exactly, so
    // it must stay the same as what capabilities announced.
    const char* filter;
    const char* label;
    const char* description;
    DebugBreakKind kind;
};
// One table feeds both capabilities and onSetExceptionBreakpoints, so a new entry is offered and
// accepted without further changes there.
constexpr ExceptionFilter kExceptionFilters[] = {
    {"strict", "Hardware-rule breaks", "Stop where the program breaks a rule of the hardware (what --strict reports)",
     DebugBreakStrict},
    {"illegal", "Undocumented opcodes", "Stop before an undocumented opcode runs", DebugBreakIllegalOpcode},
    {"interrupt", "Interrupt entry", "Stop at the first instruction of each interrupt handler", DebugBreakInterrupt},
};

// --- JSON arguments, read without exceptions ---------------------------------------

const json* member(const json& object, const char* key)
{
    // A request may hold any JSON type here, so a non-object counts as having no members. The
    // pointer returned leads into the object passed in and is good only while that object lives
    // unchanged.
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Leaves value untouched when the member is absent or is not an integer; intOr relies on this to
// keep its fallback. A number written as 1.5 or 1.0 is refused too, since JSON parsing stores it
// as floating point.
bool intArg(const json& object, const char* key, int64_t& value)
{
    const json* m = member(object, key);
    if (!m || !m->is_number_integer()) return false;
    value = m->get<int64_t>();
    return true;
}

int64_t intOr(const json& object, const char* key, int64_t fallback)
{
    int64_t value = fallback;
    intArg(object, key, value);
    return value;
}

// A member of the wrong type gives the fallback just as an absent one does, so handlers cannot
// tell the two apart.
std::string stringOr(const json& object, const char* key, const std::string& fallback = {})
{
    const json* m = member(object, key);
    return m && m->is_string() ? m->get<std::string>() : fallback;
}

bool boolOr(const json& object, const char* key, bool fallback)
{
    const json* m = member(object, key);
    return m && m->is_boolean() ? m->get<bool>() : fallback;
}

// Pads with zeros to at least the given number of digits: 0x1F with 4 digits becomes 0x001F. A
// larger value is printed in full, not cut.
std::string hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// A number as the user may write it: $1F, 0x1F or 31.
bool parseNumber(std::string text, uint32_t& value)
{
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        text.erase(0, 1);
        // The size test needs at least one character after the prefix, so a bare "0x" stays
        // decimal and then fails at the x.
        base = 16;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.erase(0, 2);
        base = 16;
    }
    // Eight characters are at most FFFFFFFF in hexadecimal or 99999999 in decimal, so the result
    // fits 32 bits. The prefix is already gone and does not count.
    if (text.empty() || text.size() > 8) return false;
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, base);
    // Anything left after the digits refuses the whole text, so "12ab" without a prefix is not
    // read as 12.
    if (*end != '\0') return false;
    value = static_cast<uint32_t>(n);
    return true;
}

// A memory reference: "0x1234" (processor) or "vram:0x1234".
bool parseReference(const std::string& text, bool& vram, uint32_t& address)
{
    vram = text.rfind(kVramPrefix, 0) == 0;
    // sizeof counts the closing zero of the prefix array, hence the minus one: "vram:0x1800" loses
    // five characters and leaves "0x1800".
    const std::string rest = vram ? text.substr(sizeof kVramPrefix - 1) : text;
    // The limit depends on which memory was named, so an address that is good for the processor
    // can be refused for video RAM.
    return parseNumber(rest, address) && address < static_cast<uint32_t>(vram ? kDebugVramSpace : kDebugCpuSpace);
}

// --- Base64, for readMemory and writeMemory -------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four 6-bit symbols. A short last group is
// filled with zero bits and marked with '='. The bytes 4D 61 make 0x4D6100, which splits into 19,
// 22, 4 and a missing fourth: "TWE=".
std::string base64Encode(const std::vector<uint8_t>& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kBase64[n >> 18 & 63];
        out += kBase64[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kBase64[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

// Gathers 6 bits for each symbol and gives out three bytes after every fourth. An incomplete last
// group is settled after the loop, so padding may be left out. On false, bytes may already hold
// the groups decoded so far; the caller must not use them.
bool base64Decode(const std::string& text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        // A symbol after '=' would continue data that has already ended.
        if (padding > 0) return false;
        const char* at = std::strchr(kBase64, c);
        // strchr also finds the closing zero of the alphabet, so a zero character in the text
        // needs its own test or it would count as symbol 64. Line breaks and spaces are refused as
        // well.
        if (c == '\0' || at == nullptr) return false;
        bits = bits << 6 | static_cast<uint32_t>(at - kBase64);
        if (++count == 4) {
            bytes.push_back(static_cast<uint8_t>(bits >> 16));
            bytes.push_back(static_cast<uint8_t>(bits >> 8));
            bytes.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // One leftover symbol carries only 6 bits, too few for a byte.
    if (count == 1 || padding > 2) return false;
    // Two symbols hold 12 bits: the upper 8 are the byte and the lower 4 are fill.
    if (count == 2) bytes.push_back(static_cast<uint8_t>(bits >> 4));
    // Three symbols hold 18 bits: two bytes and 2 bits of fill. "TWE=" gives 19, 22 and 4;
    // shifting right by 10 yields 4D and by 2 yields 61.
    if (count == 3) {
        bytes.push_back(static_cast<uint8_t>(bits >> 10));
        bytes.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return true;
}

// --- Sending --------------------------------------------------------------------------

void send(DapSession& s, json message)
{
    // Responses and events share this one counter, so messages are numbered in the order they are
    // sent. The number is used up even when the host has no send function.
    message["seq"] = ++s.seq;
    if (s.host.send) s.host.send(s.host.context, dapFrame(message));
}

// A null body is left out of the message altogether, not sent as null.
void event(DapSession& s, const char* name, json body = nullptr)
{
    json message{{"type", "event"}, {"event", name}};
    if (!body.is_null()) message["body"] = std::move(body);
    send(s, std::move(message));
}

// Echoes the request's seq and command, by which the client matches the answer to its question. A
// handler must reach exactly one respond or fail for each request.
void respond(DapSession& s, const json& request, json body = nullptr)
{
    json message{{"type", "response"},
                 {"request_seq", intOr(request, "seq", 0)},
                 {"success", true},
                 {"command", stringOr(request, "command")}};
    if (!body.is_null()) message["body"] = std::move(body);
    send(s, std::move(message));
}

// Puts the text both in message and in the structured error body, where showUser asks the client
// to display it. An empty request object is accepted: request_seq is then 0 and the command empty,
// which the callers with an unreadable message depend on.
void fail(DapSession& s, const json& request, const std::string& text)
{
    json message{{"type", "response"},
                 {"request_seq", intOr(request, "seq", 0)},
                 {"success", false},
                 {"command", stringOr(request, "command")},
                 {"message", text},
                 {"body", {{"error", {{"id", 1}, {"format", text}, {"showUser", true}}}}}};
    send(s, std::move(message));
}

// Registered by dapSessionStart with the session as context, so the pointer it gets back is a
// DapSession. The core's lines come without an ending as far as the client is concerned, so one is
// added.
void outputSink(void* context, const std::string& text)
{
    event(*static_cast<DapSession*>(context), "output", {{"category", "console"}, {"output", text + "\n"}});
}

// --- Places as the client sees them -----------------------------------------------------

json sourceOf(const DapSession& s, uint32_t file)
{
    // Prefers the path as the client wrote it when it set breakpoints, so that a stop names the
    // file under the same spelling and not under the one in the debug information.
    const auto client = s.clientPaths.find(file);
    const std::string path = client != s.clientPaths.end() ? client->second : dbgSourcePath(file);
    return {{"name", std::filesystem::path(path).filename().string()}, {"path", path}};
}

int clientLine(const DapSession& s, uint32_t line)
{
    return s.linesStartAt1 ? static_cast<int>(line) : static_cast<int>(line) - 1;
}

int serverLine(const DapSession& s, int64_t line)
{
    return s.linesStartAt1 ? static_cast<int>(line) : static_cast<int>(line) + 1;
}

// A value in decimal and hexadecimal: `bytes` wide when given (a word shows
// four digits even when small), else as wide as the value needs.
std::string valueText(int32_t value, int bytes = 0)
{
    char text[32];
    // Only a width of 2 changes the form: 5 is shown as "5 ($0005)" with it and as "5 ($05)"
    // without. 300 gives "300 ($012C)" either way, while negative values and those above 65535 are
    // shown in decimal only.
    if (bytes == 2 && value >= 0 && value <= 0xFFFF) std::snprintf(text, sizeof text, "%d ($%04X)", value, value);
    else if (value >= 0 && value <= 0xFF) std::snprintf(text, sizeof text, "%d ($%02X)", value, value);
    else if (value >= 0 && value <= 0xFFFF) std::snprintf(text, sizeof text, "%d ($%04X)", value, value);
    else std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// --- Breakpoints ------------------------------------------------------------------------

void removeAll(std::vector<DapBreak>& breaks)
{
    // The core ids are known only from these entries, so the core breakpoints have to go before
    // the list is cleared; otherwise they would keep stopping the program with no way to remove
    // them.
    for (const DapBreak& b : breaks)
        for (int id : b.coreIds) debugBreakRemove(id);
    breaks.clear();
}

// Texts that the client left out become empty strings. The length and access of a data breakpoint
// are set afterwards by onSetDataBreakpoints.
DebugBreakSpec specFrom(const json& bp, DebugBreakKind kind, int32_t address)
{
    DebugBreakSpec spec;
    spec.kind = kind;
    spec.address = address;
    spec.condition = stringOr(bp, "condition");
    spec.hitCondition = stringOr(bp, "hitCondition");
    spec.logMessage = stringOr(bp, "logMessage");
    return spec;
}

// Adds a core breakpoint per address; the client's breakpoint stands for all.
json addBreak(DapSession& s, std::vector<DapBreak>& into, const json& bp, DebugBreakKind kind,
              const std::vector<uint16_t>& addresses)
{
    // The client sees one id even when a source line has code at several addresses. clientId finds
    // the way back from whichever core breakpoint was hit.
    DapBreak entry;
    entry.id = s.nextId++;
    std::string error;
    for (uint16_t address : addresses) {
        const int id = debugBreakAdd(specFrom(bp, kind, address), &error);
        if (id == 0) break;
        entry.coreIds.push_back(id);
    }
    json out{{"id", entry.id}};
    // It is all or nothing: if the second of three addresses is refused with an error, the first
    // is taken out again, so a breakpoint shown as failed never stops the program.
    if (!error.empty()) {
        for (int id : entry.coreIds) debugBreakRemove(id);
        entry.coreIds.clear();
        out["verified"] = false;
        out["message"] = error;
        out["reason"] = "failed";
    } else {
        out["verified"] = true;
        if (!addresses.empty()) out["instructionReference"] = hex(addresses.front(), 4);
    }
    // A failed breakpoint is stored too, but with no core ids, so clientId cannot match it.
    into.push_back(std::move(entry));
    return out;
}

// Takes an id but stores no entry. The handlers push this answer in place of a result because the
// client matches results to its breakpoints by position, and a missing one would shift all that
// follow.
json unverified(DapSession& s, const std::string& message)
{
    return {{"id", s.nextId++}, {"verified", false}, {"message", message}, {"reason", "failed"}};
}

// The client's breakpoint id behind a core id, or 0.
int clientId(const DapSession& s, int coreId)
{
    // Searches linearly through every list, which is enough as it runs only when the machine has
    // stopped. Zero can mean "none" only as long as nextId never hands out 0.
    auto search = [&](const std::vector<DapBreak>& breaks) {
        for (const DapBreak& b : breaks)
            if (std::find(b.coreIds.begin(), b.coreIds.end(), coreId) != b.coreIds.end()) return b.id;
        return 0;
    };
    for (const auto& [path, breaks] : s.sourceBreaks)
        if (int id = search(breaks)) return id;
    for (const auto* list : {&s.functionBreaks, &s.instructionBreaks, &s.dataBreaks, &s.exceptionBreaks})
        if (int id = search(*list)) return id;
    return 0;
}

// --- Stops --------------------------------------------------------------------------------

const char* reasonOf(DebugStopReason reason)
{
    // These words are the protocol's stop reasons, on which clients base their display. Chip
    // register, interrupt, illegal opcode and strict stops all count as "exception"; the stop's
    // description tells them apart.
    switch (reason) {
    case DebugStopBreakpoint: return "breakpoint";
    case DebugStopWatchpoint: return "data breakpoint";
    case DebugStopVdpRegister:
    case DebugStopInterrupt:
    case DebugStopIllegalOpcode:
    case DebugStopStrict: return "exception";
    case DebugStopPause: return "pause";
    case DebugStopEntry: return "entry";
    default: return "step";
    }
}

// Records a halt and tells the client. The place and the call stack are settled before the event
// goes out, because the client answers it with stackTrace and scopes, and both read s.frames.
void stopped(DapSession& s, const DebugStop& stop, const char* reasonOverride = nullptr)
{
    s.running = false;
    // After an access the machine stands at the next instruction; the
    // place shown is the one that made it.
    const bool access = stop.reason == DebugStopWatchpoint || stop.reason == DebugStopVdpRegister ||
                        stop.reason == DebugStopStrict;
    // With -1 no particular place is handed to cCallStack. The value is kept so that onSetVariable
    // and onWriteMemory can rebuild the same view after a change.
    s.topPlace = access ? stop.pc : -1;
    s.frames = cCallStack(s.topPlace);
    json body{{"reason", reasonOverride ? reasonOverride : reasonOf(stop.reason)},
              {"threadId", kThreadId},
              {"allThreadsStopped", true}};
    if (!stop.description.empty()) {
        body["description"] = stop.description;
        body["text"] = stop.description;
    }
    json ids = json::array();
    // Core ids that belong to no client breakpoint give 0 and are dropped, and the field is left
    // out when none remain.
    for (int id : stop.ids)
        if (int client = clientId(s, id)) ids.push_back(client);
    if (!ids.empty()) body["hitBreakpointIds"] = ids;
    event(s, "stopped", std::move(body));
}

void ended(DapSession& s)
{
    s.running = false;
    // The terminated event goes out once per run, however many paths lead here, such as a
    // terminate request followed by the program quitting. onLaunch and a restart clear the flag
    // again.
    if (s.ended) return;
    s.ended = true;
    event(s, "terminated");
}

// --- Requests -------------------------------------------------------------------------------

json capabilities()
{
    json filters = json::array();
    for (const ExceptionFilter& f : kExceptionFilters)
        filters.push_back({{"filter", f.filter}, {"label", f.label}, {"description", f.description}, {"default", false}});
    // Each flag promises a request or an argument that the handlers below deal with. Adding or
    // removing a handler means changing its flag here, or the client will not offer it or will
    // send something that is refused.
    return {{"supportsConfigurationDoneRequest", true},
            {"supportsStepBack", true},
            {"supportsDataBreakpoints", true},
            {"supportsConditionalBreakpoints", true},
            {"supportsHitConditionalBreakpoints", true},
            {"supportsLogPoints", true},
            {"supportsFunctionBreakpoints", true},
            {"supportsInstructionBreakpoints", true},
            {"supportsReadMemoryRequest", true},
            {"supportsWriteMemoryRequest", true},
            {"supportsDisassembleRequest", true},
            {"supportsSetVariable", true},
            {"supportsRestartRequest", true},
            {"supportsTerminateRequest", true},
            {"supportsSteppingGranularity", true},
            {"supportsEvaluateForHovers", true},
            {"exceptionBreakpointFilters", filters}};
}

void onInitialize(DapSession& s, const json& req, const json& args)
{
    s.initialized = true;
    // Many clients cannot use memory references, so variable and onEvaluate add them only when
    // this was announced.
    s.memoryReferences = boolOr(args, "supportsMemoryReferences", false);
    s.linesStartAt1 = boolOr(args, "linesStartAt1", true);
    respond(s, req, capabilities());
}

// Has the host build the machine described by s.launch, then attaches the debugger core to it.
// Used by launch and restart alike; it does not set the machine running, which is left to the
// caller.
bool startMachine(DapSession& s, std::string& error)
{
    if (!s.host.launch || !s.host.launch(s.host.context, s.launch, error)) {
        // The host may have let the old machine go: nothing runs now.
        debugDetach();
        s.launched = false;
        s.running = false;
        s.frames.clear();
        return false;
    }
    // Detaching first drops the tie to the former machine, so that a restart attaches anew.
    debugDetach();
    debugAttach();
    return true;
}

void onLaunch(DapSession& s, const json& req, const json& args)
{
    DapLaunch launch;
    launch.program = stringOr(args, "program");
    launch.bios = stringOr(args, "bios");
    launch.model = stringOr(args, "model", "console");
    launch.dbgfile = stringOr(args, "dbgfile");
    launch.labels = stringOr(args, "labels");
    launch.state = stringOr(args, "state");
    launch.sourceRoot = stringOr(args, "sourceRoot");
    launch.stopOnEntry = boolOr(args, "stopOnEntry", false);
    // The model is checked before any table is cleared, so a wrong name leaves the loaded labels
    // and debug information alone.
    if (launch.model != "console" && launch.model != "csl" && launch.model != "salora")
        return fail(s, req, "model must be console, csl or salora, not '" + launch.model + "'");

    // Both tables are emptied even if the new launch names no files, so symbols of an earlier
    // program cannot be applied to this one.
    labelsClear();
    dbginfoClear();
    if (!launch.labels.empty()) {
        size_t count = 0;
        if (!labelsLoad(launch.labels, count)) return fail(s, req, "cannot read the label file " + launch.labels);
    }
    if (!launch.dbgfile.empty()) {
        std::string error;
        if (!dbginfoLoad(launch.dbgfile, launch.sourceRoot, error))
            return fail(s, req, "debug information refused: " + error);
    }
    // Must be stored before startMachine, which passes s.launch to the host. Restart uses the same
    // copy later.
    s.launch = launch;
    std::string error;
    if (!startMachine(s, error)) return fail(s, req, error);
    s.launched = true;
    s.ended = false;
    respond(s, req);
    // Tells the client to send its breakpoints. It comes after the debug information is loaded,
    // since onSetBreakpoints needs that to turn lines into addresses, and after the response to
    // launch.
    event(s, "initialized");
}

// The program waits here until the client has set all its breakpoints, so that even one on the
// first instruction can be hit. It then either reports a stop at the entry or begins to run.
void onConfigurationDone(DapSession& s, const json& req)
{
    respond(s, req);
    s.configured = true;
    if (!s.launched) return;
    if (s.launch.stopOnEntry) {
        DebugStop stop;
        stop.reason = DebugStopEntry;
        stopped(s, stop);
    } else {
        debugContinue();
        // From here on dapSessionRun executes frames; without this flag it returns at once.
        s.running = true;
    }
}

// The request carries the full list for one source file, so the old breakpoints of that file are
// removed and the list is built anew. Other files keep theirs, and an empty list just clears this
// one.
void onSetBreakpoints(DapSession& s, const json& req, const json& args)
{
    const json* source = member(args, "source");
    const std::string path = source ? stringOr(*source, "path", stringOr(*source, "name")) : "";
    auto& breaks = s.sourceBreaks[path];
    removeAll(breaks);
    const int file = path.empty() ? -1 : dbgFindSource(path);
    // Remembers the client's spelling of the path for sourceOf. It comes before the loop because
    // the results built there already use it.
    if (file >= 0) s.clientPaths[static_cast<uint32_t>(file)] = path;
    json out = json::array();
    const json* list = member(args, "breakpoints");
    if (list && list->is_array())
        for (const json& bp : *list) {
            int64_t line = 0;
            if (!intArg(bp, "line", line) || line < 1) {
                out.push_back(unverified(s, "a breakpoint needs a line"));
                continue;
            }
            if (!dbginfoLoaded() || file < 0) {
                out.push_back(unverified(s, dbginfoLoaded() ? "no code from this file in the debug information"
                                                            : "no debug information (launch with 'dbgfile')"));
                continue;
            }
            std::vector<uint16_t> addresses;
            uint32_t actual = 0;
            if (!dbgLineAddresses(static_cast<uint32_t>(file), static_cast<uint32_t>(serverLine(s, line)), addresses,
                                  actual)) {
                out.push_back(unverified(s, "no code at or below this line"));
                continue;
            }
            json result = addBreak(s, breaks, bp, DebugBreakAddress, addresses);
            result["line"] = clientLine(s, actual);
            result["source"] = sourceOf(s, static_cast<uint32_t>(file));
            out.push_back(std::move(result));
        }
    respond(s, req, {{"breakpoints", out}});
}

void onSetFunctionBreakpoints(DapSession& s, const json& req, const json& args)
{
    removeAll(s.functionBreaks);
    json out = json::array();
    const json* list = member(args, "breakpoints");
    if (list && list->is_array())
        for (const json& bp : *list) {
            const std::string name = stringOr(bp, "name");
            uint16_t address = 0;
            // Functions in the debug information come before plain labels, so if a name is in
            // both, the function's entry is used. Labels make this work without debug information.
            if (const DbgFunction* fn = dbgFunctionFind(name)) address = fn->entry;
            else if (!symbolFind(name, address)) {
                out.push_back(unverified(s, "no function or label '" + name + "'"));
                continue;
            }
            json result = addBreak(s, s.functionBreaks, bp, DebugBreakAddress, {address});
            // The place is extra information: an address with no known source line still gets a
            // working breakpoint.
            if (const DbgLine* line = dbgLineAt(address)) {
                result["line"] = clientLine(s, line->line);
                result["source"] = sourceOf(s, line->file);
            }
            out.push_back(std::move(result));
        }
    respond(s, req, {{"breakpoints", out}});
}

void onSetInstructionBreakpoints(DapSession& s, const json& req, const json& args)
{
    removeAll(s.instructionBreaks);
    json out = json::array();
    const json* list = member(args, "breakpoints");
    if (list && list->is_array())
        for (const json& bp : *list) {
            bool vram = false;
            uint32_t address = 0;
            // Instructions run only from the processor's memory, so a video RAM reference is
            // refused even when it is well formed.
            if (!parseReference(stringOr(bp, "instructionReference"), vram, address) || vram) {
                out.push_back(unverified(s, "instructionReference must be a processor address such as 0xB000"));
                continue;
            }
            const uint16_t at = static_cast<uint16_t>(address + intOr(bp, "offset", 0));
            out.push_back(addBreak(s, s.instructionBreaks, bp, DebugBreakAddress, {at}));
        }
    respond(s, req, {{"breakpoints", out}});
}

// A data breakpoint's id: "ram:0xADDR:LENGTH" or "vram:0xADDR:LENGTH".
struct DataId {
    bool vram = false;
    uint32_t address = 0;
    uint32_t length = 1;
};

// Reads the text that dataIdText writes: "ram:0x7000:2" loses its prefix, then splits at the colon
// into address 0x7000 and length 2. The id passed in should be fresh, since vram and length are
// only changed when the text calls for it.
bool parseDataName(const std::string& text, DataId& id)
{
    std::string rest;
    if (text.rfind(kRamPrefix, 0) == 0) rest = text.substr(sizeof kRamPrefix - 1);
    else if (text.rfind(kVramPrefix, 0) == 0) {
        id.vram = true;
        rest = text.substr(sizeof kVramPrefix - 1);
    } else {
        return false;
    }
    const size_t colon = rest.find(':');
    // Without a colon the substring runs to the end, so the whole rest is the address and length
    // stays 1.
    if (!parseNumber(rest.substr(0, colon), id.address)) return false;
    if (colon != std::string::npos && !parseNumber(rest.substr(colon + 1), id.length)) return false;
    const uint32_t space = id.vram ? kDebugVramSpace : kDebugCpuSpace;
    return id.length >= 1 && id.address < space && id.address + id.length <= space;
}

// The id is plain text with the memory, address and length in it. onSetDataBreakpoints can
// therefore rebuild the watch from the id alone, with nothing remembered in the session.
std::string dataIdText(const DataId& id)
{
    return std::string(id.vram ? kVramPrefix : kRamPrefix) + hex(id.address, 4) + ":" + std::to_string(id.length);
}

// Turns a variable the user picked into a data id. Where the name is looked up depends on the
// scope it came from: globals, locals of the innermost frame, or, with reference 0, a name written
// directly as "ram:0x7000:2".
void onDataBreakpointInfo(DapSession& s, const json& req, const json& args)
{
    const std::string name = stringOr(args, "name");
    const int64_t ref = intOr(args, "variablesReference", 0);
    DataId id;
    bool ok = false;
    std::string description;
    if (ref == kRefGlobals) {
        if (const DbgGlobal* global = dbgGlobalFind(name)) {
            id.address = global->address;
            id.length = global->size;
            ok = true;
            description = name + " at " + hex(global->address, 4);
        }
    } else if (ref == kRefLocals) {
        uint16_t address = 0;
        // The length stays at its default of 1, as onVariables also shows each local as a single
        // byte.
        if (cLocalAddress(name, address)) {
            id.address = address;
            ok = true;
            description = name + " at " + hex(address, 4);
        }
    } else if (ref == 0) {
        ok = parseDataName(name, id);
        description = name;
    }
    if (!ok) {
        // A null dataId in a successful response is how the protocol says that something cannot be
        // watched; fail would show the user an error instead.
        respond(s, req, {{"dataId", nullptr}, {"description", "'" + name + "' cannot be watched"}});
        return;
    }
    respond(s, req,
            {{"dataId", dataIdText(id)},
             {"description", description},
             {"accessTypes", {"read", "write", "readWrite"}},
             {"canPersist", true}});
}

// The list replaces all earlier data breakpoints. Each has a single core watch that covers its
// whole range, so this builds the entry itself and does not go through addBreak, which makes one
// core breakpoint per address.
void onSetDataBreakpoints(DapSession& s, const json& req, const json& args)
{
    removeAll(s.dataBreaks);
    json out = json::array();
    const json* list = member(args, "breakpoints");
    if (list && list->is_array())
        for (const json& bp : *list) {
            DataId id;
            if (!parseDataName(stringOr(bp, "dataId"), id)) {
                out.push_back(unverified(s, "dataId must be ram:ADDR[:LENGTH] or vram:ADDR[:LENGTH]"));
                continue;
            }
            const std::string access = stringOr(bp, "accessType", "write");
            DebugBreakSpec spec = specFrom(bp, id.vram ? DebugWatchVram : DebugWatchCpu, static_cast<int32_t>(id.address));
            spec.length = static_cast<int32_t>(id.length);
            // An unknown access type is treated as a write, the same as an absent one.
            spec.access = access == "read" ? DebugAccessRead : access == "readWrite" ? DebugAccessReadWrite : DebugAccessWrite;
            DapBreak entry;
            entry.id = s.nextId++;
            std::string error;
            const int core = debugBreakAdd(spec, &error);
            json result{{"id", entry.id}, {"verified", core != 0}};
            if (core != 0) entry.coreIds.push_back(core);
            else result["message"] = error;
            s.dataBreaks.push_back(std::move(entry));
            out.push_back(std::move(result));
        }
    respond(s, req, {{"breakpoints", out}});
}

void onSetExceptionBreakpoints(DapSession& s, const json& req, const json& args)
{
    removeAll(s.exceptionBreaks);
    json out = json::array();
    const json* list = member(args, "filters");
    if (list && list->is_array())
        for (const json& name : *list) {
            const ExceptionFilter* filter = nullptr;
            for (const ExceptionFilter& f : kExceptionFilters)
                if (name.is_string() && name.get<std::string>() == f.filter) filter = &f;
            if (!filter) {
                out.push_back(unverified(s, "no such filter"));
                continue;
            }
            DebugBreakSpec spec;
            spec.kind = filter->kind;
            // An exception stop is tied to no address, and -1 says so.
            spec.address = -1;
            // With an empty address list addBreak creates the client's entry and a verified result
            // but no core breakpoint. That one is added just below and put into the entry, which
            // is the last in the list at this point.
            out.push_back(addBreak(s, s.exceptionBreaks, json::object(), filter->kind, {}));
            std::string error;
            const int core = debugBreakAdd(spec, &error);
            if (core != 0) s.exceptionBreaks.back().coreIds.push_back(core);
            else {
                // The result was marked verified before the core was asked, so a refusal has to
                // correct it.
                out.back()["verified"] = false;
                out.back()["message"] = error;
            }
        }
    respond(s, req, {{"breakpoints", out}});
}

// Sends a slice of the stack taken at the last stop. With five frames, startFrame 1 and levels 2,
// the client gets the frames with ids 2 and 3 and a totalFrames of 5, from which it knows that it
// can ask for more.
void onStackTrace(DapSession& s, const json& req, const json& args)
{
    const int64_t start = std::max<int64_t>(0, intOr(args, "startFrame", 0));
    const int64_t levels = intOr(args, "levels", 0);
    json frames = json::array();
    for (size_t i = static_cast<size_t>(start); i < s.frames.size(); ++i) {
        // A levels value of 0 or an absent one means all remaining frames.
        if (levels > 0 && static_cast<int64_t>(frames.size()) >= levels) break;
        const CFrame& f = s.frames[i];
        // The id is the index plus one, so the innermost frame is always 1. onScopes depends on
        // this.
        json frame{{"id", static_cast<int>(i) + 1},
                   {"name", f.name},
                   {"line", 0},
                   {"column", 0},
                   {"instructionPointerReference", hex(f.pc, 4)}};
        if (f.line) {
            frame["source"] = sourceOf(s, f.line->file);
            frame["line"] = clientLine(s, f.line->line);
            frame["column"] = 1;
        } else {
            frame["presentationHint"] = "subtle";
        }
        frames.push_back(std::move(frame));
    }
    respond(s, req, {{"stackFrames", frames}, {"totalFrames", s.frames.size()}});
}

void onScopes(DapSession& s, const json& req, const json& args)
{
    const int64_t frameId = intOr(args, "frameId", 1);
    json scopes = json::array();
    uint16_t base = 0;
    // Locals are offered for the innermost frame only, because onVariables reads them relative to
    // the current frame base. When cFrameBase finds no base the scope is left out; the base value
    // itself is not used here.
    if (frameId == 1 && !s.frames.empty() && s.frames[0].function && !s.frames[0].function->locals.empty() &&
        cFrameBase(base))
        scopes.push_back({{"name", "Locals"}, {"presentationHint", "locals"}, {"variablesReference", kRefLocals},
                          {"expensive", false}});
    scopes.push_back({{"name", "Registers"}, {"presentationHint", "registers"}, {"variablesReference", kRefRegisters},
                      {"expensive", false}});
    if (!debugInfo.globals.empty())
        scopes.push_back({{"name", "Globals"}, {"variablesReference", kRefGlobals}, {"expensive", false}});
    scopes.push_back({{"name", "Video chip"}, {"variablesReference", kRefVideo}, {"expensive", false}});
    scopes.push_back({{"name", "Sound chip"}, {"variablesReference", kRefSound}, {"expensive", false}});
    respond(s, req, {{"scopes", scopes}});
}

constexpr const char* kRegisterNames[] = {"A", "X", "Y", "S", "PC", "P", "N", "V", "D", "I", "Z", "C"};

// Builds one row with no children. An empty evaluateName leaves that field out, as for the chip
// values, and a negative address means the value has no place in memory.
json variable(const DapSession& s, const std::string& name, const std::string& value, const std::string& evaluateName,
              int32_t address = -1)
{
    json v{{"name", name}, {"value", value}, {"variablesReference", 0}};
    if (!evaluateName.empty()) v["evaluateName"] = evaluateName;
    if (address >= 0 && s.memoryReferences) v["memoryReference"] = hex(static_cast<uint32_t>(address), 4);
    return v;
}

// The low byte comes first: 34 12 in memory reads as 0x1234. The second address is cut to 16 bits,
// so a word at 0xFFFF takes its high byte from 0x0000.
uint16_t peekWord(uint16_t address)
{
    return static_cast<uint16_t>(debugPeek(address) | debugPeek(static_cast<uint16_t>(address + 1)) << 8);
}

// One and two bytes are shown as a number. Anything else is shown as hexadecimal bytes in memory
// order, at most 16 of them, with " ..." when more follow.
std::string globalValue(const DbgGlobal& g)
{
    if (g.size == 1) return valueText(debugPeek(g.address));
    if (g.size == 2) return valueText(peekWord(g.address), 2);
    std::string text;
    for (uint32_t i = 0; i < g.size && i < 16; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", debugPeek(static_cast<uint16_t>(g.address + i)));
        text += (i ? " " : "") + std::string(byte);
    }
    return text + (g.size > 16 ? " ..." : "");
}

void onVariables(DapSession& s, const json& req, const json& args)
{
    const int64_t ref = intOr(args, "variablesReference", 0);
    json vars = json::array();
    if (ref == kRefRegisters) {
        for (const char* name : kRegisterNames) {
            int32_t value = 0;
            debugRegisterGet(name, value);
            vars.push_back(variable(s, name, valueText(value, std::string(name) == "PC" ? 2 : 1), name));
        }
    } else if (ref == kRefGlobals) {
        for (const DbgGlobal& g : debugInfo.globals)
            vars.push_back(variable(s, g.name, globalValue(g), g.name, g.address));
    } else if (ref == kRefLocals) {
        uint16_t base = 0;
        const DbgFunction* fn = s.frames.empty() ? nullptr : s.frames[0].function;
        // The frame base is asked for anew at each request, since locals have no fixed address. If
        // there is none, the list is empty and the request still succeeds.
        if (fn && cFrameBase(base))
            for (const DbgLocal& local : fn->locals) {
                const uint16_t address = static_cast<uint16_t>(base + local.offset);
                json v = variable(s, local.name, valueText(debugPeek(address)), local.name, address);
                // Offsets from the frame base tell the two kinds apart: zero and above are
                // parameters, below zero are the function's own data.
                v["presentationHint"] = {{"kind", local.offset >= 0 ? "parameter" : "data"}};
                vars.push_back(std::move(v));
            }
    } else if (ref == kRefVideo) {
        static const char* const kVdpNames[kVdpRegisters] = {
            "R0 mode 1", "R1 mode 2", "R2 name table", "R3 colour table",
            "R4 pattern table", "R5 sprite attributes", "R6 sprite patterns", "R7 colours"};
        // The zeros for R0, R1 and R7 only fill their places so that the register number can be
        // the index; the loop reads entries 2 to 6.
        const uint32_t tables[kVdpRegisters] = {0, 0, vdp.nameTable, vdp.colourTable, vdp.patternTable,
                                                vdp.spriteAttributeTable, vdp.spritePatternTable, 0};
        for (int r = 0; r < kVdpRegisters; ++r) {
            std::string value = valueText(vdp.registers[r]);
            if (r >= 2 && r <= 6) value += " -> VRAM " + hex(tables[r], 4);
            // The register holds two colours of 4 bits each: 0xF4 is shown as text 15 and backdrop
            // 4.
            if (r == 7) value += " (text " + std::to_string(vdp.registers[7] >> 4) + ", backdrop " +
                                 std::to_string(vdp.registers[7] & 0x0F) + ")";
            vars.push_back(variable(s, kVdpNames[r], value, ""));
        }
        vars.push_back(variable(s, "status", valueText(vdp.status), ""));
        vars.push_back(variable(s, "address", hex(static_cast<uint32_t>(vdp.address) & 0x3FFF, 4), ""));
        vars.push_back(variable(s, "screen mode", std::to_string(vdp.screenMode), ""));
        vars.push_back(variable(s, "line", std::to_string(vdp.line), ""));
    } else if (ref == kRefSound) {
        for (int c = 0; c < kPsgToneChannels; ++c)
            vars.push_back(variable(s, "tone " + std::to_string(c),
                                    "period " + std::to_string(psg.tonePeriod[c]) + ", attenuation " +
                                        std::to_string(psg.attenuation[c]),
                                    ""));
        // Bit 2 of the control value chooses white or periodic noise and the two lowest bits are
        // the rate, so 6 is shown as "white, rate 2". The noise channel's attenuation is the last
        // one in the array, after the tones.
        vars.push_back(variable(s, "noise",
                                std::string(psg.noiseControl & 4 ? "white" : "periodic") + ", rate " +
                                    std::to_string(psg.noiseControl & 3) + ", attenuation " +
                                    std::to_string(psg.attenuation[kPsgChannels - 1]),
                                ""));
    } else {
        return fail(s, req, "no variables with reference " + std::to_string(ref));
    }
    respond(s, req, {{"variables", vars}});
}

bool evaluate(const std::string& text, int32_t& value, std::string& error)
{
    return debugEvaluate(text, value, &error);
}

// The new value is an expression, evaluated before anything is changed, so a mistake in it leaves
// the machine alone. The answer is read back from the machine and shows what is really there now.
void onSetVariable(DapSession& s, const json& req, const json& args)
{
    const int64_t ref = intOr(args, "variablesReference", 0);
    const std::string name = stringOr(args, "name");
    int32_t value = 0;
    std::string error;
    if (!evaluate(stringOr(args, "value"), value, error)) return fail(s, req, "cannot set " + name + ": " + error);
    std::string shown;
    if (ref == kRefRegisters) {
        if (!debugRegisterSet(name, value)) return fail(s, req, "no register " + name + " or the value is out of range");
        int32_t now = 0;
        debugRegisterGet(name, now);
        shown = valueText(now);
    } else if (ref == kRefGlobals || ref == kRefLocals) {
        uint16_t address = 0;
        uint16_t size = 1;
        if (ref == kRefGlobals) {
            const DbgGlobal* g = dbgGlobalFind(name);
            if (!g) return fail(s, req, "no global " + name);
            address = g->address;
            size = g->size == 2 ? 2 : 1;
        } else if (!cLocalAddress(name, address)) {
            return fail(s, req, "no local " + name + " here");
        }
        // A word is written low byte first, matching peekWord: 0x1234 puts 34 at the address and
        // 12 after it. For a single byte the second poke is never tried.
        if (!debugPoke(address, static_cast<uint8_t>(value)) ||
            (size == 2 && !debugPoke(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8))))
            return fail(s, req, name + " is not in RAM");
        shown = valueText(size == 2 ? peekWord(address) : debugPeek(address), size);
    } else {
        return fail(s, req, "these variables cannot be set");
    }
    // A changed register or stack byte can alter the call stack, so it is worked out again from
    // the same place as at the stop.
    s.frames = cCallStack(s.topPlace);
    respond(s, req, {{"value", shown}, {"variablesReference", 0}});
}

void onEvaluate(DapSession& s, const json& req, const json& args)
{
    const std::string text = stringOr(args, "expression");
    // A global's name alone shows it whole: all its bytes.
    if (const DbgGlobal* g = dbgGlobalFind(text); g && g->name == text && g->size > 2) {
        json body{{"result", globalValue(*g)}, {"variablesReference", 0}};
        if (s.memoryReferences) body["memoryReference"] = hex(g->address, 4);
        return respond(s, req, body);
    }
    int32_t value = 0;
    std::string error;
    if (!evaluate(text, value, error)) return fail(s, req, error);
    respond(s, req, {{"result", valueText(value)}, {"variablesReference", 0}});
}

void onReadMemory(DapSession& s, const json& req, const json& args)
{
    bool vram = false;
    uint32_t address = 0;
    if (!parseReference(stringOr(args, "memoryReference"), vram, address))
        return fail(s, req, "memoryReference must be 0xADDR or vram:0xADDR");
    // Computed in 64 bits so that a negative offset can lead below 0 without wrapping round.
    const int64_t start = static_cast<int64_t>(address) + intOr(args, "offset", 0);
    const int64_t count = intOr(args, "count", 0);
    const int64_t space = vram ? kDebugVramSpace : kDebugCpuSpace;
    if (count < 0 || count > kReadMemoryMax) return fail(s, req, "count must be 0 to 65536");
    // Bytes outside the space are unreadable: those before it are skipped.
    const int64_t first = std::clamp<int64_t>(start, 0, space);
    // Clamping both ends keeps the loop inside the memory: address 0x0010 with offset -32 and
    // count 64 begins at -16 and ends at 48, so bytes 0 to 47 are read. If both ends clamp to the
    // same value, nothing is read.
    const int64_t last = std::clamp<int64_t>(start + count, 0, space);
    std::vector<uint8_t> bytes;
    for (int64_t a = first; a < last; ++a)
        bytes.push_back(vram ? debugVramPeek(static_cast<uint16_t>(a)) : debugPeek(static_cast<uint16_t>(a)));
    json body{{"address", (vram ? std::string(kVramPrefix) : "") + hex(static_cast<uint32_t>(first), 4)},
              {"data", base64Encode(bytes)}};
    if (count - static_cast<int64_t>(bytes.size()) > 0)
        body["unreadableBytes"] = count - static_cast<int64_t>(bytes.size()) - (first - start);
    respond(s, req, body);
}

void onWriteMemory(DapSession& s, const json& req, const json& args)
{
    bool vram = false;
    uint32_t address = 0;
    if (!parseReference(stringOr(args, "memoryReference"), vram, address))
        return fail(s, req, "memoryReference must be 0xADDR or vram:0xADDR");
    std::vector<uint8_t> bytes;
    if (!base64Decode(stringOr(args, "data"), bytes)) return fail(s, req, "data is not base64");
    const int64_t start = static_cast<int64_t>(address) + intOr(args, "offset", 0);
    const int64_t space = vram ? kDebugVramSpace : kDebugCpuSpace;
    // Checked before the first write, so a range that reaches outside the memory changes nothing.
    if (start < 0 || start + static_cast<int64_t>(bytes.size()) > space)
        return fail(s, req, "the bytes reach outside the memory");
    int64_t written = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint16_t at = static_cast<uint16_t>(start + static_cast<int64_t>(i));
        if (vram) debugVramPoke(at, bytes[i]);
        else if (!debugPoke(at, bytes[i])) break;
        ++written;
    }
    if (written < static_cast<int64_t>(bytes.size()) && !boolOr(args, "allowPartial", false))
        return fail(s, req, "only " + std::to_string(written) + " bytes are RAM; the rest is ROM or devices");
    s.frames = cCallStack(s.topPlace);
    respond(s, req, {{"bytesWritten", written}});
    // Tells the client that views of this memory are out of date. The offset is relative to the
    // reference it sent, so the two together name the first byte written.
    event(s, "memory", {{"memoryReference", (vram ? std::string(kVramPrefix) : "") + hex(address, 4)},
                        {"offset", start - address},
                        {"count", written}});
}

// The address `count` instructions before `address`: the start from which
// decoding lands on `address` after exactly `count` instructions, trying
// the farthest starts first; one byte an instruction when none lands.
uint32_t instructionsBefore(uint32_t address, int count)
{
    // Instruction lengths vary, so code cannot be decoded backwards; candidate starts are tried
    // forwards instead. For address 0xB006 and count 2 these run from 0xB000 to 0xB004, from two
    // instructions of three bytes each to two of one byte each.
    for (int64_t start = static_cast<int64_t>(address) - count * kInstructionMax;
         start <= static_cast<int64_t>(address) - count; ++start) {
        if (start < 0) continue;
        uint32_t at = static_cast<uint32_t>(start);
        int n = 0;
        std::string text;
        while (at < address && n < count) {
            at += static_cast<uint32_t>(debugDisassemble(static_cast<uint16_t>(at), text));
            ++n;
        }
        // Both tests matter: a start may step over the address, or reach it with too few
        // instructions.
        if (at == address && n == count) return static_cast<uint32_t>(start);
    }
    return address >= static_cast<uint32_t>(count) ? address - static_cast<uint32_t>(count) : 0;
}

// Returns as many rows as were asked for, filling with rows marked invalid where the memory has no
// more, because clients count on the number when they scroll. Negative instruction offsets go
// through instructionsBefore; positive ones decode forwards and throw the text away.
void onDisassemble(DapSession& s, const json& req, const json& args)
{
    bool vram = false;
    uint32_t address = 0;
    if (!parseReference(stringOr(args, "memoryReference"), vram, address) || vram)
        return fail(s, req, "memoryReference must be a processor address such as 0xB000");
    const int64_t count = intOr(args, "instructionCount", 0);
    if (count < 0 || count > kDisassembleMax) return fail(s, req, "instructionCount must be 0 to 4096");
    int64_t at = static_cast<int64_t>(address) + intOr(args, "offset", 0);
    int64_t skip = intOr(args, "instructionOffset", 0);
    json list = json::array();
    if (skip < 0) {
        // An instruction takes at least one byte, so no more of them can precede an address than
        // its own value. Address 2 with an instructionOffset of -5 has room for two, and three
        // invalid rows come first.
        const int64_t back = std::min<int64_t>(-skip, at);
        // Addresses below 0 are shown as invalid.
        for (int64_t i = 0; i < -skip - back; ++i)
            list.push_back({{"address", hex(0, 4)}, {"instruction", ""}, {"presentationHint", "invalid"}});
        at = instructionsBefore(static_cast<uint32_t>(at), static_cast<int>(std::min<int64_t>(back, kDisassembleMax)));
        skip = 0;
    }
    std::string text;
    for (; skip > 0 && at < kDebugCpuSpace; --skip) at += debugDisassemble(static_cast<uint16_t>(at), text);
    const DbgLine* previous = nullptr;
    while (static_cast<int64_t>(list.size()) < count) {
        // The position does not move any more once the end is passed, so every row still owed is
        // filled in this way.
        if (at >= kDebugCpuSpace) {
            list.push_back({{"address", hex(0xFFFF, 4)}, {"instruction", ""}, {"presentationHint", "invalid"}});
            continue;
        }
        const uint16_t pc = static_cast<uint16_t>(at);
        const int length = debugDisassemble(pc, text);
        std::string bytes;
        for (int i = 0; i < length; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", debugPeek(static_cast<uint16_t>(pc + i)));
            bytes += (i ? " " : "") + std::string(byte);
        }
        json item{{"address", hex(pc, 4)}, {"instructionBytes", bytes}, {"instruction", text}};
        const std::string symbol = symbolAt(pc);
        if (!symbol.empty()) item["symbol"] = symbol;
        // The source place is given only where the line changes, so several instructions in a row
        // from one line carry it once, on the first.
        if (const DbgLine* line = dbgLineAt(pc); line && line != previous) {
            item["location"] = sourceOf(s, line->file);
            item["line"] = clientLine(s, line->line);
            previous = line;
        }
        list.push_back(std::move(item));
        at += length;
    }
    respond(s, req, {{"instructions", list}});
}

// Reports for each byte in the range which instruction wrote it last as far as the core has
// recorded, with the frame and scanline. It is not part of the standard protocol; the address may
// be a JSON number or a text such as "$7000".
void onWriters(DapSession& s, const json& req, const json& args)
{
    const std::string memory = stringOr(args, "memory", "ram");
    if (memory != "ram" && memory != "vram") return fail(s, req, "memory must be \"ram\" or \"vram\"");
    const bool vram = memory == "vram";
    uint32_t address = 0;
    int64_t number = 0;
    if (intArg(args, "address", number) && number >= 0) address = static_cast<uint32_t>(number);
    else if (!parseNumber(stringOr(args, "address"), address)) return fail(s, req, "address must be a number");
    const int64_t count = intOr(args, "count", 1);
    const uint32_t space = vram ? kDebugVramSpace : kDebugCpuSpace;
    // The sum is done in 64 bits because count is, so it cannot wrap round before the comparison.
    if (count < 1 || count > kWritersMax || address + count > space)
        return fail(s, req, "address and count must stay inside the memory (count 1 to 16384)");
    json list = json::array();
    for (uint32_t a = address; a < address + count; ++a) {
        const DebugWriter w = vram ? debugVramWriter(static_cast<uint16_t>(a)) : debugRamWriter(static_cast<uint16_t>(a));
        json item{{"address", a}};
        if (w.known) {
            item["pc"] = w.pc;
            item["frame"] = w.frame;
            item["scanline"] = w.scanline;
            const std::string label = symbolNear(w.pc);
            if (!label.empty()) item["label"] = label;
            if (const DbgLine* line = dbgLineAt(w.pc)) {
                item["source"] = sourceOf(s, line->file);
                item["line"] = clientLine(s, line->line);
            }
        } else {
            // A null pc marks a byte with no known writer. The row stays in the list, so that rows
            // and addresses keep in step.
            item["pc"] = nullptr;
        }
        list.push_back(std::move(item));
    }
    respond(s, req, {{"writers", list}});
}

// The requests that change the machine or move it: refused while it runs.
bool needsStopped(const std::string& command)
{
    static const char* const kCommands[] = {"next", "stepIn", "stepOut", "stepBack", "reverseContinue",
                                            "setVariable", "writeMemory"};
    for (const char* c : kCommands)
        if (command == c) return true;
    return false;
}

bool instructionGranularity(const json& args)
{
    return stringOr(args, "granularity") == "instruction";
}

// The checks run in a fixed order: initialize, the requests that need no program, unknown names,
// no program launched, and last a machine that is running. Each refusal can thus name the real
// obstacle. Handlers past the checks may assume that a launch has succeeded.
void handle(DapSession& s, const json& req)
{
    const std::string command = stringOr(req, "command");
    const json* argsMember = member(req, "arguments");
    // Absent or malformed arguments become an empty object, so the handlers can look up members
    // without a test and get their fallbacks.
    const json args = argsMember && argsMember->is_object() ? *argsMember : json::object();
    if (command == "initialize") return onInitialize(s, req, args);
    if (!s.initialized) return fail(s, req, "the first request must be 'initialize'");
    if (command == "disconnect" || command == "terminate") {
        const bool disconnect = command == "disconnect";
        respond(s, req);
        // Terminate ends the program but keeps the session open, so a restart is still possible.
        // Disconnect sets done and sends no terminated event.
        if (!disconnect) ended(s);
        if (disconnect) {
            s.running = false;
            s.done = true;
        }
        return;
    }
    if (command == "launch") return onLaunch(s, req, args);
    if (command == "configurationDone") return onConfigurationDone(s, req);
    if (command == "threads") return respond(s, req, {{"threads", {{{"id", kThreadId}, {"name", kThreadName}}}}});
    if (command == "setExceptionBreakpoints") return onSetExceptionBreakpoints(s, req, args);
    if (command == "setBreakpoints") return onSetBreakpoints(s, req, args);
    if (command == "setFunctionBreakpoints") return onSetFunctionBreakpoints(s, req, args);
    if (command == "setInstructionBreakpoints") return onSetInstructionBreakpoints(s, req, args);
    if (command == "dataBreakpointInfo") return onDataBreakpointInfo(s, req, args);
    if (command == "setDataBreakpoints") return onSetDataBreakpoints(s, req, args);

    // Must name every command dispatched below; one that is missing would be refused as unknown
    // before its branch is reached.
    static const char* const kMachineCommands[] = {
        "stackTrace", "scopes",  "variables", "setVariable", "evaluate",        "readMemory", "writeMemory",
        "disassemble", "continue", "pause",   "next",        "stepIn",          "stepOut",    "stepBack",
        "reverseContinue", "restart", "writers"};
    bool known = false;
    for (const char* c : kMachineCommands) known = known || command == c;
    if (!known) return fail(s, req, "unknown request '" + command + "'");
    if (!s.launched) return fail(s, req, "no program runs: send 'launch' first");
    if (s.running && needsStopped(command))
        return fail(s, req, "the program is running: pause it before '" + command + "' (" + kNotStopped + ")");

    if (command == "stackTrace") return onStackTrace(s, req, args);
    if (command == "scopes") return onScopes(s, req, args);
    if (command == "variables") return onVariables(s, req, args);
    if (command == "setVariable") return onSetVariable(s, req, args);
    if (command == "evaluate") return onEvaluate(s, req, args);
    if (command == "readMemory") return onReadMemory(s, req, args);
    if (command == "writeMemory") return onWriteMemory(s, req, args);
    if (command == "disassemble") return onDisassemble(s, req, args);
    if (command == "writers") return onWriters(s, req, args);
    if (command == "pause") {
        respond(s, req);
        // Only requests the halt. The stop itself is reported once a frame result brings it to
        // dapSessionFrameEnded; a machine that already stands gets just the response.
        if (s.running) debugPause();
        return;
    }
    if (command == "continue") {
        respond(s, req, {{"allThreadsContinued", true}});
        debugContinue();
        // After a terminated event the program must not run again until a launch or restart clears
        // ended, so the flag stays false then.
        s.running = !s.ended;
        return;
    }
    if (command == "next" || command == "stepIn") {
        // The response goes out before the step, here and in the branches below, so that the
        // client never sees a stopped event ahead of the answer to its request.
        respond(s, req);
        // Instruction granularity steps through machine code one instruction at a time; otherwise
        // cStepLine moves by source lines. For both, "next" passes over calls and "stepIn" follows
        // them.
        if (instructionGranularity(args)) command == "next" ? debugStepOver() : debugStepInstruction();
        else cStepLine(command == "next" ? CStepOver : CStepIn);
        s.running = !s.ended;
        return;
    }
    if (command == "stepOut") {
        respond(s, req);
        debugStepOut();
        s.running = !s.ended;
        return;
    }
    if (command == "stepBack") {
        respond(s, req);
        // Going back is finished when the call returns, so the stop is reported right here and
        // running stays false, unlike with the forward steps.
        const bool moved = instructionGranularity(args) ? debugStepBack() : cStepBackLine();
        DebugStop stop;
        stop.reason = DebugStopStep;
        // Even without a move the client needs a stopped event, or it would go on waiting for the
        // step to end.
        if (!moved) stop.description = "the history holds no earlier line";
        stopped(s, stop);
        return;
    }
    if (command == "reverseContinue") {
        respond(s, req);
        const DebugStop stop = debugReverseContinue();
        stopped(s, stop, stop.reason == DebugStopHistoryStart ? "step" : nullptr);
        return;
    }
    if (command == "restart") {
        std::string error;
        // Reuses the stored launch settings and the labels and debug information already loaded.
        // On failure startMachine has cleared launched, so further machine commands are refused
        // until a new launch.
        if (!startMachine(s, error)) return fail(s, req, error);
        s.ended = false;
        respond(s, req);
        // Unlike a launch, a restart is not followed by configurationDone, so the entry stop or
        // the run begins at once.
        if (s.launch.stopOnEntry) {
            DebugStop stop;
            stop.reason = DebugStopEntry;
            stopped(s, stop);
        } else {
            debugContinue();
            s.running = true;
        }
        return;
    }
}

} // namespace

// Prepares a session for its first message. The core keeps the session's address for its output,
// so the object must not move or be destroyed before dapSessionEnd. An earlier session in the same
// object has to be ended first, since the reset forgets the core ids of its breakpoints.
void dapSessionStart(DapSession& session, const DapHost& host)
{
    session = DapSession{};
    session.host = host;
    debugSetOutputSink(outputSink, &session);
    debugSetSymbolResolver(cResolveName, nullptr);
}

void dapSessionReceive(DapSession& s, const std::string& body)
{
    // The false turns exceptions off: bad JSON gives a discarded value, which is tested next.
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) return fail(s, json::object(), "the message is not JSON");
    if (!message.is_object() || stringOr(message, "type") != "request" || stringOr(message, "command").empty())
        return fail(s, message.is_object() ? message : json::object(), "the message is not a request");
    handle(s, message);
}

// For errors found before there is a message body to parse; with no request to refer to, the
// answer carries request_seq 0.
void dapSessionFramingError(DapSession& s, const std::string& error)
{
    fail(s, json::object(), error);
}

// Runs one frame and handles its outcome; the caller repeats this to keep the program going.
// Requests can be received between two calls, which is how a pause gets through.
void dapSessionRun(DapSession& s)
{
    if (!s.running) return;
    dapSessionFrameEnded(s, debugRunFrame());
}

void dapSessionFrameEnded(DapSession& s, const DebugRunResult& result)
{
    // A result that arrives when the session no longer runs is dropped, so there is no second
    // stopped event.
    if (!s.running) return;
    // A stop counts before the way the frame ended. Quitting from the monitor is the exception
    // among the stops: it ends the program instead of halting it.
    if (result.stop.reason != DebugStopNone) {
        if (result.stop.reason == DebugStopMonitorQuit) return ended(s);
        return stopped(s, result.stop);
    }
    if (result.end == FrameQuit || result.end == FrameMessageBox) ended(s);
}

// Takes the session's breakpoints out of the core, which would otherwise keep them, then detaches.
// The output sink and symbol resolver are cleared last, and after that the core holds no pointer
// to the session and the object may be destroyed.
void dapSessionEnd(DapSession& session)
{
    for (const auto& [path, breaks] : session.sourceBreaks)
        for (const DapBreak& b : breaks)
            for (int id : b.coreIds) debugBreakRemove(id);
    for (auto* list : {&session.functionBreaks, &session.instructionBreaks, &session.dataBreaks,
                       &session.exceptionBreaks})
        removeAll(*list);
    debugDetach();
    debugSetOutputSink(nullptr, nullptr);
    debugSetSymbolResolver(nullptr, nullptr);
}
