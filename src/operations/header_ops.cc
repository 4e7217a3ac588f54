// The header functions of a script that change addresses and the date of the message in
// memory: AddIntl puts an INTL line at the top of its text, ChangeFrom and ChangeTo
// readdress it (operations/readdress.h) and bring its control lines into line, and
// SetMessageTime dates it. ChangeFrom, ChangeTo and SetMessageTime mark it changed, so that
// the write-back stores it; AddIntl does not: its line goes with the next change or copy.

#include "operations/header_ops.h"

#include <string>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "message/dates.h"
#include "message/edit.h"
#include "message/msg.h"
#include "message/text.h"
#include "message/vocab.h"
#include "operations/control_lines.h"
#include "operations/readdress.h"
#include "operations/rexx_functions.h"

namespace tovel::operations {
namespace {

bool has_intl_line(const message::LineList& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (message::line_starts_at(lines, i) && istarts_with(lines[i], "\x01INTL")) return true;
  }
  return false;
}

// ChangeFrom (`orig`) and ChangeTo: the address readdressed, then the control lines that
// name it. Echomail names only its origin (MSGID, origin line), and carries no INTL.
void change_address(RexxCall& call, bool orig) {
  call.need_args(1);
  if (!call.has(0)) fatal(call.prefix() + " argument invalid or missing\n");
  if (no_message_in_memory(call)) return;
  RunState& r = call.state();
  message::Current& m = message::current(r);
  const std::string text = call.arg(0, kReaddressArgMax, kArgTrim | kArgExpand);
  readdress(r, text, orig ? m.CurMsg.orig : m.CurMsg.dest, call.prefix());
  bases::Area* area = bases::current_area(r);
  const bool echo = area != nullptr && config::is_echo_area(r, area->kind(), area->tag());
  if (!echo) {
    change_netmail_kludges(r, m.CurMsg, m.MsgText,
                           area != nullptr ? config::area_system(r, area->tag()) : "");
  } else if (orig) {
    m.CurMsg.intl.clear();
    change_echomail_kludges(r, m.CurMsg, m.MsgText);
  }
  m.CurMsg.int_flags |= message::kIntChanged;
}

}  // namespace
}  // namespace tovel::operations

namespace tovel {

void rx_add_intl(RexxCall& call) {
  call.need_args(0);
  if (operations::no_message_in_memory(call)) return;
  message::Current& m = message::current(call.state());
  const std::string prefix = call.prefix();
  if (m.CurMsg.int_flags & message::kIntIntl) {
    logf(3, "%s INTL already present (the attr set)\n", prefix.c_str());
    return;
  }
  if (operations::has_intl_line(m.MsgText)) {
    logf(3, "%s error: INTL already present but the attribute NOT set ???\n", prefix.c_str());
    return;
  }
  message::FtnAddress dest = m.CurMsg.dest;
  message::FtnAddress orig = m.CurMsg.orig;
  dest.point = 0;
  orig.point = 0;
  const message::LineList line{"\x01INTL " + message::format_addr(dest) + " " +
                               message::format_addr(orig) + "\r"};
  message::insert_lines(m.MsgText, line, 0, message::LineMode::kRaw);
  log_summary();
  log_msg(1, "   INTL added\n");
}

void rx_change_from(RexxCall& call) {
  operations::change_address(call, true);
}

void rx_change_to(RexxCall& call) {
  operations::change_address(call, false);
}

void rx_set_message_time(RexxCall& call) {
  call.need_max_args(1);
  if (operations::no_message_in_memory(call)) return;
  message::Current& m = message::current(call.state());
  // The reader takes at most kDateArgMax characters: a longer text is no date.
  const std::string text = trim_blanks(call.raw(0).value_or(""));
  std::int64_t t = os::now();
  if (!text.empty()) {
    t = message::parse_msg_date(text, message::kDateArgMax);
    if (t == 0) {
      logf(0, "%s incorrect date format `%s', ignored\n", call.prefix().c_str(),
           text.substr(0, message::kDateArgMax).c_str());
      return;
    }
  }
  m.CurMsg.msg_time = t;
  m.CurMsg.date = message::format_fts_date(t);
  log_summary();
  logf(1, "   SetMessageTime: %s\n", m.CurMsg.date.c_str());
  m.CurMsg.int_flags |= message::kIntChanged;
}

}  // namespace tovel
