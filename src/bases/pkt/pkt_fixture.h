// Packets for tests: a sample type-2+ header and packed messages between two fixed nodes of
// net 5020.
#pragma once

#include <string>
#include <vector>

#include "bases/pkt/pkt_header.h"

namespace tovel::bases::pkt::testing {

// From 2:5020/1 to 2:5020/9999, 1 Jan 2024, type 2+.
inline PktHeader sample_header() {
  PktHeader h;
  h.set_origin({2, 5020, 1, 0, ""});
  h.set_destination({2, 5020, 9999, 0, ""});
  h.year = 2024;
  h.day = 1;
  h.force_type2plus();
  return h;
}

// A packed message from Joe Sysop at 5020/1 to All at 5020/9999.
inline std::vector<std::uint8_t> packed(const std::string& subject, const std::string& text) {
  PackedMsg m;
  m.header.orig_net = 5020;
  m.header.orig_node = 1;
  m.header.dest_net = 5020;
  m.header.dest_node = 9999;
  m.header.date = "05 Jan 24  12:34:56";
  m.to_name = "All";
  m.from_name = "Joe Sysop";
  m.subject = subject;
  m.text = text;
  std::vector<std::uint8_t> out;
  m.encode_to(out);
  return out;
}

}  // namespace tovel::bases::pkt::testing
