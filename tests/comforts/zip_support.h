// ZIP archives made in the tests from bytes, with libzip.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ZipInput {
    std::string name;            // a name ending in '/' is a folder
    std::vector<uint8_t> bytes;
    bool stored = false;         // true: no compression
};

// Writes the archive to `path`; false when libzip refused.
bool writeZip(const std::string& path, const std::vector<ZipInput>& members);

// Bytes that differ from one image to the next (`seed`).
std::vector<uint8_t> imageBytes(size_t size, uint8_t seed);
