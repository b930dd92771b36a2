// Opening a file while the machine runs: from the menu's file chooser, the
// recent list or a file dropped on the window.
//
// The kind is told by the name's extension, then by the first bytes (a ZIP
// under any name): ".snp" a snapshot, ".cas" a cassette image, ".zip" a ZIP
// of cartridge images, anything else a cartridge image. A cartridge (on
// the console, which has a cartridge slot) is checked for a size a board
// has, placed, and the machine starts afresh with it, as when switched on;
// a snapshot replaces the machine's state; a cassette image goes into the
// deck from its start; a ZIP opens its one cartridge image, or offers the
// several it holds. A refused file changes nothing: the game goes on, and
// the reason is the result's message.
#pragma once
#include <string>
#include <vector>

#include "core/machine.h"
#include "desktop/zipfile.h"

enum OpenKind { OpenCartridge, OpenSnapshot, OpenCassette, OpenZip };

OpenKind openKindOf(const std::string& path);

struct OpenResult {
    bool opened = false;
    std::string message;               // for the message line: what happened, or why not
    std::vector<ZipMember> choices;    // a ZIP with several cartridges: pick one (openZipMember)
};

OpenResult openFile(const std::string& path);
OpenResult openZipMember(const std::string& zipPath, const std::string& member);

// Another model, as if the machine were switched off and on as that model:
// its BIOS (bios/cslbios.rom, bios/saloram.rom, or the console's) and, on
// the console, the cartridge. When the new model's images are refused, the
// old model comes back as it was at its start, and the message says why.
OpenResult openModel(MachineModel model);

// A cartridge image held in memory, under `name` (the path its slots and
// snapshots go beside).
OpenResult openCartridgeBytes(const std::vector<uint8_t>& bytes, const std::string& name);
