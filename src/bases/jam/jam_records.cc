#include "bases/jam/jam_records.h"

#include "core/crc32.h"

namespace tovel::bases::jam {

std::uint32_t jam_crc(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    crc = crc32_update(crc, &b, 1);
  }
  return crc;
}

Decoded<JamMsgHeader> JamMsgHeader::decode(ByteSpan bytes) {
  auto h = decode_record<JamMsgHeader>(bytes, "message header");
  if (!h.ok()) return h;
  if (h->signature != kJamSignature) return Decoded<JamMsgHeader>::failure("bad header signature");
  if (h->revision != 1) {
    return Decoded<JamMsgHeader>::failure("bad header revision " + std::to_string(h->revision));
  }
  return h;
}

std::array<std::uint8_t, JamMsgHeader::kSize> JamMsgHeader::encode() const {
  return encode_record(*this);
}

Decoded<JamIndex> JamIndex::decode(ByteSpan bytes) {
  return decode_record<JamIndex>(bytes, "index record");
}

std::array<std::uint8_t, JamIndex::kSize> JamIndex::encode() const {
  return encode_record(*this);
}

Decoded<JamLastRead> JamLastRead::decode(ByteSpan bytes) {
  return decode_record<JamLastRead>(bytes, "last-read record");
}

std::array<std::uint8_t, JamLastRead::kSize> JamLastRead::encode() const {
  return encode_record(*this);
}

void append_subfield(std::vector<std::uint8_t>& out, std::uint16_t lo_id, std::string_view data) {
  ByteWriter w(out);
  w.u16(lo_id);
  w.u16(0);
  w.u32(static_cast<std::uint32_t>(data.size()));
  w.bytes(byte_span(data));
}

std::vector<JamSubfield> decode_subfields(ByteSpan bytes, bool* cut) {
  std::vector<JamSubfield> out;
  ByteReader r(bytes);
  if (cut) *cut = false;
  while (r.remaining() > 0) {
    JamSubfield sf;
    std::uint32_t len = 0;
    ByteSpan data;
    if (!r.u16(sf.lo_id) || !r.u16(sf.hi_id) || !r.u32(len) || len > r.remaining() ||
        !r.view(len, data)) {
      if (cut) *cut = true;
      break;
    }
    sf.data.assign(reinterpret_cast<const char*>(data.data()), data.size());
    out.push_back(std::move(sf));
  }
  return out;
}

}  // namespace tovel::bases::jam
