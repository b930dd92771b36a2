// Video-port trace (option -v).
#pragma once

extern int vdpTraceStop;
void vdpTraceAccess(int kind);
void vdpTraceSummary();
