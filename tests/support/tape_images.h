// Cassette images for tests: what the BASIC text converter writes for a
// listing, built from the shared cassette format code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The leader, one line packet per line, then the end packets.
std::vector<uint8_t> tapeLineImage(const std::vector<std::string>& lines);
