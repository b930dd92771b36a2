/*
 * Writes ZIP archives with libzip and fills buffers with repeatable pseudo-random bytes, so a test
 * can compare what it reads back with what it put in.
 */
#include "zip_support.h"

#include <zip.h>

bool writeZip(const std::string& path, const std::vector<ZipInput>& members)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) return false;
    for (const ZipInput& m : members) {
        if (!m.name.empty() && m.name.back() == '/') {
            if (zip_dir_add(zip, m.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                zip_discard(zip);
                return false;
            }
            continue;
        }
        // The last 0 leaves the bytes with the caller. libzip reads them when zip_close writes the
        // archive, so they must live until then.
        zip_source_t* source = zip_source_buffer(zip, m.bytes.data(), m.bytes.size(), 0);
        const zip_int64_t index = source == nullptr ? -1 : zip_file_add(zip, m.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A successful zip_file_add takes over the source; only after a failed one is it freed
            // here.
            if (source != nullptr) zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    return zip_close(zip) == 0;
}

std::vector<uint8_t> imageBytes(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = 0x9E3779B9u ^ seed;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        // The low bits of such a generator repeat soon, so the top byte is used.
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}
