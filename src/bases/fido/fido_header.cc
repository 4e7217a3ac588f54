/*
 * Converts Fido headers between their stored bytes, FidoHeader and the general message header. The
 * byte layout is left to the shared record functions, while the other two functions copy field by
 * field.
 */
#include "bases/fido/fido_header.h"

#include "message/dates.h"

namespace tovel::bases::fido {

Decoded<FidoHeader> FidoHeader::decode(ByteSpan bytes) {
  return decode_record<FidoHeader>(bytes, "header");
}

std::array<std::uint8_t, FidoHeader::kSize> FidoHeader::encode() const {
  return encode_record(*this);
}

void header_to_msg(const FidoHeader& h, message::MsgHeader& msg) {
  msg.from_name = h.from_name;
  msg.to_name = h.to_name;
  msg.subject = h.subject;
  msg.date = h.date;
  // Clears address parts left from an earlier message, since only net and node are set below.
  msg.dest = {};
  msg.orig = {};
  msg.dest.net = h.dest_net;
  msg.dest.node = h.dest_node;
  msg.orig.net = h.orig_net;
  msg.orig.node = h.orig_node;
  msg.attr = h.attr;
  msg.msg_time = message::parse_fts_date(h.date);
}

void msg_to_header(const message::MsgHeader& msg, FidoHeader& h) {
  // Longer values are cut, not refused: a 40-character name keeps 35. Fields not set here, such as
  // reply_to, keep what h held.
  h.from_name = msg.from_name.substr(0, 35);
  h.to_name = msg.to_name.substr(0, 35);
  h.subject = msg.subject.substr(0, 71);
  h.date = msg.date.substr(0, 19);
  h.dest_node = msg.dest.node;
  h.orig_node = msg.orig.node;
  h.orig_net = msg.orig.net;
  h.dest_net = msg.dest.net;
  h.attr = msg.attr;
}

}  // namespace tovel::bases::fido
