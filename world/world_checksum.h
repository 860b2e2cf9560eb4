// A fingerprint of the game's state: the good tank, the counters, the held keys and every listed
// entity in list order, each float by its exact bits. Recordings store it every simulated second
// so that a replay can tell the very step where it stopped being the same game.
#pragma once

#include <cstdint>
#include <string>

// FNV-1a over the state above. Two worlds give the same value only if they agree bit for bit
// (up to the odd hash collision); one shell more, one pixel's fraction further, and it differs.
std::uint64_t WorldChecksum();

// The checksum as 16 lower-case hex digits, the form recordings hold.
std::string ChecksumText(std::uint64_t sum);
// False, leaving sum alone, unless text is exactly 16 hex digits.
bool ParseChecksum(const std::string& text, std::uint64_t& sum);
