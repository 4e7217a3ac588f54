// CRC-32 as used by nodelist indexes and duplicate bases: the ISO-HDLC variant (the one of
// zip and Ethernet), reflected polynomial 0xEDB88320.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovel {

// Feeds `len` bytes into a running register value: the bare table update, with no initial
// value and no final inversion, so callers that store the register as other systems do
// (starting from 0xFFFFFFFF, or from 0, inverted or not) can use it unchanged.
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t len);

// The standard checksum: register starts at 0xFFFFFFFF, the result is inverted.
std::uint32_t crc32(const void* data, std::size_t len);

inline std::uint32_t crc32(std::string_view text) {
  return crc32(text.data(), text.size());
}

}  // namespace tovel
