// JAM bases written by other programs: the index, headers, subfields and texts read as a
// scan reads them, each message turned into a raw message and back into subfields, and the
// base packed. The input holds the three files: two little-endian 16-bit lengths (of the
// .jhr and .jdx parts), then the .jhr, the .jdx and the .jdt bytes.
#include "bases/jam/jam_base.h"

#include "bases/jam/jam_convert.h"
#include "fuzz_util.h"

namespace {

using namespace tovel::bases::jam;

tovel::fuzz::ScratchDir* g_dir = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = tovel::fuzz::start_with_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  g_dir->wipe();
  tovel::fuzz::fresh_run(g_dir->path());
  std::string_view in = tovel::fuzz::as_text(data, size);
  std::size_t jhr_len = std::min<std::size_t>(data[0] | (data[1] << 8), size - 4);
  std::size_t jdx_len = std::min<std::size_t>(data[2] | (data[3] << 8), size - 4 - jhr_len);
  in.remove_prefix(4);
  g_dir->write("b.jhr", in.substr(0, jhr_len));
  g_dir->write("b.jdx", in.substr(jhr_len, jdx_len));
  g_dir->write("b.jdt", in.substr(jhr_len + jdx_len));
  g_dir->write("b.jlr", std::string(16, '\x01'));

  JamBase base(g_dir->path() + "b");
  if (!base.open().ok()) return 0;
  JamHdrInfo info;
  std::uint32_t count = 0;
  if (base.read_info(&info).ok() && base.index_count(&count).ok()) {
    FUZZ_CHECK(count == jdx_len / 8);
    for (std::uint32_t pos = 0; pos < count; ++pos) {
      JamStored msg;
      if (!base.read_index(pos, &msg.index).ok() || msg.index.deleted()) continue;
      if (!base.read_header(msg.index, &msg.header).ok()) continue;
      if (!base.read_body(&msg).ok()) continue;
      FUZZ_CHECK(msg.text.size() <= msg.header.txt_len);
      tovel::message::MsgHeader h;
      tovel::message::LineList lines;
      jam_to_msg(msg.header, msg.subfields, msg.text, 0, h, lines);
      tovel::fuzz::check_pieces(lines);
      FUZZ_CHECK(h.from_name.size() <= 35 && h.to_name.size() <= 35 && h.subject.size() <= 71);
      // Written back, the message reads the same.
      JamEncoded enc = text_to_jam(h, lines);
      JamMsgHeader again = msg.header;
      msg_to_jam_header(h, enc, false, 0, 0, again);
      tovel::message::MsgHeader h2;
      tovel::message::LineList lines2;
      jam_to_msg(again, decode_subfields(enc.subfields), enc.text, 0, h2, lines2);
      FUZZ_CHECK(h2.from_name == h.from_name && h2.to_name == h.to_name && h2.subject == h.subject);
    }
  }
  base.close();
  (void)base.pack("FUZZ");
  return 0;
}
