/*
 * Converts the five index record types to and from bytes. Each decode and encode hands over to the
 * shared record templates, passing a label on decode that names the record in the error for short
 * input. Only the version 9 header is checked further for its values; for the others that is left
 * to the caller.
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
  // Only the low 8 bits of the length fit, so a 300-character name stores 44. The length is taken
  // before the cut: "pointlist.365" stores 13 beside the 12 bytes "pointlist.36".
  r.name_length = static_cast<std::uint8_t>(file_name.size());
  r.name = file_name.substr(0, kNameWidth);
  r.crc = crc;
  return r;
}

bool NodeIncRecord::names(const std::string& file_name) const {
  // The cast has to match the one in of(), or names over 255 characters would not be known again.
  return name_length == static_cast<std::uint8_t>(file_name.size()) &&
         iequals(name, std::string_view(file_name).substr(0, kNameWidth));
}

Decoded<NodeIncRecord> NodeIncRecord::decode(ByteSpan bytes) {
  return decode_record<NodeIncRecord>(bytes, "nodeinc record");
}

std::array<std::uint8_t, NodeIncRecord::kSize> NodeIncRecord::encode() const {
  return encode_record(*this);
}

Decoded<V9Header> V9Header::decode(ByteSpan bytes) {
  auto h = decode_record<V9Header>(bytes, "version 9 header");
  // Short input leaves no record to look at, so this return must come before the fields are read.
  if (!h.ok()) return h;
  // The version is tested before the magic, so a header wrong in both reports its version.
  if (h->version != kV9Version) {
    return Decoded<V9Header>::failure("version " + std::to_string(h->version) + ", not 1");
  }
  if (h->magic != kV9Magic) return Decoded<V9Header>::failure("no version 9 index (wrong magic)");
  return h;
}

std::array<std::uint8_t, V9Header::kSize> V9Header::encode() const {
  return encode_record(*this);
}

Decoded<V9NetRecord> V9NetRecord::decode(ByteSpan bytes) {
  return decode_record<V9NetRecord>(bytes, "version 9 net record");
}

std::array<std::uint8_t, V9NetRecord::kSize> V9NetRecord::encode() const {
  return encode_record(*this);
}

Decoded<V9NodeRecord> V9NodeRecord::decode(ByteSpan bytes) {
  return decode_record<V9NodeRecord>(bytes, "version 9 node record");
}

std::array<std::uint8_t, V9NodeRecord::kSize> V9NodeRecord::encode() const {
  return encode_record(*this);
}

}  // namespace tovel::nodelist
