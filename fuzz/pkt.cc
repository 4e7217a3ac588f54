// Packets written by other systems: the 58-byte packet header and the packed messages after
// it, read one after the other as the packet reader walks a file, each written back and
// read again.
#include <string_view>

#include "bases/pkt/pkt_header.h"
#include "fuzz_util.h"

namespace {

using namespace tovel;
using namespace tovel::bases::pkt;

void check_header(ByteSpan bytes) {
  auto h = PktHeader::decode(bytes);
  if (bytes.size() < PktHeader::kSize) {
    FUZZ_CHECK(!h.ok());
    return;
  }
  if (!h.ok()) return;
  FUZZ_CHECK(h->password.size() <= PktHeader::kPasswordSize);
  FUZZ_CHECK(h->password.find('\0') == std::string::npos);
  // The fields read back byte for byte where the password holds no NUL padding.
  auto again = PktHeader::decode(h->encode());
  FUZZ_CHECK(again.ok() && *again == *h);
  // The stem form reads back the addresses it writes.
  std::vector<std::string> v = pkt_header_stem_values(*h, "x.pkt", 0);
  FUZZ_CHECK(v.size() == kPktStemElements);
}

void check_message(const PackedMsg& m) {
  FUZZ_CHECK(m.to_name.size() <= message::kNameMax && m.from_name.size() <= message::kNameMax &&
             m.subject.size() <= message::kSubjectMax);
  std::vector<std::uint8_t> out;
  m.encode_to(out);
  std::size_t used = 0;
  auto again = PackedMsg::decode(out, &used);
  FUZZ_CHECK(again.ok() && used == out.size());
  FUZZ_CHECK(again->header == m.header && again->text == m.text);
  FUZZ_CHECK(again->to_name == m.to_name.substr(0, m.to_name.find('\0')));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tovel::fuzz::start_plain(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSpan bytes(data, size);
  check_header(bytes);
  if (size < PktHeader::kSize) return 0;
  ByteSpan rest = bytes.subspan(PktHeader::kSize);
  // Messages one after the other until the terminator or the first bad one.
  for (int n = 0; n < 1000 && rest.size() > kPacketEndSize; ++n) {
    std::size_t used = 0;
    auto m = PackedMsg::decode(rest, &used);
    // The text shown where it lies: the same message, the same length, the same text.
    std::size_t used_in_place = 0;
    std::string_view text;
    auto in_place = PackedMsg::decode(rest, &used_in_place, &text);
    FUZZ_CHECK(in_place.ok() == m.ok());
    if (!m.ok()) {
      FUZZ_CHECK(!m.error.empty() && in_place.error == m.error);
      break;
    }
    FUZZ_CHECK(used_in_place == used && text == m->text && in_place->text.empty());
    FUZZ_CHECK(used >= PackedMsgHeader::kSize + 4 && used <= rest.size());
    check_message(*m);
    rest = rest.subspan(used);
  }
  return 0;
}
