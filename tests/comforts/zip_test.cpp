// Cartridge images in ZIP archives, each archive built here from bytes: the
// candidates an archive offers, the bytes read back, and damaged archives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/zipfile.h"
#include "zip_support.h"

namespace {

// The process number keeps test programs running side by side apart, and the name keeps the
// archives within one program apart.
std::string tempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("quillon-zip-" + std::to_string(getpid()) + "-" + name)).string();
}

// The candidates must match exactly and in archive order; an empty list means the archive is
// readable but offers nothing.
struct ZipCase {
    const char* name;
    std::vector<ZipInput> members;
    std::vector<std::string> candidates;   // the cartridge images offered, in order
};

void PrintTo(const ZipCase& c, std::ostream* os) { *os << c.name; }

class ZipCases : public ::testing::TestWithParam<ZipCase> {};

TEST_P(ZipCases, OfferTheirCartridgeImagesAndGiveTheirBytes)
{
    const ZipCase& c = GetParam();
    const std::string path = tempPath(c.name);
    ASSERT_TRUE(writeZip(path, c.members));

    std::vector<ZipMember> found;
    std::string error;
    ASSERT_TRUE(zipCartridges(path, found, error)) << error;
    std::vector<std::string> names;
    for (const ZipMember& m : found) names.push_back(m.name);
    EXPECT_EQ(names, c.candidates);
    EXPECT_TRUE(zipFileLooksLike(path));

    // Each candidate reads back byte for byte, from the file and from memory.
    std::ifstream in(path, std::ios::binary);
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function.
    const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const ZipInput& m : c.members) {
        bool candidate = false;
        for (const std::string& n : c.candidates) candidate |= n == m.name;
        // Members that are not offered, such as texts and folders, are not read back.
        if (!candidate) continue;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(zipReadMember(path, m.name, bytes, error)) << m.name << ": " << error;
        EXPECT_EQ(bytes, m.bytes) << m.name;
        // Emptied so that the read from memory cannot pass on bytes left by the read from the
        // file.
        bytes.clear();
        ASSERT_TRUE(zipReadMemberInMemory(archive.data(), archive.size(), m.name, bytes, error)) << error;
        EXPECT_EQ(bytes, m.bytes) << m.name;
    }
    std::filesystem::remove(path);
}

// Size counts as well as name: big.bin is left out at 20000 bytes, while .bin files of 4096, 6144
// or 10240 bytes are offered. In the last row nothing is offered, yet listing still succeeds.
const ZipCase kZipCases[] = {
    {"one_image_and_a_text", {{"game.bin", imageBytes(8192, 1)}, {"readme.txt", imageBytes(300, 2)}}, {"game.bin"}},
    {"one_stored_image", {{"GAME.ROM", imageBytes(18432, 3), true}}, {"GAME.ROM"}},
    {"several_images",
     {{"a.bin", imageBytes(4096, 4)}, {"b.bin", imageBytes(16384, 5), true}, {"c.bin", imageBytes(6144, 6)}},
     {"a.bin", "b.bin", "c.bin"}},
    {"images_in_a_folder", {{"roms/", {}}, {"roms/x.bin", imageBytes(10240, 7)}}, {"roms/x.bin"}},
    {"no_image_of_a_board_size", {{"notes.txt", imageBytes(100, 8)}, {"big.bin", imageBytes(20000, 9)}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, ZipCases, ::testing::ValuesIn(kZipCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged archives are refused with a reason, never read past.
TEST(ZipDamaged, TruncatedOrForeignFilesAreRefused)
{
    const std::string path = tempPath("whole.zip");
    ASSERT_TRUE(writeZip(path, {{"game.bin", imageBytes(8192, 10)}}));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);

    // A ZIP keeps its directory and end record at the back. Both cuts therefore leave a sound
    // beginning but lose what a reader needs to find the members; the second takes 10 bytes off an
    // end record of 22.
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)),   // cut in half
        std::vector<uint8_t>(whole.begin(), whole.end() - 10),                                      // end record cut
        {'P', 'K', 3, 4, 0, 0, 0},                                                                  // a header only
        {'h', 'e', 'l', 'l', 'o'},
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<ZipMember> found;
        std::string error;
        EXPECT_FALSE(zipCartridgesInMemory(damaged[i].data(), damaged[i].size(), found, error));
        EXPECT_FALSE(error.empty());
        std::vector<uint8_t> bytes;
        // Reading by name must refuse the archive on its own, without relying on the listing
        // having failed first.
        EXPECT_FALSE(zipReadMemberInMemory(damaged[i].data(), damaged[i].size(), "game.bin", bytes, error));
    }
}

// A stored image with one byte changed: listed (its directory is whole),
// refused when read (its checksum is not).
TEST(ZipDamaged, ChangedImageFailsItsChecksum)
{
    const std::vector<uint8_t> image = imageBytes(4096, 11);
    const std::string path = tempPath("crc.zip");
    // Stored without compression, so the image's bytes stand unchanged in the archive and can be
    // searched for.
    ASSERT_TRUE(writeZip(path, {{"game.bin", image, true}}));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // The first 64 bytes are enough to find where the image starts. The byte changed below, 100
    // further on, is inside the 4096-byte image, so no header is touched, and XOR with a nonzero
    // value always alters it.
    const auto at = std::search(archive.begin(), archive.end(), image.begin(), image.begin() + 64);
    ASSERT_NE(at, archive.end());
    *(at + 100) ^= 0x55;

    std::vector<ZipMember> found;
    std::string error;
    ASSERT_TRUE(zipCartridgesInMemory(archive.data(), archive.size(), found, error)) << error;
    ASSERT_EQ(found.size(), 1u);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(zipReadMemberInMemory(archive.data(), archive.size(), "game.bin", bytes, error));
    EXPECT_FALSE(error.empty());
}

TEST(ZipDamaged, MissingAndOversizedMembersAreRefused)
{
    const std::string path = tempPath("sizes.zip");
    // One byte over the limit, the smallest size that must be refused. writeZip itself sets no
    // limit, so the archive is valid.
    ASSERT_TRUE(writeZip(path, {{"huge.bin", imageBytes(kZipMaxMemberBytes + 1, 12)}}));
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(zipReadMember(path, "huge.bin", bytes, error));
    // The text of each reason is checked, so a refusal for some other cause does not pass.
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_FALSE(zipReadMember(path, "other.bin", bytes, error));
    EXPECT_NE(error.find("not in the ZIP"), std::string::npos) << error;
    std::filesystem::remove(path);
}

} // namespace
