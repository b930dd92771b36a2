// Video-port trace (option -v).
//
// Armed by -v; F12 in the running emulation sets vdpTraceStop, and from then
// on every processor access to the video ports prints the registers and the
// status with the kind of access, then waits for F12 (next access) or F11
// (run on). With -v given twice each stop also prints the screen set-up.
#pragma once

// Access kinds passed by the bus.
enum VdpTraceKind {
    VdpTraceReadData = 0,
    VdpTraceReadStatus = 1,
    VdpTraceWriteData = 2,
    VdpTraceWriteControl = 3,
};

// Set by F12 (host events), cleared by F11 inside the wait.
extern int vdpTraceStop;

// Called by the bus just before a traced read and just after a traced write.
void vdpTraceAccess(int kind);
// Prints the decoded screen set-up of the global Vdp.
void vdpTraceSummary();
