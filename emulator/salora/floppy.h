// Floppy drive of the Salora Manager / Laser 2001 and its disk ROM.
//
// The controller works on raw track bytes. The processor turns a four-phase
// head stepper on by reading one of four addresses, starts and stops the
// motor, and reads or writes the track under the head one byte at a time;
// the track turns endlessly under the head. How the data is encoded on the
// track is the emulated software's business.
//
// The whole disk is held in memory from start-up and written back at
// shutdown when the program changed it.
#pragma once
#include <cstdint>
#include <string>

constexpr int kFloppyTracks = 40;                  // tracks on the disk
constexpr int kFloppyTrackBytes = 5632;            // raw bytes per track
constexpr int kFloppyImageBytes = kFloppyTracks * kFloppyTrackBytes;  // 225,280
constexpr int kFloppyHalfTracks = 2 * kFloppyTracks;                  // head positions 0-79
constexpr int kFloppyPhases = 4;                   // stepper phases 0-3
constexpr uint8_t kFloppyBlankByte = 0xFF;         // an unformatted disk reads this

constexpr uint16_t kDiskRomAddress = 0x1200;       // the disk ROM sits at 0x1200-0x30FF
constexpr int kDiskRomBytes = 0x1F00;              // 7,936 bytes

// Soft switches in the page 0x1100-0x11FF.
constexpr uint16_t kDriveReadMode = 0x1128;        // read: leave write mode
constexpr uint16_t kDriveReadModeToo = 0x118E;     // read: leave write mode
constexpr uint16_t kDrivePhase0On = 0x1181;        // read: stepper phase 0 on (then 0x1183, 0x1185, 0x1187)
constexpr uint16_t kDrivePhaseStride = 2;          // between two phase addresses
constexpr uint16_t kDriveMotorOff = 0x1188;        // read: motor off, write mode off, track start
constexpr uint16_t kDriveMotorOn = 0x118A;         // read: motor on
constexpr uint16_t kDriveData = 0x118C;            // read: next track byte (or store the latched one)
constexpr uint16_t kDriveLatch = 0x118D;           // write: latch a byte in write mode
constexpr uint16_t kDriveWriteMode = 0x118F;       // write: enter write mode

struct FloppyDrive {
    uint8_t image[kFloppyImageBytes];  // the disk, track 0 first
    int halfTrack;                     // head position in half-tracks, 0-79
    int lastPhase;                     // last stepper phase switched on, 0-3
    int bytePosition;                  // next byte of the current track, 0-5632
    bool motorOn;
    bool writeMode;
    uint8_t pendingByte;               // latched by a write to kDriveLatch
    bool pendingValid;
    bool dirty;                        // changed since it was loaded
};
extern FloppyDrive floppyDrive;

// Start-up: loads the disk ROM (settings.diskRomPath) into memory and the disk image (path) into
// the drive. Silent; a missing disk is a blank one. Returns 1 when the disk
// ROM was loaded.
int floppyLoad(const std::string& path);
uint8_t diskRomRead(uint16_t address);
void diskRomWrite(uint16_t address, uint8_t value);
// Shutdown: writes a changed disk back to path, replacing the old file only
// once the whole image is safely written beside it.
void floppyWriteBack(const std::string& path);
