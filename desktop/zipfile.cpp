// ZIP archives read through libzip, from a file or from memory.
#include "desktop/zipfile.h"

#include <zip.h>

#include <cstdio>
#include <cstring>

#include "core/loader.h"

namespace {

// Finds cartridge images inside a ZIP and reads a chosen one whole. The functions that list or
// read open an Archive of their own, from a path or a buffer, do one job on it and let its
// destructor close it, so no handle lives between calls and a listed name is looked up afresh when
// it is read. Listing and reading share the same code for both kinds of source. Failures come back
// as false with a text in error, while the signature tests look at four bytes and open no archive.
constexpr uint8_t kLocalHeader[4] = {'P', 'K', 3, 4};   // a member's local header
constexpr uint8_t kEndRecord[4] = {'P', 'K', 5, 6};     // end of central directory (empty archive)

// An open archive, closed when it goes out of scope.
struct Archive {
    zip_t* zip = nullptr;
    ~Archive()
    {
        // Discarding closes the archive without writing anything back; the null test covers an
        // open that failed.
        if (zip != nullptr) zip_discard(zip);
    }
};

std::string zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string because the text belongs to the error object and does not outlive
    // zip_error_fini.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool openFile(Archive& archive, const std::string& path, std::string& error)
{
    int code = 0;
    archive.zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive.zip == nullptr) {
        error = "not a readable ZIP (" + zipErrorText(code) + ")";
        return false;
    }
    return true;
}

bool openMemory(Archive& archive, const uint8_t* data, size_t size, std::string& error)
{
    zip_error_t zerror;
    zip_error_init(&zerror);
    // The 0 leaves ownership of the buffer with the caller: libzip reads from it in place, so data
    // must stay valid until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &zerror);
    if (source == nullptr) {
        error = zip_error_strerror(&zerror);
        zip_error_fini(&zerror);
        return false;
    }
    archive.zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerror);
    if (archive.zip == nullptr) {
        error = std::string("not a readable ZIP (") + zip_error_strerror(&zerror) + ")";
        // A failed open leaves the source with us to free; after a successful one it belongs to
        // the archive, and freeing it here would release it twice.
        zip_source_free(source);
        zip_error_fini(&zerror);
        return false;
    }
    zip_error_fini(&zerror);
    return true;
}

bool listCartridges(Archive& archive, std::vector<ZipMember>& members, std::string& error)
{
    members.clear();
    const zip_int64_t count = zip_get_num_entries(archive.zip, 0);
    if (count < 0) {
        error = "not a readable ZIP";
        return false;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t info;
        zip_stat_init(&info);
        // An entry that cannot be described is skipped rather than failing the whole list.
        if (zip_stat_index(archive.zip, static_cast<zip_uint64_t>(i), 0, &info) != 0) continue;
        if ((info.valid & ZIP_STAT_NAME) == 0 || (info.valid & ZIP_STAT_SIZE) == 0) continue;
        const std::string name = info.name;
        if (name.empty() || name.back() == '/') continue;   // a folder
        // This goes by the size the archive records; the real length is checked only when the
        // member is read.
        if (!cartridgeSizeLoads(info.size)) continue;
        members.push_back({name, info.size});
    }
    // True also when nothing qualified, so the caller has to look at whether members is empty.
    return true;
}

bool readMember(Archive& archive, const std::string& member, std::vector<uint8_t>& bytes, std::string& error)
{
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat(archive.zip, member.c_str(), 0, &info) != 0 || (info.valid & ZIP_STAT_SIZE) == 0) {
        error = member + " is not in the ZIP";
        return false;
    }
    // Checked before the buffers below are sized from this number, which comes from the archive
    // itself.
    if (info.size > kZipMaxMemberBytes) {
        error = member + " is too large for a cartridge";
        return false;
    }
    zip_file_t* file = zip_fopen(archive.zip, member.c_str(), 0);
    if (file == nullptr) {
        error = member + ": " + zip_strerror(archive.zip);
        return false;
    }
    // Sized and zeroed before any data arrive, so after a later failure bytes holds only zeros and
    // the return value must decide.
    bytes.assign(static_cast<size_t>(info.size), 0);
    // One byte more than promised is asked for, so a member whose data
    // run past its recorded size is caught.
    std::vector<uint8_t> buffer(bytes.size() + 1);
    zip_int64_t got = 0;
    // A read may deliver less than asked, hence the loop. For a recorded size of 8192 the buffer
    // holds 8193: matching data end at 8192 with a read of 0, longer data fill all 8193, shorter
    // data stop early, and the length test after the loop refuses the last two.
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer.data() + got, buffer.size() - static_cast<size_t>(got));
        if (n < 0) {
            error = member + ": " + zip_file_strerror(file);
            zip_fclose(file);
            return false;
        }
        if (n == 0) break;
        got += n;
        if (static_cast<size_t>(got) == buffer.size()) break;
    }
    zip_fclose(file);
    if (static_cast<uint64_t>(got) != info.size) {
        error = member + " is damaged (its length does not match)";
        return false;
    }
    std::memcpy(bytes.data(), buffer.data(), bytes.size());
    return true;
}

} // namespace

bool zipLooksLike(const uint8_t* data, size_t size)
{
    // The size test comes first, so fewer than four bytes are never compared.
    return size >= 4 && (std::memcmp(data, kLocalHeader, 4) == 0 || std::memcmp(data, kEndRecord, 4) == 0);
}

bool zipFileLooksLike(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t head[4] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // Passing the count actually read makes an empty or very short file answer false.
    return zipLooksLike(head, got);
}

bool zipCartridges(const std::string& path, std::vector<ZipMember>& members, std::string& error)
{
    Archive archive;
    return openFile(archive, path, error) && listCartridges(archive, members, error);
}

bool zipCartridgesInMemory(const uint8_t* data, size_t size, std::vector<ZipMember>& members, std::string& error)
{
    Archive archive;
    return openMemory(archive, data, size, error) && listCartridges(archive, members, error);
}

bool zipReadMember(const std::string& path, const std::string& member, std::vector<uint8_t>& bytes, std::string& error)
{
    Archive archive;
    return openFile(archive, path, error) && readMember(archive, member, bytes, error);
}

bool zipReadMemberInMemory(const uint8_t* data, size_t size, const std::string& member, std::vector<uint8_t>& bytes,
                           std::string& error)
{
    Archive archive;
    return openMemory(archive, data, size, error) && readMember(archive, member, bytes, error);
}
