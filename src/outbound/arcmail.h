// Arcmail names and what an ADDRESSPACKER line decides for one packet.
//
// An arcmail archive is named after its destination and the day: "%08x" of the
// destination's base number, '.', the first two letters of the weekday and one counting
// character, "0" to "9" then "a" to "z" ("1a2b3c4d.mo0", "1a2b3c4d.mo1", ...). Names are
// lower case, as the mailers beside us look for them. The base number is the CRC-32
// register over the address text (format_addr) started with all ones and not inverted at
// the end, which other FidoNet software computes the same way, so one system keeps one
// name stem in every outbound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message/address.h"

namespace tovel::outbound {

// The counting characters in order; 0 after the last.
inline constexpr std::string_view kArcChars = "0123456789abcdefghijklmnopqrstuvwxyz";

std::uint32_t arcmail_base(const message::FtnAddress& dest);
// The weekday letters of `now` in local time: "su", "mo", ..., "sa".
std::string weekday_letters(std::int64_t now);
// "%08x.<weekday letters>" of the destination: the name without its counting character.
std::string arcmail_stem(const message::FtnAddress& dest, std::int64_t now);
// Whether the extension of `name` begins with the weekday letters of `now` (any case).
bool is_curdate(std::string_view name, std::int64_t now);
// Whether two times fall on the same local date.
bool same_local_day(std::int64_t a, std::int64_t b);

// The counting character for a new archive of `stem` in `dir`: the one after the greatest
// in use there ("0" when none is), or when "z" is in use the first free one, a free one
// being missing or an empty file (removed here). Names are compared without regard to
// case. 0 when all are in use.
char get_last_char(const std::string& dir, const std::string& stem);

// The flavour letter of a packet from the flag words of its ADDRESSPACKER line: the first
// of HOLD, IMM, CRASH, DIR (any case) gives 'h', 'i', 'c' or 'd'; none of them 'f'.
char flow_letter(std::string_view flag_words);
// The flavour bits of a flow letter, for the file box it chooses.
std::uint16_t flavour_of_letter(char letter);
// The prefix of the flow line: the flag words applied to the FLAGS bits KFS (a packet
// line) or TFS (an archive line), !WORD clearing; KFS gives '^' (delete after sending),
// else TFS '#' (truncate after sending), else none (0).
char flow_prefix(std::string_view flag_words, bool archive);

// Whether adding the packet keeps the archive within `max_size` (0: no limit), taking the
// packet to shrink by `ratio` tenths: archive length + packet length * 10 / ratio. An
// archive that is missing or empty is never reused: the mailer has sent it, and the flow
// line that named it may be spent.
bool is_size_ok(const std::string& archive, const std::string& packet, std::uint64_t max_size,
                int ratio);

}  // namespace tovel::outbound
