// Shared helpers of the core tests: the assembled test programs and the
// jump-table convention they follow (entry k is a JMP at load + 3k).
#pragma once

#include <cstdint>
#include <string>

#include "core/machine.h"

constexpr uint16_t kProgramLoad = 0x4000;    // where the test programs run
constexpr uint16_t kVerdictAddress = 0x03F0; // 'P' passed, 'F' failed, 0 running
constexpr uint16_t kCaseAddress = 0x03F1;    // number of the case that ran last
constexpr uint8_t kVerdictPass = 'P';

inline std::string programPath(const std::string& name)
{
    return std::string(CORE_ASM_DIR) + "/" + name + ".bin";
}

// Target of the jump-table entry `index` of the program at kProgramLoad.
inline uint16_t programEntry(int index)
{
    const uint8_t* image = machineMemory.image;
    const int at = kProgramLoad + 3 * index + 1;
    return static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
}

// Boots the CSL machine (RAM almost everywhere) with a test program and
// points the IRQ and NMI vectors at the program's handlers.
bool bootTestProgram(const std::string& name);
