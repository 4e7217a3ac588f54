#include "operations/new_mail.h"

#include <cctype>

#include "core/ascii.h"
#include "core/log.h"
#include "core/run.h"
#include "core/version.h"
#include "message/dates.h"
#include "message/edit.h"
#include "message/seen_by.h"

namespace tovel::operations {

using message::FtnAddress;
using message::LineList;
using message::LineMode;

message::MsgHeader build_new_header(const message::MsgHeader& base, const NewMsgArgs& args) {
  message::MsgHeader h = base;
  h.dest = args.dest;
  h.orig = args.orig;
  h.from_name = args.from_name;
  h.to_name = args.to_name;
  h.subject = args.subject;
  h.attr = args.attr;
  h.kludge_flags = args.kludge_flags;
  h.int_flags = args.int_flags;
  // Date 0 means that none was given. Text and number are set together so that both name the same
  // moment.
  if (args.date != 0) {
    h.date = message::format_fts_date(args.date);
    h.msg_time = args.date;
  }
  return h;
}

namespace {

// The base text, with the SEEN-BY and PATH lines of -b when it is echomail.
LineList base_text(const LineList& base, const NewMsgArgs& args) {
  if (!args.forwarding) return base;
  if (!args.area_tag && !message::area_tag(base)) {
    log_msg(4, "new mail: netmail, SEEN-BY and PATH (-b) left alone\n");
    return base;
  }
  return message::forward_trail(base, *args.forwarding);
}

}  // namespace

LineList build_new_text(const LineList& base, const NewMsgArgs& args, const FtnAddress& new_orig) {
  LineList lines = base_text(base, args);
  if (args.tpl) message::insert_lines(lines, *args.tpl, args.tpl_line, LineMode::kBody);
  if (args.text) message::insert_lines(lines, *args.text, args.text_line, LineMode::kBody);
  if (args.area_tag) {
    lines.insert(lines.begin(), "AREA:" + to_upper(*args.area_tag) + "\r");
  }
  if (args.tearline) {
    message::insert_lines(lines, {"--- " + *args.tearline + "\r"}, -1, LineMode::kBody);
  }
  if (args.origin) {
    std::string line = " * Origin: " + *args.origin + " (" + message::format_addr(new_orig) + ")\r";
    message::insert_lines(lines, {line}, -1, LineMode::kBody);
  }
  return lines;
}

LineList bounce_text(const LineList& lines) {
  LineList out;
  for (std::size_t i = 0; i < lines.size();) {
    const std::size_t end = message::line_end(lines, i);
    const std::string& first = lines[i];
    // A long line is held in several pieces and only the first one shows its kind, so the test on
    // it decides for every piece up to end.
    if (!message::is_kludge_line(first) || message::is_via_line(first)) {
      const std::size_t at = out.size();
      out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(i),
                 lines.begin() + static_cast<std::ptrdiff_t>(end));
      if (message::is_origin_line(first)) {
        // Index 3 is the O of " * Origin"; at is the copy's first piece, so the input stays as it
        // was.
        out[at][3] = '0';
      } else if (message::is_tearline(first)) {
        out[at][1] = '+';
      }
    }
    i = end;
  }
  return out;
}

}  // namespace tovel::operations
