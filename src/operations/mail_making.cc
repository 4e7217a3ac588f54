// The operations of a script that make mail as a whole: CreateMail writes a new message into
// an area and leaves the message in memory alone; Bounce turns the message in memory into a
// reply to its sender that quotes it; ChangeMail applies the options to the message in
// memory. Bounce and ChangeMail only change the message in memory and mark it changed: the
// write-back of the dispatch writes it over the original.
//
// The quoted text of a bounce comes from another system and is never expanded: only the
// options and the template of the sysop are.

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/run_state.h"
#include "core/version.h"
#include "message/dates.h"
#include "message/edit.h"
#include "message/macros.h"
#include "message/msg.h"
#include "message/parse.h"
#include "message/vocab.h"
#include "operations/control_lines.h"
#include "operations/new_mail.h"
#include "operations/new_msg_args.h"
#include "operations/rexx_functions.h"

namespace tovel::operations {
namespace {

using message::FtnAddress;
using message::LineList;
using message::MsgHeader;

// Arguments that are read; more are ignored.
constexpr std::size_t kMaxArgs = 10;

// An address no option has set yet.
FtnAddress unset_address() {
  FtnAddress a;
  a.zone = message::kAddrAny;
  return a;
}

bool is_unset(const FtnAddress& a) {
  return a.zone == message::kAddrAny;
}

void need_string_args(const RexxCall& call, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!call.has(i)) fatal(call.prefix() + " argument invalid or missing\n");
  }
}

// Option arguments first..min(argc, kMaxArgs) as get_new_msgarg reads them.
std::vector<std::string> read_options(const RexxCall& call, std::size_t first) {
  std::vector<std::string> options;
  const std::size_t count = std::min(call.argc(), kMaxArgs);
  for (std::size_t i = first; i < count; ++i) {
    options.push_back(message::expand_macros_unbounded(call.state(), unquote(trim_blanks(*call.raw(i)))));
  }
  return options;
}

bool no_message(const message::Current& m, const RexxCall& call) {
  if (m.CurMsgNum != 0) return false;
  logf(3, "%s no active message in memory\n", call.prefix().c_str());
  return true;
}

bool current_is_echo(RunState& r) {
  bases::Area* area = bases::current_area(r);
  return area != nullptr && config::is_echo_area(r, area->kind(), area->tag());
}

std::string current_system(RunState& r) {
  bases::Area* area = bases::current_area(r);
  return area != nullptr ? config::area_system(r, area->tag()) : std::string();
}

void invalidate_vias_if(const MsgHeader& h, LineList& text, const char* who) {
  if (!(h.int_flags & message::kIntInvalidvias)) return;
  logf(2, "%s: invalidate vias\n", who);
  message::invalidate_vias(text);
}

void invalidate_kludges_if(const MsgHeader& h, LineList& text, const char* who, bool all) {
  if (!(h.int_flags & message::kIntInvkludges)) return;
  logf(2, "%s: invalidate kludges\n", who);
  message::invalidate_kludges(text, all);
}

// The message in memory of run `r` becomes `h` with `text`, marked for the write-back.
void replace_message(RunState& r, MsgHeader h, LineList text) {
  message::Current& m = message::current(r);
  h.int_flags |= message::kIntChanged;
  m.CurMsg = std::move(h);
  m.MsgText = std::move(text);
  ++r.msgs_written;
}

// Puts the message in memory `m` back as it was when this was made.
class SavedCurrent {
 public:
  explicit SavedCurrent(message::Current& m) : m_(m), header_(m.CurMsg), number_(m.CurMsgNum) {}
  ~SavedCurrent() {
    m_.CurMsg = std::move(header_);
    m_.CurMsgNum = number_;
  }
  SavedCurrent(const SavedCurrent&) = delete;
  SavedCurrent& operator=(const SavedCurrent&) = delete;

 private:
  message::Current& m_;
  MsgHeader header_;
  long number_;
};

}  // namespace
}  // namespace tovel::operations

namespace tovel {

void rx_create_mail(RexxCall& call) {
  using namespace operations;
  const std::string prefix = call.prefix();
  if (call.argc() < 2) fatal(prefix + " argument count\n");
  need_string_args(call, std::min(call.argc(), kMaxArgs));
  RunState& r = call.state();

  // Tags are compared whole: a tag cut short could name another area.
  std::string tag = unquote(trim_blanks(*call.raw(0)));
  tag = expand_arg(r, tag, config::kAreaTagMax);
  if (tag.empty()) {
    if (bases::Area* area = bases::current_area(r)) tag = area->tag();
  }
  auto kind = config::area_kind(r, tag);
  if (!kind) fatalf("%s unknown area `%s'\n", prefix.c_str(), to_upper(tag).c_str());

  std::vector<std::string> options = read_options(call, 1);
  options[0] = "-t " + options[0];
  NewMsgArgs args;
  args.orig = unset_address();
  args.from_name = kProgramName;
  args.dest = unset_address();
  args.to_name = "Sysop";
  args.subject = "Automatically created mail";
  args.attr = message::kAttrLocal;
  get_new_msgarg(r, options, prefix, args);

  if (is_unset(args.dest)) {
    fatalf("%s To addr not defined: `%s'\n", prefix.c_str(), options[0].c_str() + 3);
  }
  const FtnAddress own = message::match_aka(r, config::area_system(r, tag), args.dest).address;
  if (is_unset(args.orig)) args.orig = own;
  const bool echo = config::is_echo_area(r, *kind, tag) || args.area_tag.has_value();
  if (!echo) args.attr |= message::kAttrPrivate;

  MsgHeader base;
  base.msg_time = os::now();
  base.date = message::format_fts_date(base.msg_time);
  MsgHeader header = build_new_header(base, args);
  header.flavour = message::flavour_of(header.attr, header.kludge_flags);
  header.route_to = header.dest;
  if (header.orig.domain.empty()) header.orig.domain = own.domain;
  LineList text = build_new_text(new_mail_kludges(r, header, echo), args, header.orig);

  long number = 0;
  {
    // The new message stands in memory while it is added, so that the log names it.
    message::Current& m = message::current(r);
    SavedCurrent saved(m);
    m.CurMsg = header;
    m.CurMsgNum = 0;
    log_summary();
    if (!echo) {
      apply_route_option(r, args.route, header);
      message::append_via_line(r, text, own);
      invalidate_vias_if(header, text, "CreateMail");
    }
    invalidate_kludges_if(header, text, "CreateMail", *kind == AreaKind::kText);
    number =
        bases::add_msg(r, *kind, tag, header, text, args.pkt_header ? &*args.pkt_header : nullptr);
  }
  if (number <= 0) fatal("error: CreateMail failed\n");
  if (is_stored_base(*kind)) {
    logf(1, "   %ld created in %s\n", number, to_upper(tag).c_str());
  }
  logf(1, "   Mail created in area %s\n", to_upper(tag).c_str());
  ++r.msgs_written;
  call.set_result(bases::last_written(r));
}

void rx_bounce(RexxCall& call) {
  using namespace operations;
  need_string_args(call, std::min(call.argc(), kMaxArgs));
  RunState& r = call.state();
  const message::Current& m = message::current(r);
  if (no_message(m, call)) return;
  const bool echo = current_is_echo(r);

  NewMsgArgs args;
  args.from_name = std::string(kProgramName) + " " + kVersion;
  args.to_name = m.CurMsg.from_name;
  args.subject = m.CurMsg.subject;
  args.attr = message::kAttrLocal | (echo ? 0 : message::kAttrPrivate);
  std::vector<std::string> options = read_options(call, 0);
  if (!options.empty()) get_new_msgarg(r, options, call.prefix(), args);

  log_summary();
  const FtnAddress own = message::match_aka(r, current_system(r), m.CurMsg.orig).address;
  MsgHeader base;
  base.route_to = m.CurMsg.orig;
  base.dest = m.CurMsg.orig;
  base.orig = own;
  // Dated now in the stored time too: bases that keep only the time would show 1970.
  base.msg_time = os::now();
  base.date = message::format_fts_date(base.msg_time);
  MsgHeader header = build_new_header(base, args);
  // Options -t and -f name other people, never other systems.
  header.dest = m.CurMsg.orig;
  header.orig = own;

  LineList quoted = m.MsgText;
  message::invalidate_vias(quoted);
  LineList text = new_mail_kludges(r, header, echo);
  message::insert_lines(text, bounce_text(quoted), -1, message::LineMode::kBody);
  text = build_new_text(text, args, own);
  message::append_via_line(r, text, own);
  if (echo) {
    message::drop_address_kludges(text);
  } else {
    apply_route_option(r, args.route, header);
  }
  invalidate_vias_if(header, text, "Bounce");
  invalidate_kludges_if(header, text, "Bounce", false);

  replace_message(r, std::move(header), std::move(text));
  log_msg(1, "   Bounced\n");
}

void rx_change_mail(RexxCall& call) {
  using namespace operations;
  if (call.argc() == 0) fatal(call.prefix() + " argument count\n");
  need_string_args(call, std::min(call.argc(), kMaxArgs));
  RunState& r = call.state();
  const message::Current& m = message::current(r);
  if (no_message(m, call)) return;
  const bool echo = current_is_echo(r);

  NewMsgArgs args = NewMsgArgs::from_header(m.CurMsg);
  get_new_msgarg(r, read_options(call, 0), call.prefix(), args);

  MsgHeader header = build_new_header(m.CurMsg, args);
  LineList text = build_new_text(m.MsgText, args, args.orig);
  if (echo) {
    message::drop_address_kludges(text);
    if (!message::addr_equal(header.orig, m.CurMsg.orig)) change_echomail_kludges(r, header, text);
  } else {
    apply_route_option(r, args.route, header);
    if (!message::addr_equal(header.dest, m.CurMsg.dest) ||
        !message::addr_equal(header.orig, m.CurMsg.orig)) {
      change_netmail_kludges(r, header, text, current_system(r));
    }
  }
  if (echo || header.kludge_flags != m.CurMsg.kludge_flags) {
    message::set_flags_kludge(
        text, message::flags_text(message::flags_kludge_words(), header.kludge_flags));
  }
  invalidate_vias_if(header, text, "ChangeMail");
  invalidate_kludges_if(header, text, "ChangeMail", false);

  replace_message(r, std::move(header), std::move(text));
  log_msg(1, "   Message Changed");
}

}  // namespace tovel
