/*
 * Moves the two index records to and from their stored bytes through the shared record helpers,
 * and matches a file-table entry by a name cut to 12 bytes together with its length.
 */
#include "nodelist/records.h"

#include "core/ascii.h"

namespace tovel::nodelist {

Decoded<NodeIdxRecord> NodeIdxRecord::decode(ByteSpan bytes) {
  return decode_record<NodeIdxRecord>(bytes, "nodeidx record");
}

std::array<std::uint8_t, NodeIdxRecord::kSize> NodeIdxRecord::encode() const {
  return encode_record(*this);
}

NodeIncRecord NodeIncRecord::of(const std::string& file_name, std::uint32_t crc) {
  NodeIncRecord r;
  // The cast keeps the low 8 bits, so a 300-character name stores 44; names() casts the same way
  // before it compares.
  r.name_length = static_cast<std::uint8_t>(file_name.size());
  r.name = file_name.substr(0, kNameWidth);
  r.crc = crc;
  return r;
}

bool NodeIncRecord::names(const std::string& file_name) const {
  return name_length == static_cast<std::uint8_t>(file_name.size()) &&
         iequals(name, std::string_view(file_name).substr(0, kNameWidth));
}

Decoded<NodeIncRecord> NodeIncRecord::decode(ByteSpan bytes) {
  return decode_record<NodeIncRecord>(bytes, "nodeinc record");
}

std::array<std::uint8_t, NodeIncRecord::kSize> NodeIncRecord::encode() const {
  return encode_record(*this);
}

}  // namespace tovel::nodelist
