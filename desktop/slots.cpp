// Save slots: F7's snapshot file under a numbered name, and a thumbnail
// written and read with libpng's simplified interface.
#include "desktop/slots.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>

#include "core/machine.h"
#include "snapshot/snapshot.h"

// Turns a slot number into a pair of files beside the cartridge and moves the machine's state in
// and out of them. Saving writes the snapshot first and a reduced copy of the frame buffer second;
// loading touches the snapshot alone. Describing a slot takes its existence and time from the
// snapshot file and then tries the picture, so a lost picture does not empty the slot. Paths are
// rebuilt from settings.romPath at each call, so the slots follow the current cartridge. The
// functions here take the slot as an argument and do not consult slotCurrent.
int slotCurrent = kSlotFirst;

namespace {

constexpr char kSlotInfix[] = ".slot";   // between the cartridge's name and the slot number

// "roms/cart.bin" -> "roms/cart.slotN" (the part before F7's ".snp").
std::string slotStem(const std::string& romPath, int slot)
{
    std::string stem = snapshotFileName(romPath);
    // Cuts exactly four characters, so snapshotFileName must return a name with a four-character
    // ending; with fewer than four in all, the unsigned subtraction would wrap.
    stem.resize(stem.size() - 4);   // ".snp"
    return stem + kSlotInfix + std::to_string(slot);
}

bool writeThumbnail(const std::string& path)
{
    if (machineMemory.frameBuffer == nullptr) return false;
    int width = 0, height = 0;
    const std::vector<uint32_t> thumb = slotThumbnailOf(machineMemory.frameBuffer, kFrameWidth, kFrameHeight, width, height);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;   // 0x00RRGGBB in memory, little-endian
    std::vector<uint32_t> opaque(thumb);
    // The averaged pixels have a zero top byte, which PNG would take as alpha 0, fully
    // transparent; 0xFF makes the picture opaque.
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    // The picture takes its final name only once it is completely written, so a failed write
    // leaves an earlier thumbnail in place.
    const std::string temporary = path + ".new";
    const bool written = png_image_write_to_file(&image, temporary.c_str(), 0, opaque.data(), 0, nullptr) != 0 &&
                         std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) std::remove(temporary.c_str());
    return written;
}

} // namespace

std::string slotSnapshotName(const std::string& romPath, int slot)
{
    return slotStem(romPath, slot) + ".snp";
}

std::string slotThumbnailName(const std::string& romPath, int slot)
{
    return slotStem(romPath, slot) + ".png";
}

bool slotSave(int slot)
{
    if (slot < kSlotFirst || slot > kSlotLast) return false;
    if (snapshotSaveTo(slotSnapshotName(settings.romPath, slot)) == 0) return false;
    // A slot without its picture still loads: the thumbnail is a comfort.
    writeThumbnail(slotThumbnailName(settings.romPath, slot));
    return true;
}

bool slotLoad(int slot)
{
    if (slot < kSlotFirst || slot > kSlotLast) return false;
    return snapshotLoadFrom(slotSnapshotName(settings.romPath, slot)) != 0;
}

SlotInfo slotInfo(int slot)
{
    SlotInfo info;
    struct stat st;
    if (stat(slotSnapshotName(settings.romPath, slot).c_str(), &st) != 0) return info;
    info.used = true;
    info.saved = st.st_mtime;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string thumbName = slotThumbnailName(settings.romPath, slot);
    // From here on each early return keeps used and saved, so a slot with a missing or bad picture
    // still shows as taken.
    if (png_image_begin_read_from_file(&image, thumbName.c_str()) == 0) return info;
    constexpr png_uint_32 kLargestThumbnail = 1024;   // more is no thumbnail of ours
    if (image.width == 0 || image.height == 0 || image.width > kLargestThumbnail || image.height > kLargestThumbnail) {
        // Needed on this path because png_image_finish_read, which otherwise releases the reader's
        // state, is not reached.
        png_image_free(&image);
        return info;
    }
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return info;
    for (uint32_t& p : pixels) p &= 0x00FFFFFFu;
    info.thumbnail = std::move(pixels);
    info.width = static_cast<int>(image.width);
    info.height = static_cast<int>(image.height);
    return info;
}

std::vector<uint32_t> slotThumbnailOf(const uint32_t* pixels, int width, int height, int& thumbWidth, int& thumbHeight)
{
    // The division drops an odd last column or row: a width of 5 gives 2, and the fifth column is
    // not read.
    thumbWidth = width / kThumbnailScale;
    thumbHeight = height / kThumbnailScale;
    std::vector<uint32_t> out(static_cast<size_t>(thumbWidth) * static_cast<size_t>(thumbHeight));
    for (int y = 0; y < thumbHeight; ++y) {
        for (int x = 0; x < thumbWidth; ++x) {
            uint32_t sum[3] = {0, 0, 0};
            for (int dy = 0; dy < kThumbnailScale; ++dy) {
                for (int dx = 0; dx < kThumbnailScale; ++dx) {
                    // With width 272, thumbnail pixel x = 3, y = 1 covers columns 6-7 of rows 2-3,
                    // starting at index 2 * 272 + 6 = 550.
                    const uint32_t p = pixels[(y * kThumbnailScale + dy) * width + x * kThumbnailScale + dx];
                    sum[0] += (p >> 16) & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += p & 0xFF;
                }
            }
            constexpr uint32_t kCount = kThumbnailScale * kThumbnailScale;
            // Channels are averaged apart so no carry spills into a neighbour, and the mean rounds
            // down: 10, 11, 11, 11 sum to 43 and give 10.
            out[static_cast<size_t>(y) * thumbWidth + x] = (sum[0] / kCount) << 16 | (sum[1] / kCount) << 8 | sum[2] / kCount;
        }
    }
    return out;
}
