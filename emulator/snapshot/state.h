// The machine's state, listed once.
//
// One table (state.cpp) names every record of the machine in order: the
// processor, the cycle clock, the model's RAM, the video processor and its
// video RAM, the sound generator (as synthesised and as programmed), the key
// matrix, the adapter, the cassette deck with its tape position, the printer
// port, the Salora disk drive, the pending video interrupt and the interrupt
// the last frame end gives. How each record is written and read is its
// function in stateio.h. The table drives:
//
//   snapshot files   the seven blocks of the .snp stream (snapshot.h)
//   the rewind       the records of each frame end in the history (rewind.h)
//   save states      below
//   a reset          every record back to its start-up value
//
// Callers hold off the audio thread around a save state and a load, as for
// snapshot files (the sound generator's synthesis is read or replaced).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/machine.h"

// --- Save states in memory -----------------------------------------------------------
// A header, then every record the table lists for save states:
//
//   u32 magic "QLST"   u16 version   u8 model (MachineModel)   u8 zero
//   u32 bytes of the records that follow
//   u32 signature of the table's layout (every field's width in order)
//
// A field added to the table changes the signature, so a buffer of another
// layout is refused without a version change; the version is raised when
// a field keeps its width but changes its meaning. The same state gives
// the same bytes. The interrupt the last frame end
// gives is the one a run stopped at its frame limit holds
// (frameState.endInterrupt); sound bytes queued for the synthesis and not
// yet rendered are not carried (a load starts the synthesis from the
// registers the machine has programmed, as rewinding does). The disk's
// contents, characters already printed and the cassette image stay outside.
constexpr uint32_t kStateMagic = 0x54534C51;  // "QLST"
constexpr uint16_t kStateVersion = 1;
constexpr size_t kStateHeaderBytes = 16;

// Bytes of a save state of the running model; fixed for the model.
size_t stateSaveSize();
// Writes the running machine to `out`; false when `size` is smaller than
// stateSaveSize() or no machine is created.
bool stateSave(uint8_t* out, size_t size);
// Checks the header (magic, version, the running model, the length) and
// every value the processor loop, the renderers, the synthesis or the
// devices use to index memory or count, in scratch copies; only a buffer
// that passes replaces the live state. A refused buffer changes nothing.
bool stateLoad(const uint8_t* in, size_t size);
// Puts back a state this program wrote with stateSave on the running
// machine (a debugger's kept states): the header is checked, the values are
// not, as for the rewind's records. It takes back any state the machine
// saved, also one stateLoad refuses because a record was never set up (the
// sound generator of a run without audio output has no output rate yet).
bool stateRestore(const uint8_t* in, size_t size);

// Every record of the table back to its start-up value: the processor
// record cleared with a fresh scanline budget (the monitor's breakpoint and
// single-step switch stay), the clock at 0, the video processor reset (its
// video RAM cleared), the sound generator silent at its present output rate,
// every key released, the adapter and printer port cleared, the deck
// stopped with its image closed, the printer file closed, the disk drive's
// head at track 0 with the motor off, no interrupt pending or held. The
// memory image (which holds the loaded BIOS and cartridge) is left alone.
void stateReset();

// --- For the snapshot files and the rewind -------------------------------------------
// Snapshot files: the uncompressed stream, every block of the table in
// order. stateFileBytes() is its length for the running model.
size_t stateFileBytes();
void stateWriteFile(uint8_t* out);
// Reads a stream of stateFileBytes() into scratch copies, checks them and
// only then replaces the live state; false (nothing changed) when refused.
bool stateReadFile(const uint8_t* in);

// The rewind: the small records of a frame end, padded with zeros to whole
// 64-bit words, and the plain blocks (memory and video RAM) that the history
// compares in place. `answer` is the interrupt that frame end gives.
size_t stateHistoryRecordBytes();
void stateWriteHistoryRecords(uint8_t* out, HookResult answer);
// Puts records written by stateWriteHistoryRecords back (bytes this program
// wrote: not checked); returns the frame end's interrupt.
HookResult stateReadHistoryRecords(const uint8_t* in);

struct StateBlock {
    uint8_t* bytes;
    size_t length;
};
constexpr int kStateHistoryBlocks = 2;
// The live blocks in history order (null when no machine is created).
void stateHistoryBlocks(StateBlock (&blocks)[kStateHistoryBlocks]);
