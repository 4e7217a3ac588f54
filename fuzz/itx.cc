// The intermediate files of a BINK area as the outbound builder reads them back: the first
// byte chooses the reader (attach or request file, or intermediate packet), the rest is the
// file. Whatever reads must be safe to copy into the mailer's outbound: flow lines without
// control bytes, packets whose every message decodes, destinations of single systems.
#include <algorithm>

#include "bases/outbound/itx.h"
#include "fuzz_util.h"

namespace {

using namespace tovel;
using namespace tovel::bases;

void check_attach_info(ByteSpan bytes) {
  auto info = outbound::decode_attach_info(bytes);
  if (!info.ok()) {
    FUZZ_CHECK(!info.error.empty());
    return;
  }
  FUZZ_CHECK(bytes.size() >= outbound::kDestinationSize);
  FUZZ_CHECK(!message::is_wildcard(info->dest));
  std::string again;
  for (const std::string& l : info->lines) {
    FUZZ_CHECK(!l.empty());
    FUZZ_CHECK(std::none_of(l.begin(), l.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
    again += l + "\n";
  }
  // What the builder writes out reads back the same.
  auto dest = outbound::encode_destination(info->dest);
  std::string file(dest.begin(), dest.end());
  file += again;
  auto back = outbound::decode_attach_info(byte_span(file));
  FUZZ_CHECK(back.ok() && back->lines == info->lines);
}

void check_packet(ByteSpan bytes) {
  auto p = outbound::decode_itx_packet(bytes);
  if (!p.ok()) {
    FUZZ_CHECK(!p.error.empty());
    return;
  }
  FUZZ_CHECK(!message::is_wildcard(p->header.destination()));
  // Every message decodes, one after the other, to the very end.
  std::size_t at = pkt::PktHeader::kSize, n = 0;
  while (at < bytes.size()) {
    std::size_t used = 0;
    auto m = pkt::PackedMsg::decode(bytes.subspan(at), &used);
    FUZZ_CHECK(m.ok() && used > 0);
    at += used;
    ++n;
  }
  FUZZ_CHECK(at == bytes.size() && n == p->messages);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tovel::fuzz::start_plain(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ByteSpan bytes(data + 1, size - 1);
  if (data[0] & 1) {
    check_packet(bytes);
  } else {
    check_attach_info(bytes);
  }
  return 0;
}
