// The six kinds of message area, numbered as every part of the system numbers them: the
// configuration's lists, the current area, the area facts of the message parse and the
// factories of the area access all index by this one enum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovel {

enum class AreaKind : std::uint8_t {
  kFido = 0,    // directory of *.msg files
  kSquish = 1,  // Squish base
  kBink = 2,    // mailer outbound directory
  kPkt = 3,     // directory of packets
  kText = 4,    // text file
  kJam = 5,     // JAM base
};

inline constexpr std::size_t kAreaKindCount = 6;

constexpr std::size_t index_of(AreaKind kind) {
  return static_cast<std::size_t>(kind);
}

// "fido", "squish", "bink", "pkt", "text", "JAM", as log lines name the kinds.
constexpr const char* kind_name(AreaKind kind) {
  constexpr const char* kNames[] = {"fido", "squish", "bink", "pkt", "text", "JAM"};
  return kNames[index_of(kind)];
}

// Packet and outbound areas: every message read is written back at the next step.
constexpr bool is_packet_kind(AreaKind kind) {
  return kind == AreaKind::kPkt || kind == AreaKind::kBink;
}

}  // namespace tovel
