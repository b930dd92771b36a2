// Files opened into the running machine.
#include "desktop/openfile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <sys/stat.h>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/host.h"
#include "core/loader.h"
#include "core/machine.h"
#include "io/deck.h"
#include "salora/floppy.h"
#include "snapshot/rewind.h"
#include "snapshot/snapshot.h"
#include "snapshot/state.h"

namespace {

constexpr size_t kLargestCartridgeFile = 64 * 1024;   // reading stops here: no board is larger
constexpr char kCslBiosPath[] = "bios/cslbios.rom";      // the BIOS files the command line's -2 and -3 choose
constexpr char kSaloraBiosPath[] = "bios/saloram.rom";

// A fresh machine of the model the settings name, with its images.
bool buildMachine()
{
    // The old machine is released before the new one is made, so a false return does not leave the
    // old one to fall back on and the caller has to rebuild it. The settings must already name the
    // wanted model.
    bootReleaseMachine();
    return bootCreateMachine() && bootLoadImagesQuietly(settings.cslMode || settings.saloraMode);
}

bool hasExtension(const std::string& path, const char* extension)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot in a folder name is no extension: in "roms.cas/game" the dot at 4 comes before the
    // slash at 8.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return strcasecmp(path.c_str() + dot + 1, extension) == 0;
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

OpenResult refused(const std::string& why)
{
    OpenResult r;
    r.message = why;
    return r;
}

OpenResult done(const std::string& what)
{
    OpenResult r;
    r.opened = true;
    r.message = what;
    return r;
}

OpenResult openSnapshot(const std::string& path)
{
    hostAudioPause();
    const bool loaded = snapshotLoadFrom(path) != 0;
    hostAudioResume();
    if (!loaded) return refused("SNAPSHOT REFUSED: " + fileNameOf(path));
    // The rewind history is dropped only after a load that worked; a refused snapshot returns
    // above and does not reach this reset.
    rewindReset();
    return done("SNAPSHOT LOADED: " + fileNameOf(path));
}

OpenResult openCassette(const std::string& path)
{
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) return refused("CANNOT READ: " + fileNameOf(path));
    std::fclose(probe);
    hostAudioPause();
    // The flush runs while settings.cassettePath still names the old tape; after the assignment
    // below it would find the new path there.
    deckFlush();
    settings.cassettePath = path;
    hostAudioResume();
    return done("CASSETTE: " + fileNameOf(path));
}

OpenResult openZip(const std::string& path)
{
    std::vector<ZipMember> members;
    std::string error;
    if (!zipCartridges(path, members, error)) return refused(fileNameOf(path) + ": " + error);
    if (members.empty()) return refused(fileNameOf(path) + ": NO CARTRIDGE IMAGE INSIDE");
    if (members.size() == 1) return openZipMember(path, members[0].name);
    OpenResult r;
    // A single member was opened above without asking. Here opened is not set, and choices hands
    // the list to the caller, who can finish with openZipMember. The count is read before the move
    // takes the list away.
    r.message = fileNameOf(path) + ": PICK ONE OF " + std::to_string(members.size());
    r.choices = std::move(members);
    return r;
}

} // namespace

OpenKind openKindOf(const std::string& path)
{
    // The snp and cas extensions win over content; only then is the file examined as a ZIP, so one
    // under another name can still be found. Everything else counts as a cartridge, and
    // openCartridgeBytes judges it by size.
    if (hasExtension(path, "snp")) return OpenSnapshot;
    if (hasExtension(path, "cas")) return OpenCassette;
    if (hasExtension(path, "zip") || zipFileLooksLike(path)) return OpenZip;
    return OpenCartridge;
}

OpenResult openCartridgeBytes(const std::vector<uint8_t>& bytes, const std::string& name)
{
    // All refusals come before the audio pause and the load, so a refused cartridge leaves the
    // running game as it was.
    if (settings.cslMode || settings.saloraMode) return refused("THIS MODEL HAS NO CARTRIDGE SLOT");
    if (settings.playerNumber != 0) return refused("NOT DURING NETWORK PLAY");
    if (!cartridgeSizeLoads(bytes.size()))
        return refused(fileNameOf(name) + ": " + std::to_string(bytes.size()) +
                       " BYTES IS NO CARTRIDGE SIZE (4-18 KIB)");
    if (machineMemory.image == nullptr) return refused("NO MACHINE");
    hostAudioPause();
    loadCartridgeImage(bytes.data(), bytes.size());
    settings.romPath = name;
    // A new cartridge is a machine switched on afresh with it.
    stateReset();
    cpuReset(cpu);
    rewindReset();
    hostAudioResume();
    return done("CARTRIDGE: " + fileNameOf(name));
}

OpenResult openModel(MachineModel model)
{
    if (settings.playerNumber != 0) return refused("NOT DURING NETWORK PLAY");
    if (model == machineModel()) return done("THE MACHINE IS ALREADY THAT MODEL");
    const Settings before = settings;
    hostAudioPause();
    // The floppy is written back before buildMachine releases the machine, and while the settings
    // still describe the old model.
    if (settings.saloraMode) floppyWriteBack(settings.floppyPath);
    settings.cslMode = model == ModelCsl;
    settings.saloraMode = model == ModelSalora;
    settings.biosPath = model == ModelCsl ? kCslBiosPath : model == ModelSalora ? kSaloraBiosPath : Settings{}.biosPath;
    const bool built = buildMachine();
    if (!built) {
        // buildMachine reads the settings, so the old ones have to be back before the second
        // build.
        settings = before;
        // The files the run started with are gone too: nothing can run.
        if (!buildMachine()) quitRequested = kQuitAtFrameEnd;
    }
    // Both outcomes need the resets: even after a refused change the old model has been built
    // again, so its game starts over.
    stateReset();
    cpuReset(cpu);
    rewindReset();
    hostAudioResume();
    if (!built) return refused("MODEL NOT CHANGED: ITS BIOS OR CARTRIDGE WAS REFUSED");
    return done(model == ModelCreatiVision ? "CREATIVISION" : model == ModelCsl ? "CREATIVISION WITH CSL BIOS"
                                                                                  : "SALORA MANAGER / LASER 2001");
}

OpenResult openZipMember(const std::string& zipPath, const std::string& member)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!zipReadMember(zipPath, member, bytes, error)) return refused(fileNameOf(zipPath) + ": " + error);
    // Slots and snapshots of a zipped cartridge go beside the ZIP, named
    // after the member.
    const size_t slash = zipPath.rfind('/');
    // Member "set/game.rom" in "/roms/pack.zip" becomes "/roms/game.rom", a name that need not
    // exist as a file. Without a slash in zipPath the folder is empty and the name stays relative.
    const std::string folder = slash == std::string::npos ? "" : zipPath.substr(0, slash + 1);
    return openCartridgeBytes(bytes, folder + fileNameOf(member));
}

OpenResult openFile(const std::string& path)
{
    // Checked before the kind, because a folder named "games.zip" would otherwise go to the ZIP
    // reader.
    if (isDirectory(path)) return refused(fileNameOf(path) + " IS A FOLDER");
    switch (openKindOf(path)) {
    case OpenSnapshot: return openSnapshot(path);
    case OpenCassette: return openCassette(path);
    case OpenZip: return openZip(path);
    case OpenCartridge: break;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return refused("CANNOT READ: " + fileNameOf(path));
    std::vector<uint8_t> bytes;
    bytes.reserve(kLargestCartridgeFile);
    std::istreambuf_iterator<char> it(file), end;
    // The loop takes at most 65537 bytes, one more than the limit, so a larger file still shows as
    // oversized and is not cut to exactly 64 KiB.
    for (; it != end && bytes.size() <= kLargestCartridgeFile; ++it) bytes.push_back(static_cast<uint8_t>(*it));
    return openCartridgeBytes(bytes, path);
}
