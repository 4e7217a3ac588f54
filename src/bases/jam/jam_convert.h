// A JAM message and the current message: the subfields and text of a stored message turned
// into header fields and the kludge lines of a raw message, and a message's kludges and text
// turned back into subfields and text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bases/jam/jam_records.h"
#include "core/bytes.h"
#include "message/msg.h"

namespace tovel::bases::jam {

// Attribute bits with an FTS-0001 counterpart, both ways; other bits are not carried.
std::uint16_t jam_to_fts_attr(std::uint32_t attribute);
std::uint32_t fts_to_jam_attr(std::uint16_t attr);
// Every Attribute bit that one of the two mappings (FTS-0001 attributes, FLAGS words)
// stands for.
std::uint32_t mapped_jam_bits();

// A stored message read into `h` and `lines`: addresses, names, subject, date and
// attributes from the header and subfields; MsgText = the kludges (INTL first for netmail,
// then the kludge subfields in their order) followed by the text and then the SEEN-BY,
// PATH and Via lines. `utc_hours` is the run's UTC offset (the stored dates count local
// time). A message of the echo area tagged `echo_tag` (empty for other areas) opens with
// its AREA line (bases/echo_text.h).
void jam_to_msg(const JamMsgHeader& hdr, const std::vector<JamSubfield>& subfields,
                std::string_view text, int utc_hours, message::MsgHeader& h,
                message::LineList& lines, std::string_view echo_tag = {});

// What a message becomes in a base.
struct JamEncoded {
  std::vector<std::uint8_t> subfields;
  std::string text;
  std::uint32_t to_crc = kJamNone;
  std::uint32_t msgid_crc = kJamNone;
  std::uint32_t reply_crc = kJamNone;
  std::uint32_t flag_bits = 0;  // Attribute bits of FLAGS words
};

// Subfields and text of the message `h` with the line list `lines`: the addresses, names
// and subject first, then one subfield per kludge line, the other lines as the text. In
// the echo area tagged `echo_tag` (empty for other areas) the AREA line naming it is left
// out (bases/echo_text.h).
JamEncoded text_to_jam(const message::MsgHeader& h, const message::LineList& lines,
                       std::string_view echo_tag = {});

// The fields of `h` onto a stored header: DateWritten and DateProcessed (local-time counts,
// `now` for the processing), the Attribute bits both mappings stand for and the type bit
// (echomail or netmail), the counts and CRCs of `enc`. Every other field is kept.
// `utc_hours` is the run's UTC offset.
void msg_to_jam_header(const message::MsgHeader& h, const JamEncoded& enc, bool echo,
                       std::int64_t now, int utc_hours, JamMsgHeader& hdr);

}  // namespace tovel::bases::jam
