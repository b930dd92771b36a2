/*
 * Prints the video registers and status at a port access, then holds the emulation until the user
 * steps on. While vdpTraceStop is zero, vdpTraceAccess returns at once; otherwise it pauses the
 * audio, prints, waits and resumes the audio, in that order. At trace level 2 it also prints the
 * summary, decoded afresh from the global Vdp's registers without changing them.
 */
#include "video/vdptrace.h"

#include <cstdio>

#include "core/host.h"
#include "core/machine.h"
#include "video/vdp.h"

int vdpTraceStop = 0;

namespace {

constexpr int kTracedRegisters = 8;   // R0-R7 are shown
constexpr int kSummaryLevel = 2;      // -v -v adds the screen summary

// Indexed by VdpTraceKind, so the order must follow that enum.
const char* const kAccessWords[] = {"READ DATA", "READ CONTROL", "WRITE DATA", "WRITE CONTROL"};
constexpr int kAccessWordCount = sizeof kAccessWords / sizeof kAccessWords[0];

// Table unit of each base register, without the mode masks the renderer uses.
constexpr unsigned kNameTableUnit = 0x400;
constexpr unsigned kColourTableUnit = 0x40;
constexpr unsigned kPatternTableUnit = 0x800;
constexpr unsigned kSpriteAttributeUnit = 0x80;
constexpr unsigned kSpritePatternUnit = 0x800;

const char* modeName(const Vdp& v)
{
    const bool m1 = v.registers[1] & kR1Mode1;
    const bool m2 = v.registers[1] & kR1Mode2;
    const bool m3 = v.registers[0] & kR0Mode3;
    if (int(m1) + int(m2) + int(m3) > 1) return "Unknown";
    if (m1) return "40 x 32 Text Mode";
    if (m2) return "Multicolour Mode";
    if (m3) return "Graphics Mode 2 (Bitmap)";
    return "Graphics Mode 1";
}

} // namespace

void vdpTraceSummary()
{
    const uint8_t* r = vdp.registers;
    std::printf("MODE         : %s\n", modeName(vdp));
    std::printf("EXTERNAL     : %s\n", (r[0] & kR0ExternalVideo) ? "ENABLED" : "DISABLED");
    std::printf("VDP RAM      : %dk\n", (r[1] & kR1Vram16k) ? 16 : 4);
    std::printf("BLANK        : %s\n", (r[1] & kR1DisplayEnable) ? "ENABLED" : "DISABLED");
    std::printf("SPRITE SIZE  : %s\n", (r[1] & kR1SpriteSize16) ? "16x16" : "8x8");
    std::printf("MAGNIFIED    : %dx\n", (r[1] & kR1SpriteMagnify) ? 2 : 1);
    std::printf("NAME TABLE   : $%04X\n", r[2] * kNameTableUnit);
    // The raw register is scaled: R3 = 0xFF prints $3FC0, while graphics 2 masks it to 0x80 and
    // uses 0x2000.
    std::printf("COLOUR TABLE : $%04X\n", r[3] * kColourTableUnit);
    std::printf("PATTERN TABLE: $%04X\n", r[4] * kPatternTableUnit);
    std::printf("SPRITE ATTR. : $%04X\n", r[5] * kSpriteAttributeUnit);
    std::printf("SPRITE PATT. : $%04X\n", r[6] * kSpritePatternUnit);
}

void vdpTraceAccess(int kind)
{
    if (!vdpTraceStop) return;
    hostAudioPause();
    for (int n = 0; n < kTracedRegisters; ++n) std::printf("R%d:%02X ", n, vdp.registers[n]);
    const char* word = kind >= 0 && kind < kAccessWordCount ? kAccessWords[kind] : "";
    // Reads the field directly, because vdpReadStatus would clear the flags and restart the
    // control byte pair.
    std::printf("SR:%02X <-- VDP %s\n", vdp.status, word);
    if (settings.vdpTraceLevel >= kSummaryLevel) vdpTraceSummary();
    // Pushes buffered text out before the wait, or the stop could show nothing.
    std::fflush(stdout);
    hostTraceStepWait();
    hostAudioResume();
}
