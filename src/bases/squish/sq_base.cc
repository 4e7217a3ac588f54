/*
 * Converts base headers to and from bytes through the one list in SqBase::fields.
 */
#include "bases/squish/sq_base.h"

namespace tovel::bases::squish {

SqBase SqBase::empty() {
  SqBase b;
  // Fields not set here keep their defaults: len 256, frame offsets 0.
  b.uid = 1;
  b.end_frame = kSize;
  b.sz_sqhdr = kFrameHeaderSize;
  return b;
}

Decoded<SqBase> SqBase::decode(ByteSpan bytes) {
  return decode_record<SqBase>(bytes, "base header");
}

std::array<std::uint8_t, SqBase::kSize> SqBase::encode() const {
  return encode_record(*this);
}

}  // namespace tovel::bases::squish
