// The three builders every mail-making function uses to make its new message from a base
// message and the options read into NewMsgArgs.
#pragma once

#include "message/msg.h"
#include "message/parse.h"
#include "operations/new_msg_args.h"

namespace tovel::operations {

// A copy of `base` with the addresses, names, subject, attributes and flags of `args`; with
// a date, the date text and msg_time become it. Every other field (route_to, flavour, ...)
// stays the base's.
message::MsgHeader build_new_header(const message::MsgHeader& base, const NewMsgArgs& args);

// A copy of `base` with, in this order: the SEEN-BY and PATH lines of a node sending it on
// (-b: message/seen_by.h; echomail only, the AREA line of `base` or of -e telling), the
// template inserted before its body line, the text before its body line, "AREA:<TAG>" as
// the first line, a tearline "--- <text>" and an origin line " * Origin: <text>
// (<new_orig>)" after the body (before SEEN-BY, PATH and Via lines).
message::LineList build_new_text(const message::LineList& base, const NewMsgArgs& args,
                                 const message::FtnAddress& new_orig);

// The kludges of a new message (message/parse.h).
using message::new_mail_kludges;

// The text of a bounced message as it is quoted in the bounce: every line that is not a
// kludge line, and every Via line, copied whole; in the copy an origin line reads
// " * 0rigin" and a tearline "-+-", so neither counts as one of the bounce's own. SEEN-BY,
// PATH, MSGID and the other kludge lines are left out.
message::LineList bounce_text(const message::LineList& lines);

}  // namespace tovel::operations
