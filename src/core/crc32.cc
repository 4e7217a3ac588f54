/*
 * Computes CRC-32 one byte at a time through a 256-entry table built at compile time.
 */
#include "core/crc32.h"

#include <array>

namespace tovel {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // For i = 0x80, seven shifts leave 1 and the eighth yields kPolynomial.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  // One lookup replaces eight single-bit steps on the register's low byte.
  for (std::size_t i = 0; i < len; ++i) crc = kTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

std::uint32_t crc32(const void* data, std::size_t len) {
  return ~crc32_update(0xFFFFFFFFu, data, len);
}

}  // namespace tovel
