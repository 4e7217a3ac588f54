// The current message: its header record CurMsg, the copy OldMsg taken as it was read,
// its number CurMsgNum, its line list MsgText and the copies of its Via lines ViaList.
//
// The system works on one message at a time. The state lives in the message subsystem's
// part of the run state (message/state.h), so a fresh run state is a fresh message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message/address.h"
#include "message/text.h"
#include "message/vocab.h"

namespace tovel {
struct RunState;
}

namespace tovel::message {

// FidoNet field limits of the header texts.
inline constexpr std::size_t kNameMax = 35;
inline constexpr std::size_t kSubjectMax = 71;
inline constexpr std::size_t kDateMax = 20;
inline constexpr std::size_t kHeaderValueMax = 127;  // aka_domain, intl, reply, msgid

// The header record. Copied whole by value: new mail is built from a copy.
struct MsgHeader {
  FtnAddress dest;
  FtnAddress orig;
  std::string from_name;  // at most kNameMax
  std::string to_name;    // at most kNameMax
  std::string subject;    // at most kSubjectMax
  std::string date;       // FTS-0001 date text, at most kDateMax
  std::uint16_t attr = 0;
  std::uint16_t kludge_flags = 0;  // words of the FLAGS kludge
  std::uint32_t int_flags = 0;
  std::uint16_t flavour = 0;
  FtnAddress route_to;             // the system the message goes to next
  std::string aka_domain;          // domain of the own address chosen for the message
  std::string intl;                // INTL value; empty if none or invalid
  std::string reply;               // REPLY value
  std::string msgid;               // MSGID value
  std::int32_t loop_count = 0;     // returns after an own Via
  std::int32_t body_lines = 0;     // elements that are neither kludge, tear nor origin lines
  std::int64_t text_length = 0;    // bytes of MsgText; 0 until asked for (see text_length)
  std::int64_t msg_time = 0;       // the date as seconds since 1970, set by the readers
  std::int64_t last_via_time = 0;  // stamp of the own last Via line
  FtnAddress orig_before_origin;   // orig before the origin-line address replaced it
};

struct Current {
  MsgHeader CurMsg;
  MsgHeader OldMsg;
  long CurMsgNum = 0;  // 0: no message in memory
  LineList MsgText;
  LineList ViaList;  // one element per Via line, the whole line, ended with "\r"
  // The lines of a text no longer needed, kept for a reader to fill with the next message
  // (message::split_text_into reuses them): never part of the message in memory.
  LineList spare_text;
  // The key the packet reader gave a message read out of a packet, unique in the run; 0
  // for every other message. IsDupe records such a message only once its packet is saved
  // without it (support/dupes.h). Not part of the header: new mail built from a copy of
  // CurMsg is not from the packet.
  std::uint64_t packet_key = 0;
  // A Move out of a packet failed and left the message in memory: it is counted as mail
  // left for a later run until the script files or kills it after all.
  bool counted_as_left = false;
};

// The current message of this run.
Current& current(RunState& r);

// At most `max` bytes of `text`: a header field taken from outside input.
std::string cut_field(std::string_view text, std::size_t max);

// The total length of MsgText, computed on the first call after parse_msg and kept;
// later edits of the text do not change it.
std::int64_t text_length(Current& m);

// The attribute text of a header: the attribute names, then a blank and the FLAGS words
// when there are any, then a blank and the internal flag names when there are any; at most
// 255 characters.
std::string attributes_text(const MsgHeader& h);

// Writes "num from (orig) -> to (dest)" at level 1 once per message (the summary-logged
// flag in int_flags remembers it).
void log_message_summary(Current& m);

}  // namespace tovel::message
