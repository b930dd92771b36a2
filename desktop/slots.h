// Save slots 1-9: snapshots of the running machine beside the cartridge,
// as F7's snapshot is ("roms/cart.bin" keeps slot 3 in
// "roms/cart.slot3.snp"), each with a PNG thumbnail of the picture at the
// moment it was saved ("roms/cart.slot3.png", half the picture's size).
// The snapshot format is F7's own, so a slot file loads with F8 once
// renamed, and the other way round.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

constexpr int kSlotFirst = 1;
constexpr int kSlotLast = 9;
constexpr int kThumbnailScale = 2;   // a thumbnail pixel is 2 x 2 picture pixels

// The slot chosen for the slot keys (kSlotFirst..kSlotLast).
extern int slotCurrent;

std::string slotSnapshotName(const std::string& romPath, int slot);
std::string slotThumbnailName(const std::string& romPath, int slot);

// Saves the machine into the slot of the current cartridge, and the
// thumbnail beside it. Callers hold the audio thread off, as for F7.
bool slotSave(int slot);
// Loads the slot; the machine is unchanged when the file is missing or
// refused.
bool slotLoad(int slot);

// What the menu shows of a slot: whether it holds a snapshot, when it was
// saved, and its thumbnail (0x00RRGGBB pixels; empty when there is none or
// it cannot be read).
struct SlotInfo {
    bool used = false;
    std::time_t saved = 0;
    std::vector<uint32_t> thumbnail;
    int width = 0;
    int height = 0;
};
SlotInfo slotInfo(int slot);

// A picture halved in both directions, each pixel the mean of four.
std::vector<uint32_t> slotThumbnailOf(const uint32_t* pixels, int width, int height, int& thumbWidth, int& thumbHeight);
