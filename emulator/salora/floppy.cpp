// Floppy drive and disk ROM. The head moves in half-tracks: switching on the
// stepper phase that follows the last one pulls it one half-track inward,
// any other phase (the same one included) one half-track outward. A byte is
// written in two steps: the program latches it at kDriveLatch, then a read
// of kDriveData puts it on the track under the head.
#include "salora/floppy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/machine.h"

FloppyDrive floppyDrive;

namespace {

constexpr uint8_t kStepRefused = 0x80;  // phase read with the motor off
constexpr uint8_t kSwitchValue = 0x00;  // every other soft switch reads 0
constexpr mode_t kNewFileMode = 0666;   // before the umask, as fopen creates

// Soft switches that only answer 0.
constexpr uint16_t kQuietSwitches[] = {0x1140, 0x1180, 0x1182, 0x1184, 0x1186, 0x1189, 0x118D};

bool isQuietSwitch(uint16_t address)
{
    return std::find(std::begin(kQuietSwitches), std::end(kQuietSwitches), address)
           != std::end(kQuietSwitches);
}

// The phase a read address switches on, or -1.
int phaseOf(uint16_t address)
{
    for (int phase = 0; phase < kFloppyPhases; ++phase) {
        if (address == kDrivePhase0On + phase * kDrivePhaseStride) return phase;
    }
    return -1;
}

uint8_t* currentTrack()
{
    return floppyDrive.image + (floppyDrive.halfTrack / 2) * kFloppyTrackBytes;
}

uint8_t stepHead(int phase)
{
    FloppyDrive& f = floppyDrive;
    if (!f.motorOn) return kStepRefused;
    const int previous = (phase + kFloppyPhases - 1) % kFloppyPhases;
    f.halfTrack += f.lastPhase == previous ? 1 : -1;
    f.halfTrack = std::clamp(f.halfTrack, 0, kFloppyHalfTracks - 1);
    f.lastPhase = phase;
    f.bytePosition = 0;
    return kSwitchValue;
}

// The track turns: the byte after the last one is the first again.
void wrapPosition()
{
    if (floppyDrive.bytePosition >= kFloppyTrackBytes) floppyDrive.bytePosition = 0;
}

uint8_t dataByte()
{
    FloppyDrive& f = floppyDrive;
    if (f.writeMode) {
        if (!f.pendingValid) return 0;
        wrapPosition();
        currentTrack()[f.bytePosition] = f.pendingByte;
        ++f.bytePosition;
        wrapPosition();
        f.dirty = true;
        f.pendingValid = false;
        return f.pendingByte;
    }
    wrapPosition();
    return currentTrack()[f.bytePosition++];
}

// Permissions for the replacement file: those of the file it replaces, or
// what a newly created file would get.
mode_t replacementMode(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) return status.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return kNewFileMode & ~mask;
}

}  // namespace

int floppyLoad(const std::string& path)
{
    FILE* rom = std::fopen(settings.diskRomPath.c_str(), "rb");
    if (rom == nullptr) return 0;
    std::fread(machineMemory.image + kDiskRomAddress, 1, kDiskRomBytes, rom);
    std::fclose(rom);

    std::memset(floppyDrive.image, kFloppyBlankByte, sizeof floppyDrive.image);
    FILE* disk = std::fopen(path.c_str(), "rb");
    if (disk == nullptr) return 1;  // no disk: a blank one
    std::fread(floppyDrive.image, 1, sizeof floppyDrive.image, disk);
    std::fclose(disk);
    return 1;
}

uint8_t diskRomRead(uint16_t address)
{
    FloppyDrive& f = floppyDrive;
    const int phase = phaseOf(address);
    if (phase >= 0) return stepHead(phase);
    if (isQuietSwitch(address)) return kSwitchValue;
    switch (address) {
    case kDriveReadMode:
    case kDriveReadModeToo:
        f.writeMode = false;
        return kSwitchValue;
    case kDriveMotorOff:
        f.writeMode = false;
        f.motorOn = false;
        f.bytePosition = 0;
        return kSwitchValue;
    case kDriveMotorOn:
        f.motorOn = true;
        return kSwitchValue;
    case kDriveData:
        return dataByte();
    default:
        std::printf("DROM-UR: %04X\n", address);
        return kSwitchValue;
    }
}

void diskRomWrite(uint16_t address, uint8_t value)
{
    FloppyDrive& f = floppyDrive;
    switch (address) {
    case kDriveLatch:
        if (f.writeMode) {
            f.pendingByte = value;
            f.pendingValid = true;
        }
        return;
    case kDriveWriteMode:
        f.writeMode = true;
        return;
    default:
        std::printf("DROM-UW: %04X\n", address);
        return;
    }
}

// The old image is never overwritten in place: the new one is written to a
// file beside it and renamed over it only when every byte reached the disk,
// so a full disk or an interrupted write leaves the old image whole.
void floppyWriteBack(const std::string& path)
{
    const FloppyDrive& f = floppyDrive;
    if (!f.dirty) return;

    // Replace the file a link points to, not the link.
    std::error_code error;
    std::string target = path;
    if (std::filesystem::is_symlink(path, error)) {
        const auto resolved = std::filesystem::canonical(path, error);
        if (!error) target = resolved.string();
    }
    // A disk the user made read-only stays as it is.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "*ERROR* cannot open %s for writing!\n", path.c_str());
        return;
    }

    std::string temporary = target + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        if (descriptor >= 0) {
            ::close(descriptor);
            std::remove(temporary.c_str());
        }
        std::fprintf(stderr, "*ERROR* cannot open %s for writing!\n", path.c_str());
        return;
    }
    ::fchmod(descriptor, replacementMode(target));

    // Unbuffered, so the count is what the system took.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const size_t written = std::fwrite(f.image, 1, sizeof f.image, file);
    bool complete = written == sizeof f.image && ::fsync(descriptor) == 0;
    if (std::fclose(file) != 0) complete = false;
    if (!complete) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "*ERROR* bad write to %s needed %d, got %d\n", path.c_str(),
                     kFloppyImageBytes, static_cast<int>(written));
        return;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "*ERROR* cannot replace %s\n", path.c_str());
    }
}
