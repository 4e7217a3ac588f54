// The filing operations of a script: CopyArea writes a copy of the message in memory into
// another area, Move copies it and then deletes the original, Kill deletes it.
//
// A Move deletes the original only after the copy was written: a copy that fails leaves the
// message where it was, and the function gives the empty text. Out of a packet the message
// also stays in memory, so that the script may still file it elsewhere and the packet is
// rebuilt with it otherwise; from other areas it is dropped from memory (the original on
// disk untouched).

#include <span>
#include <string>
#include <vector>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/run_state.h"
#include "message/edit.h"
#include "message/macros.h"
#include "message/msg.h"
#include "message/vocab.h"
#include "nodelist/routing.h"
#include "operations/control_lines.h"
#include "operations/new_mail.h"
#include "operations/new_msg_args.h"
#include "operations/rexx_functions.h"

namespace tovel::operations {
namespace {

// Arguments after the area tag that are read; more are ignored.
constexpr std::size_t kMaxOptions = 9;

enum class Filing { kCopy, kMove };

struct FilingWords {
  const char* log_name;  // "copyarea", "move"
  bool log_flags;        // the FLAGS adjustment has its own log line
  const char* done;      // "Copied", "Moved"
};

FilingWords words_of(Filing op) {
  if (op == Filing::kCopy) return {"copyarea", true, "Copied"};
  return {"move", false, "Moved"};
}

void need_string_args(const RexxCall& call, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!call.has(i)) fatal(call.prefix() + " argument invalid or missing\n");
  }
}

// Drops the message in memory so that nothing of it is written back. One an earlier Move
// left for a later run is not left after all.
void drop_message(RunState& r, message::Current& m) {
  if (m.counted_as_left) note_trouble(r, Trouble::kMailLeft, -1);
  m.counted_as_left = false;
  m.spare_text = std::move(m.MsgText);
  m.MsgText.clear();
  m.ViaList.clear();
  m.CurMsg.int_flags = 0;
  m.CurMsg.kludge_flags = 0;
  m.CurMsgNum = 0;
}

// When the copy's text is the text of the message `m` less some pieces at its end, how
// many: no option adds or rewrites lines, an echomail copy keeps its origin, has no FLAGS
// and loses at most the Via lines at its end, a netmail copy keeps its addresses and FLAGS,
// and no kludges are invalidated. nullopt when the copy needs a text of its own.
std::optional<std::size_t> text_as_is(const NewMsgArgs& args, const message::MsgHeader& header,
                                      const message::Current& m, bool echo, bool new_orig,
                                      bool new_dest) {
  if (args.tpl || args.text || args.area_tag || args.tearline || args.origin || args.forwarding) {
    return std::nullopt;
  }
  if (header.int_flags & (message::kIntInvalidvias | message::kIntInvkludges)) return std::nullopt;
  if (echo) {
    if (new_orig || header.kludge_flags != 0) return std::nullopt;
    return message::dropped_tail(m.MsgText);
  }
  if (new_orig || new_dest || header.kludge_flags != m.CurMsg.kludge_flags) return std::nullopt;
  return 0;
}

// The last pieces of a text taken off while the rest is written, and put back after.
class TailAside {
 public:
  TailAside(message::LineList& lines, std::size_t count) : lines_(lines) {
    const auto from = lines.end() - static_cast<std::ptrdiff_t>(count);
    tail_.assign(std::make_move_iterator(from), std::make_move_iterator(lines.end()));
    lines.erase(from, lines.end());
  }
  ~TailAside() {
    lines_.insert(lines_.end(), std::make_move_iterator(tail_.begin()),
                  std::make_move_iterator(tail_.end()));
  }
  TailAside(const TailAside&) = delete;
  TailAside& operator=(const TailAside&) = delete;

 private:
  message::LineList& lines_;
  message::LineList tail_;
};

// The copy of the message in memory as the options of `call` make it, added to the area
// named by its first argument. The number the area gave it, 0 on failure.
long file_copy(const RexxCall& call, Filing op) {
  const FilingWords w = words_of(op);
  const std::string prefix = call.prefix();
  RunState& r = call.state();
  message::Current& m = message::current(r);

  // Tags are compared whole: a tag cut short could name another area.
  std::string tag = unquote(trim_blanks(call.raw(0).value_or("")));
  tag = expand_arg(r, tag, config::kAreaTagMax);
  std::vector<std::string> options;
  std::size_t count = std::min(call.argc(), kMaxOptions + 1);
  for (std::size_t i = 1; i < count; ++i) {
    options.push_back(message::expand_macros_unbounded(r, unquote(trim_blanks(*call.raw(i)))));
  }

  NewMsgArgs args = NewMsgArgs::from_header(m.CurMsg);
  auto kind = config::area_kind(r, tag);
  if (!kind) fatalf("%s unknown area `%s'\n", prefix.c_str(), to_upper(tag).c_str());
  const bool echo = config::is_echo_area(r, *kind, tag);
  if (echo) {
    args.attr = 0;
    args.kludge_flags = 0;
  }
  get_new_msgarg(r, options, prefix, args);

  log_summary();
  message::MsgHeader header = build_new_header(m.CurMsg, args);
  const bool new_orig = !message::addr_equal(args.orig, m.CurMsg.orig);
  const bool new_dest = !message::addr_equal(args.dest, m.CurMsg.dest);
  if (!echo) apply_route_option(r, args.route, header);
  // Most copies are the message as it is (but for the Via lines at its end): its lines are
  // written from where they are.
  const std::optional<std::size_t> as_is = text_as_is(args, header, m, echo, new_orig, new_dest);
  message::LineList text;
  if (!as_is) text = build_new_text(m.MsgText, args, args.orig);

  if (as_is) {
    // Nothing of the text changes (see text_as_is).
  } else if (echo) {
    message::drop_address_kludges(text);
    if (new_orig) {
      logf(4, "%s: changing echomail kludges\n", w.log_name);
      change_echomail_kludges(r, header, text);
    }
  } else if (new_dest || new_orig) {
    logf(4, "%s: changing netmail kludges\n", w.log_name);
    bases::Area* area = bases::current_area(r);
    change_netmail_kludges(r, header, text, area ? config::area_system(r, area->tag()) : "");
  }
  if (echo || header.kludge_flags != m.CurMsg.kludge_flags) {
    if (w.log_flags) log_msg(4, "copyarea: adjust FLAGS kludge\n");
    if (!as_is) {
      message::set_flags_kludge(
          text, message::flags_text(message::flags_kludge_words(), header.kludge_flags));
    }
  }
  if (header.int_flags & message::kIntInvalidvias) {
    logf(2, "%s: invalidate vias\n", w.log_name);
    message::invalidate_vias(text);
  }
  if (header.int_flags & message::kIntInvkludges) {
    logf(2, "%s: invalidate kludges\n", w.log_name);
    message::invalidate_kludges(text, *kind == AreaKind::kText);
  }

  const bases::pkt::PktHeader* pkt_header = args.pkt_header ? &*args.pkt_header : nullptr;
  long number = 0;
  if (as_is) {
    TailAside aside(m.MsgText, *as_is);
    number = bases::add_msg(r, *kind, tag, header, m.MsgText, pkt_header);
  } else {
    number = bases::add_msg(r, *kind, tag, header, text, pkt_header);
  }
  if (number <= 0) {
    if (op == Filing::kCopy) log_msg(0, "error: CopyArea failed\n");
    return 0;
  }
  if (is_stored_base(*kind)) {
    logf(1, "   %ld created in %s\n", number, to_upper(tag).c_str());
  }
  logf(1, "   %s to area %s\n", w.done, to_upper(tag).c_str());
  ++r.msgs_written;
  return number;
}

// CopyArea and Move: the checks both make before anything is copied. False when there is
// no message to copy.
bool start_filing(RexxCall& call) {
  if (call.argc() == 0) fatal(call.prefix() + " argument count\n");
  need_string_args(call, std::min(call.argc(), kMaxOptions + 1));
  if (message::current(call.state()).CurMsgNum == 0) {
    logf(3, "%s no active message in memory\n", call.prefix().c_str());
    return false;
  }
  return true;
}

}  // namespace
}  // namespace tovel::operations

namespace tovel {

void rx_copy_area(RexxCall& call) {
  using namespace operations;
  if (!start_filing(call)) return;
  if (file_copy(call, Filing::kCopy) > 0) call.set_result(bases::last_written(call.state()));
}

void rx_move(RexxCall& call) {
  using namespace operations;
  if (!start_filing(call)) return;
  // The original goes only once its copy is written.
  RunState& r = call.state();
  message::Current& m = message::current(r);
  const bool copied = file_copy(call, Filing::kMove) > 0;
  if (copied && bases::kill_msg(r, m)) {
    call.set_result(bases::last_written(r));
    drop_message(r, m);
    return;
  }
  log_msg(0, call.prefix() + " move failed\n");
  bases::Area* area = bases::current_area(r);
  if (!copied && area != nullptr && is_packet_kind(area->kind())) {
    // A packet is rebuilt from the messages left in memory: this one stays there as it is,
    // for another Move of the script, or else for the packet and a later run.
    if (!m.counted_as_left) note_trouble(r, Trouble::kMailLeft);
    m.counted_as_left = true;
    return;
  }
  drop_message(r, m);
}

void rx_kill(RexxCall& call) {
  using namespace operations;
  if (call.argc() != 0) fatal(call.prefix() + " argument count\n");
  RunState& r = call.state();
  message::Current& m = message::current(r);
  if (m.CurMsgNum == 0) {
    logf(3, "%s no active message in memory\n", call.prefix().c_str());
    return;
  }
  log_summary();
  if (bases::kill_msg(r, m)) {
    log_msg(1, "   Killed\n");
  } else {
    log_msg(0, "error: Kill failed\n");
  }
  drop_message(r, m);
}

}  // namespace tovel
