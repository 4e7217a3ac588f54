// The attribute and flavour functions of a script: GetAttribute reads the attribute word,
// the FLAGS words and the internal flags of the message in memory as one text;
// SetAttribute changes them by words given directly or by an ATTRIBUTE block; SetFlavor
// (also registered as SetFlavour) sets the flavour that routing and the outbound use.
//
// The word "!Changed" asks for the changes made to the message to be thrown away: the
// message is dropped from memory without being written back. Out of a packet, which is
// rebuilt from the messages handed back to it, it is handed back unchanged first, so that
// it stays in its packet as it came: discarding changes never deletes a message.

#include <string>
#include <vector>

#include "bases/dispatch.h"
#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "message/edit.h"
#include "message/msg.h"
#include "message/vocab.h"
#include "operations/header_ops.h"
#include "operations/new_msg_args.h"
#include "operations/rexx_functions.h"

namespace tovel::operations {
namespace {

using message::MsgHeader;

// The flag words SetAttribute works on, copied from the message and stored back at the end.
struct AttrWords {
  std::uint16_t attr = 0;
  std::uint16_t kludge_flags = 0;
  std::uint32_t int_flags = 0;
  bool discard = false;  // "!Changed" was applied

  void apply(std::string_view word) {
    if (iequals(word, "!Changed")) discard = true;
    apply_attr_word(word, attr, kludge_flags, int_flags);
  }
};

// "@attribute" or a shorter beginning of it ("@a", "@"): the direct form follows.
bool is_direct_word(std::string_view word) {
  return !word.empty() && istarts_with("@attribute", word);
}

void apply_direct(const std::string& text, const std::string& prefix, AttrWords& w) {
  std::size_t end = text.find_first_of(" \t");
  std::string rest = end == std::string::npos ? std::string() : trim_blanks(text.substr(end));
  logf(4, "SetAttribute: set attribute directly: `%s'\n", rest.c_str());
  if (rest.empty()) fatalf("%s syntax: `%s'\n", prefix.c_str(), text.c_str());
  for (const std::string& word : split_words(rest)) w.apply(word);
}

// The words of the ATTRIBUTE block `text` names; "!NAME" applies them reversed.
void apply_block(RunState& r, const std::string& text, const std::string& prefix, AttrWords& w) {
  const bool invert = !text.empty() && text.front() == '!';
  const std::string name = invert ? text.substr(1) : text;
  if (invert) logf(4, "SetAttribute: set inversed block `%s'\n", name.c_str());
  const auto* b = config::find_block<config::DataType::kAttribute>(r, name);
  if (b == nullptr) fatalf("%s block undefined : `%s'\n", prefix.c_str(), text.c_str());
  for (const config::AttributeLine& line : b->lines) {
    for (const std::string& word : line) {
      if (!invert) {
        w.apply(word);
      } else {
        w.apply(!word.empty() && word.front() == '!' ? word.substr(1) : "!" + word);
      }
    }
  }
}

// The message in memory is let go without its changes being written. A packet gets it back
// as it was read (an unchanged message stays in the packet byte for byte); a message that
// a failed Move left in memory stays counted as mail left, for it is still there.
void discard_message(RunState& r, message::Current& m) {
  bases::Area* area = bases::current_area(r);
  if (area != nullptr && is_packet_kind(area->kind())) {
    m.CurMsg.int_flags &= ~message::kIntChanged;
    (void)bases::update_msg(r);  // a failure is logged; the packet then stays as it is
  }
  log_msg(4, "SetAttribute: changes discarded, message dropped from memory\n");
  m.MsgText.clear();
  m.ViaList.clear();
  m.CurMsg.int_flags = 0;
  m.CurMsg.kludge_flags = 0;
  m.CurMsgNum = 0;
}

// What was stored is now in force: the lines the internal flags ask for, and the log line.
void after_change(message::Current& m) {
  log_summary();
  if (m.CurMsg.int_flags & message::kIntInvalidvias) {
    log_msg(4, "SetAttribute: invalidate vias\n");
    message::invalidate_vias(m.MsgText);
  }
  if (m.CurMsg.int_flags & message::kIntInvkludges) {
    log_msg(4, "SetAttribute: invalidate kludges\n");
    message::invalidate_kludges(m.MsgText, false);
  }
  logf(1, "   Changed Attributes : %s\n", message::attributes_text(m.CurMsg).c_str());
}

}  // namespace

bool no_message_in_memory(const RexxCall& call) {
  if (message::current(call.state()).CurMsgNum != 0) return false;
  logf(3, "%s no active message in memory\n", call.prefix().c_str());
  return true;
}

void set_attribute(RunState& r, const std::string& text, const std::string& prefix) {
  message::Current& m = message::current(r);
  MsgHeader& h = m.CurMsg;
  AttrWords w{h.attr, h.kludge_flags, h.int_flags};
  const std::vector<std::string> words = split_words(text);
  if (!words.empty() && is_direct_word(words[0])) {
    apply_direct(text, prefix, w);
  } else {
    apply_block(r, text, prefix, w);
  }
  if (w.kludge_flags != h.kludge_flags) {
    message::set_flags_kludge(m.MsgText,
                              message::flags_text(message::flags_kludge_words(), w.kludge_flags));
  }
  const bool changed =
      w.attr != h.attr || w.kludge_flags != h.kludge_flags || w.int_flags != h.int_flags;
  if (changed) {
    h.attr = w.attr;
    h.kludge_flags = w.kludge_flags;
    h.int_flags = w.int_flags | message::kIntChanged;
  }
  if (w.discard && (h.int_flags & message::kIntChanged)) return discard_message(r, m);
  if (changed) after_change(m);
}

}  // namespace tovel::operations

namespace tovel {

void rx_get_attribute(RexxCall& call) {
  call.need_args(0);
  if (operations::no_message_in_memory(call)) return;
  call.set_result(message::attributes_text(message::current(call.state()).CurMsg));
}

void rx_set_attribute(RexxCall& call) {
  call.need_args(1);
  if (operations::no_message_in_memory(call)) return;
  std::string text = call.arg(0, operations::kHeaderArgMax, kArgTrim | kArgExpand);
  logf(4, "SetAttribute: attrs string after all expansions: `%s'\n", text.c_str());
  operations::set_attribute(call.state(), text, call.prefix());
}

void rx_set_flavor(RexxCall& call) {
  call.need_max_args(1);
  if (operations::no_message_in_memory(call)) return;
  message::MsgHeader& h = message::current(call.state()).CurMsg;
  if (call.has(0)) {
    for (const std::string& word :
         split_words(call.arg(0, operations::kHeaderArgMax, kArgTrim | kArgExpand))) {
      const bool clear = word.front() == '!';
      const std::int64_t bit = message::flavour_bit(clear ? word.substr(1) : word);
      if (bit < 0) fatalf("%s unknown flavor: `%s'\n", call.prefix().c_str(), word.c_str());
      const auto b = static_cast<std::uint16_t>(bit);
      h.flavour = clear ? static_cast<std::uint16_t>(h.flavour & ~b)
                        : static_cast<std::uint16_t>(h.flavour | b);
    }
  } else {
    h.flavour = message::flavour_of(h.attr, h.kludge_flags);
  }
  log_summary();
  logf(1, "   Changed Flavour to %s\n",
       message::flags_text(message::flavour_names(), h.flavour).c_str());
}

}  // namespace tovel
