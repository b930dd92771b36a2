// The debug adapter: the Debug Adapter Protocol spoken over the debugger
// core (emulator/debug/). One session per connection; the front end owns
// the transport (quillon-run: standard input and output; the desktop: a
// loopback socket) and its loop, and hands the session whole message
// bodies (dap/dapwire.h) and, while the program runs, calls dapSessionRun
// once per frame.
//
// Requests answered: initialize, launch, configurationDone, setBreakpoints,
// setFunctionBreakpoints, setInstructionBreakpoints, dataBreakpointInfo,
// setDataBreakpoints, setExceptionBreakpoints, threads, stackTrace, scopes,
// variables, setVariable, evaluate, readMemory, writeMemory, disassemble,
// continue, pause, next, stepIn, stepOut, stepBack, reverseContinue,
// restart, terminate, disconnect, and `writers` (who last wrote each byte
// of RAM or video RAM). A request that does not parse or that this adapter
// does not know gets an error response and the session goes on; a request
// that would change the machine while it runs is refused with a message.
//
// Memory references are "0x1234" for the processor's space and
// "vram:0x1234" for video RAM.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dap/dapwire.h"
#include "debug/csource.h"
#include "debug/debugger.h"

// The launch request's arguments.
struct DapLaunch {
    std::string program;       // the cartridge (none for the csl and salora models)
    std::string bios;          // empty: the model's default
    std::string model;         // console (default), csl or salora
    std::string dbgfile;       // ld65 debug information
    std::string labels;        // ld65 label file
    std::string state;         // a save state or F7 snapshot file to start from
    std::string sourceRoot;    // where relative source names are found (default: dbgfile's folder)
    bool stopOnEntry = false;
};

// What the front end does for the session.
struct DapHost {
    // Starts the machine for `launch` (replacing one that runs). False with
    // a reason when it cannot.
    bool (*launch)(void* context, const DapLaunch& launch, std::string& error) = nullptr;
    // Sends framed text to the client.
    void (*send)(void* context, const std::string& framed) = nullptr;
    void* context = nullptr;
};

struct DapBreak {
    int id = 0;                 // the client's id for it
    std::vector<int> coreIds;   // the core's breakpoints behind it
};

struct DapSession {
    DapHost host;
    int seq = 0;                          // our last message number
    bool initialized = false;             // initialize answered
    bool launched = false;
    bool configured = false;              // configurationDone seen
    bool running = false;                 // the program runs (frames are run)
    bool ended = false;                   // the program ended: terminated sent
    bool done = false;                    // disconnect: the front end ends the session
    bool memoryReferences = false;        // the client takes memoryReference fields
    bool linesStartAt1 = true;
    DapLaunch launch;
    int nextId = 1;                       // the client's breakpoint ids
    std::map<std::string, std::vector<DapBreak>> sourceBreaks;   // by the client's path
    std::vector<DapBreak> functionBreaks, instructionBreaks, dataBreaks, exceptionBreaks;
    std::map<uint32_t, std::string> clientPaths;   // source file index -> the client's path for it
    std::vector<CFrame> frames;           // at the last stop
    int32_t topPlace = -1;                // the innermost frame's place when not pc (-1)
};

// Sets up a session that sends through `host`.
void dapSessionStart(DapSession& session, const DapHost& host);

// Handles one message body.
void dapSessionReceive(DapSession& session, const std::string& body);

// Answers a framing fault (dap/dapwire.h) with an error response.
void dapSessionFramingError(DapSession& session, const std::string& error);

// Runs one frame while the program runs, sending the stop or end it meets.
void dapSessionRun(DapSession& session);

// For a front end that runs the frames itself (through debugRunFrame):
// sends the stop or end that the frame's `result` met.
void dapSessionFrameEnded(DapSession& session, const DebugRunResult& result);

// Ends what the session set up in the debugger core.
void dapSessionEnd(DapSession& session);

// quillon-run --dap: the session on standard input and output, with the
// machine started headless. Returns the exit status.
int dapServeStdio();
