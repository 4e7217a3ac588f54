/*
 * Builds, reads and writes the JAM header block, leaving the byte layout to the shared record
 * functions and adding the signature check.
 */
#include "bases/jam/jam_hdr_info.h"

namespace tovel::bases::jam {

JamHdrInfo JamHdrInfo::empty(std::uint32_t created) {
  JamHdrInfo h;
  h.date_created = created;
  h.password_crc = 0xFFFFFFFFu;
  h.base_msg_num = 1;
  return h;
}

Decoded<JamHdrInfo> JamHdrInfo::decode(ByteSpan bytes) {
  auto h = decode_record<JamHdrInfo>(bytes, "header block");
  // A short block keeps its own error, as ok() is tested first.
  if (h.ok() && h->signature != kJamSignature)
    return Decoded<JamHdrInfo>::failure("no JAM signature");
  return h;
}

std::array<std::uint8_t, JamHdrInfo::kSize> JamHdrInfo::encode() const {
  return encode_record(*this);
}

}  // namespace tovel::bases::jam
