// Stored-message files (*.msg) written by other programs: the header and text read from a
// file, written back as a run writes a changed message, and read again.
#include "bases/fido/fido_area.h"
#include "config/settings.h"
#include "fuzz_util.h"
#include "message/parse.h"

namespace {

using namespace tovel::bases::fido;
using namespace tovel::message;

tovel::fuzz::ScratchDir* g_dir = nullptr;

// Reads a message file as a scan of the run does: no larger than MAXMSGSIZE.
tovel::bases::AreaResult read_message(const std::string& path, FidoMessage* out) {
  return read_fido_msg(path, tovel::config::settings(tovel::run()).max_msg_size, out);
}

// The fields a read and a write pass through unchanged (the date is rewritten on reading).
void check_same_header(const FidoHeader& a, const FidoHeader& b) {
  FUZZ_CHECK(a.from_name == b.from_name && a.to_name == b.to_name && a.subject == b.subject);
  FUZZ_CHECK(a.times_read == b.times_read && a.dest_node == b.dest_node &&
             a.orig_node == b.orig_node && a.cost == b.cost && a.orig_net == b.orig_net &&
             a.dest_net == b.dest_net && a.zone_point == b.zone_point && a.reply_to == b.reply_to &&
             a.attr == b.attr && a.next_reply == b.next_reply);
}

// The bytes of a read message written as a new file read back as the same message.
void check_file_bytes(const FidoMessage& msg) {
  std::string path = g_dir->write("2.msg", fido_file_bytes(msg.header, msg.lines));
  FidoMessage again;
  FUZZ_CHECK(read_message(path, &again).ok());
  check_same_header(msg.header, again.header);
  FUZZ_CHECK(join_text(again.lines) == join_text(msg.lines));
}

// The read as a run does it: header into the current message, parse (which may add the own
// Via line), header back, file rewritten in place. Nothing of the text may be lost.
void check_update(const std::string& path, const FidoMessage& msg) {
  Current& m = current(tovel::run());
  m = Current{};
  m.CurMsgNum = 1;
  header_to_msg(msg.header, m.CurMsg);
  m.MsgText = msg.lines;
  parse_msg(tovel::run(), m, "", false);
  FidoHeader header = msg.header;
  msg_to_header(m.CurMsg, header);
  FUZZ_CHECK(update_fido_file(path, header, m.MsgText).ok());
  FidoMessage again;
  FUZZ_CHECK(read_message(path, &again).ok());
  std::string text = join_text(again.lines);
  FUZZ_CHECK(text == join_text(m.MsgText));
  FUZZ_CHECK(text.starts_with(join_text(msg.lines)));
  FUZZ_CHECK(again.header.from_name == msg.header.from_name &&
             again.header.to_name == msg.header.to_name &&
             again.header.subject == msg.header.subject && again.header.attr == msg.header.attr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = tovel::fuzz::start_with_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_dir->wipe();
  tovel::fuzz::fresh_run(g_dir->path());
  std::string path = g_dir->write("1.msg", tovel::fuzz::as_text(data, size));
  FidoMessage msg;
  tovel::bases::AreaResult r = read_message(path, &msg);
  if (size < FidoHeader::kSize) {
    // A cut header is the file's fault, named as such.
    FUZZ_CHECK(r.status == tovel::bases::AreaStatus::kCorrupt && r.file == path);
    return 0;
  }
  FUZZ_CHECK(r.ok());
  tovel::fuzz::check_pieces(msg.lines);
  check_file_bytes(msg);
  check_update(path, msg);
  return 0;
}
