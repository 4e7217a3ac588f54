// The REXX functions that read the current message out: GetTo, GetFrom, GetSubject and
// GetTime as texts, GetHdr, GetText, GetKludges, GetVias, GetMsg and GetRawMsg into stems.
// Without a message in memory they log it at level 3 and give the empty text.
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/run_state.h"
#include "message/msg.h"
#include "message/queries.h"
#include "message/rexx_functions.h"

namespace tovel {
namespace {

constexpr std::size_t kStemNameMax = 120;

// The message in memory, or null after the level-3 line `absent` (the function's prefix
// and "no active message in memory" when not given).
const message::Current* in_memory(const RexxCall& call, const char* absent = nullptr) {
  const message::Current& m = message::current(call.state());
  if (m.CurMsgNum != 0) return &m;
  log_msg(3, absent != nullptr ? std::string(absent)
                               : call.prefix() + " no active message in memory\n");
  return nullptr;
}

// GetTo, GetFrom, GetSubject, GetTime: one field of the header as a text.
template <typename Field>
void header_text(RexxCall& call, const char* absent, Field&& field) {
  call.need_args(0);
  call.set_result(std::string());
  if (const message::Current* m = in_memory(call, absent)) call.set_result(field(m->CurMsg));
}

// The stem a function fills: upper case, ending with ".". `flags` say how the name is taken.
std::string stem_name(const RexxCall& call, unsigned flags) {
  call.need_args(1);
  if (!call.has(0)) fatal(call.prefix() + " argument invalid or missing\n");
  std::string name = to_upper(call.arg(0, kStemNameMax, flags));
  if (name.empty() || name.back() != '.') name += '.';
  return name;
}

// GetText, GetKludges, GetVias: a name the interpreter refuses is an incorrect call.
template <typename Lines>
void list_to_stem(RexxCall& call, Lines&& lines) {
  std::string stem = stem_name(call, kArgTrim);
  call.set_result(std::string());
  const message::Current* m = in_memory(call);
  if (m == nullptr) return;
  if (!set_stem_list(stem, lines(*m))) call.set_incorrect_call();
}

// GetMsg, GetRawMsg: a name the interpreter refuses ends the run.
void pieces_to_stem(RexxCall& call, bool mask) {
  std::string stem = stem_name(call, kArgTrim | kArgExpand);
  call.set_result(std::string());
  const message::Current* m = in_memory(call);
  if (m == nullptr) return;
  set_stem_list_or_fatal(stem, message::piece_texts(m->MsgText, mask));
}

}  // namespace

void rx_get_to(RexxCall& call) {
  header_text(call, "getTo: no active message in memory\n",
              [](const message::MsgHeader& h) { return message::party_text(h.dest, h.to_name); });
}

void rx_get_from(RexxCall& call) {
  header_text(call, "getFrom: no active message in memory\n",
              [](const message::MsgHeader& h) { return message::party_text(h.orig, h.from_name); });
}

void rx_get_time(RexxCall& call) {
  header_text(call, "getTime: no active message in memory\n",
              [](const message::MsgHeader& h) { return h.date; });
}

void rx_get_subject(RexxCall& call) {
  header_text(call, "getSubj: no active message in memory\n",
              [](const message::MsgHeader& h) { return h.subject; });
}

// GetHdr(stem): elements 0 to 6, no count.
void rx_get_hdr(RexxCall& call) {
  std::string stem = stem_name(call, kArgTrim);
  call.set_result(std::string());
  const message::Current* m = in_memory(call);
  if (m == nullptr) return;
  auto fields = message::header_fields(m->CurMsg);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!set_stem_var(stem, i, fields[i])) {
      call.set_incorrect_call();
      return;
    }
  }
}

void rx_get_text(RexxCall& call) {
  list_to_stem(call, [](const message::Current& m) { return message::body_texts(m.MsgText); });
}

void rx_get_kludges(RexxCall& call) {
  list_to_stem(call, [](const message::Current& m) { return message::kludge_texts(m.MsgText); });
}

void rx_get_vias(RexxCall& call) {
  list_to_stem(call, [](const message::Current& m) { return message::via_texts(m.ViaList); });
}

void rx_get_msg(RexxCall& call) {
  pieces_to_stem(call, true);
}

void rx_get_raw_msg(RexxCall& call) {
  pieces_to_stem(call, false);
}

}  // namespace tovel
