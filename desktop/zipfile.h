// Cartridge images inside ZIP files (Debian's libzip).
//
// A ZIP opens like the cartridge image it holds: its members whose size is
// one a cartridge board has are the candidates; one candidate opens at
// once, several are offered for the player to pick, none is refused with
// the reason. Members are read whole into memory, never larger than
// kZipMaxMemberBytes, so a damaged or hostile archive can neither exhaust
// memory nor write anywhere.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t kZipMaxMemberBytes = 64 * 1024;   // above any cartridge image

struct ZipMember {
    std::string name;
    uint64_t size = 0;
};

// True when the first bytes of a file are a ZIP's local header ("PK\3\4")
// or its empty-archive end record ("PK\5\6").
bool zipLooksLike(const uint8_t* data, size_t size);
bool zipFileLooksLike(const std::string& path);

// The archive's cartridge candidates, in archive order. False with
// `error` set when the archive cannot be read.
bool zipCartridges(const std::string& path, std::vector<ZipMember>& members, std::string& error);
bool zipCartridgesInMemory(const uint8_t* data, size_t size, std::vector<ZipMember>& members, std::string& error);

// Reads one member whole. False with `error` set when it cannot (missing,
// damaged, larger than kZipMaxMemberBytes).
bool zipReadMember(const std::string& path, const std::string& member, std::vector<uint8_t>& bytes, std::string& error);
bool zipReadMemberInMemory(const uint8_t* data, size_t size, const std::string& member, std::vector<uint8_t>& bytes,
                           std::string& error);
