// The current-message state and the once-per-message summary line of the log.
#include "message/msg.h"

#include "core/log.h"

namespace tovel::message {
std::string cut_field(std::string_view text, std::size_t max) {
  return std::string(text.substr(0, max));
}

std::int64_t text_length(Current& m) {
  // Zero doubles as "not counted yet", so an empty text is simply counted again on the next call.
  if (m.CurMsg.text_length == 0) {
    std::int64_t total = 0;
    for (const TextLine& l : m.MsgText) total += static_cast<std::int64_t>(l.size());
    m.CurMsg.text_length = total;
  }
  return m.CurMsg.text_length;
}

std::string attributes_text(const MsgHeader& h) {
  std::string text = flags_text(attr_names(), h.attr);
  std::string kludge = flags_text(flags_kludge_words(), h.kludge_flags);
  std::string internal = flags_text(int_flag_names(), h.int_flags);
  if (!kludge.empty()) text += " " + kludge;
  if (!internal.empty()) text += " " + internal;
  return text.substr(0, kTextLineMax);
}

void log_message_summary(Current& m) {
  MsgHeader& h = m.CurMsg;
  if (h.int_flags & kIntSummaryLogged) return;
  h.int_flags |= kIntSummaryLogged;
  if (!log_wanted(1)) return;
  // Mail being created has no number yet: "new" says so.
  std::string number = m.CurMsgNum == 0 ? "new" : std::to_string(m.CurMsgNum);
  logf(1, "%s %s (%s) -> %s (%s)\n", number.c_str(), h.from_name.c_str(),
       format_addr(h.orig).c_str(), h.to_name.c_str(), format_addr(h.dest).c_str());
}

}  // namespace tovel::message
