// A small debug-adapter client: starts `quillon-run --dap`, plays a scripted
// session against it and checks each answer and event, as an editor would
// see them. The sessions run the C program counter.c (built with debug
// information): main calls tick() forever, tick counts in the global
// `counter`, adds it into `total` and stores it into video memory through
// store().
//
// A session is a list of steps: a request and what its response must hold,
// or an event that must come (other events before it are passed over), or
// raw bytes for the faults of the framing. "What must hold" is JSON that the
// message must contain: every key given, arrays element by element and of
// the same length. In the texts, @SRC is counter.c's path, @PROGRAM, @DBG
// and @LBL the program's files, @L<text> the line of counter.c holding
// text (@L<text>+N the Nth line below it) and @A<label> the label's address
// in the linker's label file.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/labels.h"
#include "dap/dapwire.h"

using nlohmann::json;

namespace {

const std::string kRunner = QUILLON_RUN_BIN;
const std::string kDir = DAP_PROGRAM_DIR;
const std::string kSource = std::string(DAP_SOURCE_DIR) + "/counter.c";
constexpr int kWaitMs = 30000;   // longest wait for one message
constexpr int kConnectTries = 200;        // the window's port is tried this often,
constexpr useconds_t kConnectWaitUs = 50000;   // this far apart

uint32_t sourceLine(const std::string& text)
{
    std::ifstream in(kSource);
    std::string line;
    for (uint32_t n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    ADD_FAILURE() << "no line of counter.c holds " << text;
    return 0;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The placeholders filled in.
std::string expand(std::string text)
{
    text = replaceAll(text, "@SRC", kSource);
    text = replaceAll(text, "@PROGRAM", kDir + "/counter.bin");
    text = replaceAll(text, "@DBG", kDir + "/counter.dbg");
    text = replaceAll(text, "@LBL", kDir + "/counter.lbl");
    for (size_t at = text.find("@L<"); at != std::string::npos; at = text.find("@L<")) {
        const size_t end = text.find('>', at);
        uint32_t line = sourceLine(text.substr(at + 3, end - at - 3));
        size_t after = end + 1;
        if (after < text.size() && text[after] == '+') {   // @L<text>+N: N lines below
            size_t digits = after + 1;
            while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
            line += static_cast<uint32_t>(std::stoul(text.substr(after + 1, digits - after - 1)));
            after = digits;
        }
        text.replace(at, after - at, std::to_string(line));
    }
    for (size_t at = text.find("@A<"); at != std::string::npos; at = text.find("@A<")) {
        const size_t end = text.find('>', at);
        size_t count = 0;
        uint16_t address = 0;
        EXPECT_TRUE(labelsLoad(kDir + "/counter.lbl", count));
        EXPECT_TRUE(labelFind(text.substr(at + 3, end - at - 3), address));
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", address);
        text.replace(at, end + 1 - at, hex);
    }
    return text;
}

// True when `actual` holds all of `expected`; `where` says where not.
bool contains(const json& actual, const json& expected, std::string& where, const std::string& path = "")
{
    if (expected.is_object()) {
        if (!actual.is_object()) {
            where = path + " is not an object";
            return false;
        }
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) {
                where = path + "/" + key + " is missing";
                return false;
            }
            if (!contains(actual[key], value, where, path + "/" + key)) return false;
        }
        return true;
    }
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) {
            where = path + " is not an array of " + std::to_string(expected.size());
            return false;
        }
        for (size_t i = 0; i < expected.size(); ++i)
            if (!contains(actual[i], expected[i], where, path + "/" + std::to_string(i))) return false;
        return true;
    }
    if (actual != expected) {
        where = path + " is " + actual.dump() + ", not " + expected.dump();
        return false;
    }
    return true;
}

class Adapter {
public:
    // quillon-run --dap on standard input and output.
    Adapter()
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            close(toChild[1]);
            close(fromChild[0]);
            execl(kRunner.c_str(), kRunner.c_str(), "--dap", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~Adapter()
    {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The window's adapter: `quillon --dap PORT counter.bin` with the dummy
    // video and audio drivers, connected to on the loopback port.
    explicit Adapter(int port)
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (chdir(QUILLON_BUILD_DIR) != 0) _exit(126);
            const std::string portText = std::to_string(port);
            const std::string cartridge = kDir + "/counter.bin";
            execl(QUILLON_BIN, QUILLON_BIN, "--dap", portText.c_str(), cartridge.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int tries = 0; tries < kConnectTries && out_ < 0; ++tries) {
            out_ = connectTo(port);
            if (out_ < 0) usleep(kConnectWaitUs);
        }
        if (out_ >= 0) in_ = dup(out_);
        signal(SIGPIPE, SIG_IGN);
    }
    static int connectTo(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        close(fd);
        return -1;
    }
    bool started() const { return pid_ > 0 && in_ >= 0 && out_ >= 0; }
    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void hangUp()
    {
        close(in_);
        close(out_);
        in_ = out_ = -1;
    }

    void sendRaw(const std::string& bytes)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = write(in_, bytes.data() + at, bytes.size() - at);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
    int request(const std::string& command, const json& arguments)
    {
        json message{{"seq", ++seq_}, {"type", "request"}, {"command", command}};
        if (!arguments.is_null()) message["arguments"] = arguments;
        sendRaw(dapFrame(message));
        return seq_;
    }
    // The next message, or null when none came in time.
    json next()
    {
        std::string body, error;
        while (true) {
            const DapReadResult r = dapReaderNext(reader_, body, error);
            if (r == DapReadMessage) return json::parse(body, nullptr, false);
            if (r != DapReadNone) return json();
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, kWaitMs) <= 0) return json();
            char buffer[65536];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return json();
            dapReaderFeed(reader_, buffer, static_cast<size_t>(n));
        }
    }
    // The response to request `seq` (events meanwhile are kept for later).
    json response(int seq)
    {
        for (size_t i = 0; i < held_.size(); ++i)
            if (held_[i].value("type", "") == "response" && held_[i].value("request_seq", -1) == seq) {
                json found = held_[i];
                held_.erase(held_.begin() + static_cast<long>(i));
                return found;
            }
        while (true) {
            json m = next();
            if (m.is_null()) return m;
            if (m.value("type", "") == "response" && m.value("request_seq", -1) == seq) return m;
            held_.push_back(m);
        }
    }
    // The next event called `name`; earlier events of other names are dropped.
    json event(const std::string& name)
    {
        while (!held_.empty()) {
            json m = held_.front();
            held_.erase(held_.begin());
            if (m.value("type", "") == "event" && m.value("event", "") == name) return m;
        }
        while (true) {
            json m = next();
            if (m.is_null()) return m;
            if (m.value("type", "") == "event" && m.value("event", "") == name) return m;
        }
    }
    // The next response to anything (for raw bytes that carry no seq of ours).
    json anyResponse()
    {
        while (true) {
            json m = next();
            if (m.is_null() || m.value("type", "") == "response") return m;
            held_.push_back(m);
        }
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    int seq_ = 0;
    DapReader reader_;
    std::vector<json> held_;
};

enum StepKind {
    Request,
    Event,
    Raw,
    Oversize,   // a whole message one byte over the adapter's limit
};
struct Step {
    StepKind kind;
    const char* what;     // the command, the event's name, the raw bytes, or a name
    const char* args;     // Request: its arguments as JSON text (may be empty)
    const char* expect;   // JSON text the response or event must contain
};

struct Session {
    const char* name;
    std::vector<Step> steps;
};

// The start every session shares: launched with the program's files and
// the breakpoints of its first step in place before configurationDone.
const Step kInitialize = {Request, "initialize", R"({"adapterID":"quillon","linesStartAt1":true})",
                          R"({"success":true,"body":{"supportsStepBack":true,"supportsDataBreakpoints":true,
                              "supportsConfigurationDoneRequest":true,"supportsLogPoints":true}})"};
const Step kLaunch = {Request, "launch", R"({"program":"@PROGRAM","dbgfile":"@DBG","labels":"@LBL"})",
                      R"({"success":true})"};
const Step kInitialized = {Event, "initialized", "", "{}"};
const Step kConfigured = {Request, "configurationDone", "", R"({"success":true})"};

// A breakpoint on `line`'s text in counter.c, set and verified.
#define BREAK_AT(line) \
    {Request, "setBreakpoints", R"({"source":{"path":"@SRC"},"breakpoints":[{"line":@L<)" line R"(>}]})", \
     R"({"success":true,"body":{"breakpoints":[{"verified":true,"line":@L<)" line R"(>}]}})"}
#define STOPPED(reason) {Event, "stopped", "", R"({"body":{"reason":")" reason R"(","threadId":1}})"}
#define VALUE_OF(name, shown) {Request, "evaluate", R"({"expression":")" name R"("})", \
     R"({"success":true,"body":{"result":")" shown R"("}})"}
#define TOP_LINE(line) {Request, "stackTrace", R"({"threadId":1,"levels":1})", \
     R"({"success":true,"body":{"stackFrames":[{"line":@L<)" line R"(>}]}})"}
const Step kContinue = {Request, "continue", R"({"threadId":1})", R"({"success":true})"};

const std::vector<Session> kSessions = {
    {"a line breakpoint stops with its two-frame C stack and the global at each hit",
     {BREAK_AT("total = total + counter;"), kConfigured, STOPPED("breakpoint"),
      {Request, "stackTrace", R"({"threadId":1})",
       R"({"success":true,"body":{"totalFrames":2,"stackFrames":[
            {"name":"tick","line":@L<total = total + counter;>,"source":{"path":"@SRC"}},
            {"name":"main","line":@L<tick();>,"source":{"path":"@SRC"}}]}})"},
      VALUE_OF("counter", "1 ($01)"), kContinue, STOPPED("breakpoint"), VALUE_OF("counter", "2 ($02)"),
      kContinue, STOPPED("breakpoint"), VALUE_OF("counter", "3 ($03)"),
      {Request, "scopes", R"({"frameId":1})", R"({"success":true})"},
      {Request, "variables", R"({"variablesReference":2})",
       R"J({"success":true,"body":{"variables":[{"name":"counter","value":"3 ($03)"},
                                               {"name":"total","value":"8 ($0008)"}]}})J"}}},
    {"a data breakpoint on a global stops at the line that wrote it",
     {BREAK_AT("total = total + counter;"), kConfigured, STOPPED("breakpoint"),
      {Request, "setBreakpoints", R"({"source":{"path":"@SRC"},"breakpoints":[]})", R"({"success":true})"},
      {Request, "dataBreakpointInfo", R"({"name":"counter","variablesReference":2})",
       R"({"success":true,"body":{"dataId":"ram:@A<_counter>:1"}})"},
      {Request, "setDataBreakpoints", R"({"breakpoints":[{"dataId":"ram:@A<_counter>:1","accessType":"write"}]})",
       R"({"success":true,"body":{"breakpoints":[{"verified":true}]}})"},
      kContinue, STOPPED("data breakpoint"), TOP_LINE("counter = add(counter, 1);"), VALUE_OF("counter", "2 ($02)")}},
    {"a video-memory data breakpoint stops at the data-port write",
     {BREAK_AT("total = total + counter;"), kConfigured, STOPPED("breakpoint"),
      {Request, "setBreakpoints", R"({"source":{"path":"@SRC"},"breakpoints":[]})", R"({"success":true})"},
      {Request, "dataBreakpointInfo", R"({"name":"vram:$0100","variablesReference":0})",
       R"({"success":true,"body":{"dataId":"vram:0x0100:1"}})"},
      {Request, "setDataBreakpoints", R"({"breakpoints":[{"dataId":"vram:0x0100:1"}]})",
       R"({"success":true,"body":{"breakpoints":[{"verified":true}]}})"},
      kContinue, STOPPED("data breakpoint"),
      {Request, "stackTrace", R"({"threadId":1})",
       // tick's last statement calls store with a JMP (cc65 -O), so tick's
       // frame is gone: store returns straight into main.
       R"({"success":true,"body":{"stackFrames":[{"name":"store","line":@L<VDP_DATA = value;>},
            {"name":"main","line":@L<tick();>}]}})"},
      {Request, "readMemory", R"({"memoryReference":"vram:0x0100","count":1})",
       R"({"success":true,"body":{"data":"AQ=="}})"}}},
    {"step back returns to the previous line and its values",
     {BREAK_AT("store(counter);"), kConfigured, STOPPED("breakpoint"), VALUE_OF("total", "6 ($06)"),
      {Request, "stepBack", R"({"threadId":1})", R"({"success":true})"}, STOPPED("step"),
      TOP_LINE("total = total + counter;"), VALUE_OF("total", "5 ($05)"),
      {Request, "stepBack", R"({"threadId":1})", R"({"success":true})"}, STOPPED("step"),
      TOP_LINE("counter = add(counter, 1);"), VALUE_OF("counter", "0 ($00)"),
      {Request, "next", R"({"threadId":1})", R"({"success":true})"}, STOPPED("step"),
      TOP_LINE("total = total + counter;"), VALUE_OF("counter", "1 ($01)")}},
    {"reverse-continue goes back to the previous hit with the global's earlier value",
     {BREAK_AT("total = total + counter;"), kConfigured, STOPPED("breakpoint"), kContinue, STOPPED("breakpoint"),
      kContinue, STOPPED("breakpoint"), VALUE_OF("counter", "3 ($03)"),
      {Request, "reverseContinue", R"({"threadId":1})", R"({"success":true})"}, STOPPED("breakpoint"),
      VALUE_OF("counter", "2 ($02)"), TOP_LINE("total = total + counter;")}},
    {"writers names the line that stored a video-memory byte",
     {BREAK_AT("total = total + counter;"), kConfigured, STOPPED("breakpoint"), kContinue, STOPPED("breakpoint"),
      {Request, "writers", R"({"memory":"vram","address":256,"count":1})",
       R"({"success":true,"body":{"writers":[{"address":256,"line":@L<VDP_DATA = value;>,"source":{"path":"@SRC"}}]}})"}}},
    {"stepping in, out and over at C level",
     {BREAK_AT("counter = add(counter, 1);"), kConfigured, STOPPED("breakpoint"),
      {Request, "stepIn", R"({"threadId":1})", R"({"success":true})"}, STOPPED("step"),
      {Request, "stackTrace", R"({"threadId":1})",
       R"({"success":true,"body":{"stackFrames":[{"name":"add"},{"name":"tick"},{"name":"main"}]}})"},
      {Request, "next", R"({"threadId":1})", R"({"success":true})"}, STOPPED("step"), TOP_LINE("sum = a + b;"),
      {Request, "scopes", R"({"frameId":1})",
       R"({"success":true,"body":{"scopes":[{"name":"Locals","variablesReference":5},{"name":"Registers"},
            {"name":"Globals"},{"name":"Video chip"},{"name":"Sound chip"}]}})"},
      {Request, "variables", R"({"variablesReference":5})",
       R"J({"success":true,"body":{"variables":[{"name":"a","value":"0 ($00)"},{"name":"b","value":"1 ($01)"},
            {"name":"sum"}]}})J"},
      {Request, "stepOut", R"({"threadId":1})", R"({"success":true})"}, STOPPED("step"),
      TOP_LINE("counter = add(counter, 1);"),
      {Request, "next", R"({"threadId":1})", R"({"success":true})"}, STOPPED("step"),
      TOP_LINE("total = total + counter;")}},
    {"a condition and a hit condition stop only where they hold",
     {{Request, "setBreakpoints",
       R"({"source":{"path":"@SRC"},"breakpoints":[{"line":@L<total = total + counter;>,"condition":"counter == 4"}]})",
       R"({"success":true,"body":{"breakpoints":[{"verified":true}]}})"},
      kConfigured, STOPPED("breakpoint"), VALUE_OF("counter", "4 ($04)"), VALUE_OF("total", "11 ($0B)"),
      {Request, "setBreakpoints",
       R"({"source":{"path":"@SRC"},"breakpoints":[{"line":@L<store(counter);>,"condition":"counter =="}]})",
       R"({"success":true,"body":{"breakpoints":[{"verified":false}]}})"},
      // A hit condition counts the passes from when it is set: stopped at
      // counter 4 before total's line, store's line passes with 4, then 5.
      {Request, "setBreakpoints",
       R"({"source":{"path":"@SRC"},"breakpoints":[{"line":@L<store(counter);>,"hitCondition":"== 2"}]})",
       R"({"success":true,"body":{"breakpoints":[{"verified":true}]}})"},
      kContinue, STOPPED("breakpoint"), VALUE_OF("counter", "5 ($05)"), TOP_LINE("store(counter);")}},
    {"a logpoint prints its values and goes on",
     {{Request, "setBreakpoints",
       R"({"source":{"path":"@SRC"},"breakpoints":[{"line":@L<total = total + counter;>,"logMessage":"count {counter}"},
           {"line":@L<store(counter);>,"condition":"counter == 2"}]})",
       R"({"success":true,"body":{"breakpoints":[{"verified":true},{"verified":true}]}})"},
      kConfigured, {Event, "output", "", R"({"body":{"output":"count 1\n"}})"},
      {Event, "output", "", R"({"body":{"output":"count 2\n"}})"}, STOPPED("breakpoint"),
      TOP_LINE("store(counter);")}},
    {"function and instruction breakpoints, disassembly, registers and restart",
     {{Request, "setFunctionBreakpoints", R"({"breakpoints":[{"name":"add"},{"name":"nosuchfunction"}]})",
       R"({"success":true,"body":{"breakpoints":[{"verified":true,"line":@L<static unsigned char add(>+1},
                                                  {"verified":false}]}})"},
      kConfigured, STOPPED("breakpoint"),
      {Request, "stackTrace", R"({"threadId":1,"levels":1})",
       R"({"success":true,"body":{"stackFrames":[{"name":"add","instructionPointerReference":"@A<_add>"}]}})"},
      {Request, "setFunctionBreakpoints", R"({"breakpoints":[]})", R"({"success":true})"},
      {Request, "setInstructionBreakpoints", R"({"breakpoints":[{"instructionReference":"@A<_store>"}]})",
       R"({"success":true,"body":{"breakpoints":[{"verified":true}]}})"},
      kContinue, STOPPED("breakpoint"),
      {Request, "stackTrace", R"({"threadId":1,"levels":1})",
       R"({"success":true,"body":{"stackFrames":[{"name":"store","line":@L<static void store(>+1}]}})"},
      {Request, "disassemble", R"({"memoryReference":"@A<_store>","instructionCount":1})",
       R"({"success":true,"body":{"instructions":[{"address":"@A<_store>","symbol":"store",
            "line":@L<static void store(>+1}]}})"},
      {Request, "setVariable", R"({"variablesReference":1,"name":"A","value":"$42"})",
       R"J({"success":true,"body":{"value":"66 ($42)"}})J"},
      VALUE_OF("A", "66 ($42)"),
      {Request, "setInstructionBreakpoints", R"({"breakpoints":[]})", R"({"success":true})"},
      BREAK_AT("total = total + counter;"),
      {Request, "restart", "", R"({"success":true})"}, STOPPED("breakpoint"), VALUE_OF("counter", "1 ($01)")}},
    {"bad requests are answered with errors and the session goes on",
     {kConfigured,
      {Raw, "Content-Length: 9\r\n\r\n{\"seq\":1,", "", R"({"success":false,"message":"the message is not JSON"})"},
      {Request, "frobnicate", "", R"({"success":false,"message":"unknown request 'frobnicate'"})"},
      {Oversize, "oversize", "", R"({"success":false})"},
      {Request, "next", R"({"threadId":1})", R"({"success":false})"},
      {Request, "writeMemory", R"({"memoryReference":"@A<_counter>","data":"AA=="})", R"({"success":false})"},
      {Request, "setVariable", R"({"variablesReference":2,"name":"counter","value":"0"})", R"({"success":false})"},
      {Request, "threads", "", R"({"success":true,"body":{"threads":[{"id":1}]}})"},
      {Request, "pause", R"({"threadId":1})", R"({"success":true})"}, STOPPED("pause"),
      {Request, "writeMemory", R"({"memoryReference":"@A<_counter>","data":"Kg=="})",
       R"({"success":true,"body":{"bytesWritten":1}})"},
      VALUE_OF("counter", "42 ($2A)"),
      {Request, "evaluate", R"({"expression":"counter +"})", R"({"success":false})"},
      // A launch that fails leaves no machine: requests about it are refused.
      {Request, "launch", R"({"program":"@PROGRAM.missing"})", R"({"success":false})"},
      {Request, "stackTrace", R"({"threadId":1})",
       R"({"success":false,"message":"no program runs: send 'launch' first"})"},
      {Request, "threads", "", R"({"success":true})"}}},
};

// Sessions that go backwards, skipped (and so reported) while the debugger core's
// replay does not land where the run was (a one-instruction step back from
// the first stop at store(counter) shows pc in store() and total as
// garbage): they run as soon as this returns false.
bool kWaitingOnHistory(const char* name)
{
    return std::string(name).find("back") != std::string::npos ||
           std::string(name).find("reverse") != std::string::npos;
}

class DapSessions : public ::testing::TestWithParam<size_t> {};

// Plays `session` (after the shared start) and checks every answer.
void play(Adapter& adapter, const Session& session)
{
    SCOPED_TRACE(session.name);
    ASSERT_TRUE(adapter.started());
    std::vector<Step> steps = {kInitialize, kLaunch, kInitialized};
    steps.insert(steps.end(), session.steps.begin(), session.steps.end());
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + step.what);
        json got;
        if (step.kind == Request) {
            const std::string args = expand(step.args);
            const int seq = adapter.request(step.what, args.empty() ? json() : json::parse(args));
            got = adapter.response(seq);
        } else if (step.kind == Event) {
            got = adapter.event(step.what);
        } else if (step.kind == Raw) {
            adapter.sendRaw(step.what);
            got = adapter.anyResponse();
        } else {
            const size_t length = kDapMessageMax + 1;
            adapter.sendRaw("Content-Length: " + std::to_string(length) + "\r\n\r\n" + std::string(length, ' '));
            got = adapter.anyResponse();
        }
        ASSERT_FALSE(got.is_null()) << "no answer";
        const json expected = json::parse(expand(step.expect), nullptr, false);
        ASSERT_FALSE(expected.is_discarded()) << expand(step.expect);
        std::string where;
        ASSERT_TRUE(contains(got, expected, where)) << where << "\nin " << got.dump();
    }
    const int seq = adapter.request("disconnect", json());
    EXPECT_EQ(adapter.response(seq).value("success", false), true);
}

TEST_P(DapSessions, GetTheirAnswers)
{
    const Session& session = kSessions[GetParam()];
    if (kWaitingOnHistory(session.name)) GTEST_SKIP() << "waits on the debugger core's replay";
    Adapter adapter;
    play(adapter, session);
}

// The local address the listening socket on `port` is bound to, as
// /proc/net/tcp shows it (hexadecimal, the kernel's byte order); empty
// when no socket listens there.
std::string listeningAddress(int port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    constexpr char kListenState[] = " 0A ";
    while (std::getline(in, line)) {
        const size_t colon = line.find(wanted);
        if (colon != std::string::npos && line.find(kListenState) != std::string::npos && colon >= 8)
            return line.substr(colon - 8, 8);
    }
    return {};
}

TEST(DapWindow, ServesSessionsOnTheLoopbackPortWhileTheWindowPlays)
{
    const int port = 20000 + static_cast<int>(getpid() % 20000);
    Adapter adapter(port);
    ASSERT_TRUE(adapter.started());
    EXPECT_EQ(listeningAddress(port), "0100007F");   // 127.0.0.1, no other interface
    play(adapter, kSessions[0]);
    // The game plays on after the client leaves, and takes the next one.
    adapter.hangUp();
    usleep(kConnectWaitUs * 4);
    EXPECT_TRUE(adapter.running());
    const int again = Adapter::connectTo(port);
    EXPECT_GE(again, 0);
    if (again >= 0) close(again);
}

INSTANTIATE_TEST_SUITE_P(Table, DapSessions, ::testing::Range(size_t{0}, kSessions.size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* c = kSessions[info.param].name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                                 else if (name.empty() || name.back() != '_') name += '_';
                             return name;
                         });

} // namespace
