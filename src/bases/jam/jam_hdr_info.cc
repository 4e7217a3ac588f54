#include "bases/jam/jam_hdr_info.h"

#include <algorithm>

#include "core/bytes.h"

namespace tovel::bases::jam {

JamHdrInfo JamHdrInfo::empty(std::uint32_t created) {
  JamHdrInfo h;
  h.date_created = created;
  h.password_crc = 0xFFFFFFFFu;
  h.base_msg_num = 1;
  return h;
}

JamHdrInfo JamHdrInfo::decode(std::span<const std::uint8_t, kSize> bytes) {
  const std::uint8_t* p = bytes.data();
  JamHdrInfo h;
  std::copy_n(p, h.signature.size(), h.signature.begin());
  h.date_created = load_le32(p + 4);
  h.mod_counter = load_le32(p + 8);
  h.active_msgs = load_le32(p + 12);
  h.password_crc = load_le32(p + 16);
  h.base_msg_num = load_le32(p + 20);
  std::copy_n(p + 24, h.reserved.size(), h.reserved.begin());
  return h;
}

std::array<std::uint8_t, JamHdrInfo::kSize> JamHdrInfo::encode() const {
  std::array<std::uint8_t, kSize> out{};
  std::uint8_t* p = out.data();
  std::copy(signature.begin(), signature.end(), p);
  store_le32(p + 4, date_created);
  store_le32(p + 8, mod_counter);
  store_le32(p + 12, active_msgs);
  store_le32(p + 16, password_crc);
  store_le32(p + 20, base_msg_num);
  std::copy(reserved.begin(), reserved.end(), p + 24);
  return out;
}

}  // namespace tovel::bases::jam
