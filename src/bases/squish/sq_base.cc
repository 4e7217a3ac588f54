#include "bases/squish/sq_base.h"

#include <algorithm>

#include "core/bytes.h"

namespace tovel::bases::squish {

SqBase SqBase::empty() {
  SqBase b;
  b.uid = 1;
  b.end_frame = kSize;
  b.sz_sqhdr = kFrameHeaderSize;
  return b;
}

SqBase SqBase::decode(std::span<const std::uint8_t, kSize> bytes) {
  const std::uint8_t* p = bytes.data();
  SqBase b;
  b.len = load_le16(p + 0);
  b.reserved = load_le16(p + 2);
  b.num_msg = load_le32(p + 4);
  b.high_msg = load_le32(p + 8);
  b.skip_msg = load_le32(p + 12);
  b.high_water = load_le32(p + 16);
  b.uid = load_le32(p + 20);
  std::copy_n(p + 24, b.base_name.size(), b.base_name.begin());
  b.begin_frame = load_le32(p + 104);
  b.last_frame = load_le32(p + 108);
  b.free_frame = load_le32(p + 112);
  b.last_free_frame = load_le32(p + 116);
  b.end_frame = load_le32(p + 120);
  b.max_msg = load_le32(p + 124);
  b.keep_days = load_le16(p + 128);
  b.sz_sqhdr = load_le16(p + 130);
  std::copy_n(p + 132, b.reserved_tail.size(), b.reserved_tail.begin());
  return b;
}

std::array<std::uint8_t, SqBase::kSize> SqBase::encode() const {
  std::array<std::uint8_t, kSize> out{};
  std::uint8_t* p = out.data();
  store_le16(p + 0, len);
  store_le16(p + 2, reserved);
  store_le32(p + 4, num_msg);
  store_le32(p + 8, high_msg);
  store_le32(p + 12, skip_msg);
  store_le32(p + 16, high_water);
  store_le32(p + 20, uid);
  std::copy(base_name.begin(), base_name.end(), p + 24);
  store_le32(p + 104, begin_frame);
  store_le32(p + 108, last_frame);
  store_le32(p + 112, free_frame);
  store_le32(p + 116, last_free_frame);
  store_le32(p + 120, end_frame);
  store_le32(p + 124, max_msg);
  store_le16(p + 128, keep_days);
  store_le16(p + 130, sz_sqhdr);
  std::copy(reserved_tail.begin(), reserved_tail.end(), p + 132);
  return out;
}

}  // namespace tovel::bases::squish
