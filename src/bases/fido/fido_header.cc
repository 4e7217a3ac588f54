#include "bases/fido/fido_header.h"

#include <algorithm>

#include "core/bytes.h"
#include "message/dates.h"

namespace tovel::bases::fido {
namespace {

constexpr std::size_t kFrom = 0, kTo = 36, kSubject = 72, kDate = 144;
constexpr std::size_t kTimesRead = 164, kDestNode = 166, kOrigNode = 168, kCost = 170;
constexpr std::size_t kOrigNet = 172, kDestNet = 174, kZonePoint = 176, kReplyTo = 184;
constexpr std::size_t kAttr = 186, kNextReply = 188;

}  // namespace

FidoHeader FidoHeader::decode(std::span<const std::uint8_t, kSize> b) {
  FidoHeader h;
  h.from_name = load_fixed_text(b.data() + kFrom, 35);
  h.to_name = load_fixed_text(b.data() + kTo, 35);
  h.subject = load_fixed_text(b.data() + kSubject, 71);
  h.date = load_fixed_text(b.data() + kDate, 19);
  h.times_read = load_le16(b.data() + kTimesRead);
  h.dest_node = load_le16(b.data() + kDestNode);
  h.orig_node = load_le16(b.data() + kOrigNode);
  h.cost = load_le16(b.data() + kCost);
  h.orig_net = load_le16(b.data() + kOrigNet);
  h.dest_net = load_le16(b.data() + kDestNet);
  std::copy_n(b.data() + kZonePoint, 8, h.zone_point.begin());
  h.reply_to = load_le16(b.data() + kReplyTo);
  h.attr = load_le16(b.data() + kAttr);
  h.next_reply = load_le16(b.data() + kNextReply);
  return h;
}

std::array<std::uint8_t, FidoHeader::kSize> FidoHeader::encode() const {
  std::array<std::uint8_t, kSize> b{};
  store_fixed_text(b.data() + kFrom, 36, from_name);
  store_fixed_text(b.data() + kTo, 36, to_name);
  store_fixed_text(b.data() + kSubject, 72, subject);
  store_fixed_text(b.data() + kDate, 20, date);
  store_le16(b.data() + kTimesRead, times_read);
  store_le16(b.data() + kDestNode, dest_node);
  store_le16(b.data() + kOrigNode, orig_node);
  store_le16(b.data() + kCost, cost);
  store_le16(b.data() + kOrigNet, orig_net);
  store_le16(b.data() + kDestNet, dest_net);
  std::copy(zone_point.begin(), zone_point.end(), b.data() + kZonePoint);
  store_le16(b.data() + kReplyTo, reply_to);
  store_le16(b.data() + kAttr, attr);
  store_le16(b.data() + kNextReply, next_reply);
  return b;
}

void header_to_msg(const FidoHeader& h, message::MsgHeader& msg) {
  msg.from_name = h.from_name;
  msg.to_name = h.to_name;
  msg.subject = h.subject;
  msg.date = h.date;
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
