// The line readers of the DATA types, one per type with a reader. Each gets the line
// (trimmed, macros expanded) with the run it is read into, and returns what the block
// stores; errors are fatal and their messages start with the line's prefix. The common
// steps (tag checks, define_tag, appending the record) are done around them by the type
// table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/data_lines.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {

// The text cut to `limit` bytes (the field widths of FidoNet names and subjects).
inline std::string cut(std::string text, std::size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

struct LineInput {
  RunState& run;              // the run the block belongs to
  const std::string& tag;     // already upper-cased where the type asks for it
  const std::string& prefix;  // "<file> -- line #<n>," or "REXX (<NAME>),"
};

// Addresses and their companions.
FtnAddress read_address(const LineInput& in, const std::string& line);
AddressNameLine read_address_name(const LineInput& in, const std::string& line);
PackerLine read_address_packer(const LineInput& in, const std::string& line);
LengthLine read_length_address(const LineInput& in, const std::string& line);
LengthLine read_message_length(const LineInput& in, const std::string& line);
AgeLine read_age_address(const LineInput& in, const std::string& line);
PasswordAddressLine read_password_address(const LineInput& in, const std::string& line);
ReaddressLine read_readdress_list(const LineInput& in, const std::string& line);
message::SystemLine read_system(const LineInput& in, const std::string& line);
RoutingLine read_routing(const LineInput& in, const std::string& line);

// Texts, attributes, kludges and days.
MatchText read_name(const LineInput& in, const std::string& line);
MatchText read_subject(const LineInput& in, const std::string& line);
MatchText read_text_string(const LineInput& in, const std::string& line);
MatchText read_echo_name(const LineInput& in, const std::string& line);
PasswordNameLine read_password_name(const LineInput& in, const std::string& line);
AttributeLine read_attributes(const LineInput& in, const std::string& line);
KludgeLine read_kludges(const LineInput& in, const std::string& line);
DateLine read_date(const LineInput& in, const std::string& line);
message::WeekdayList read_day_of_week(const LineInput& in, const std::string& line);

// Files, directories and nodelists.
FilesLine read_files(const LineInput& in, const std::string& line);
FileAgeLine read_file_age(const LineInput& in, const std::string& line);
std::string read_path(const LineInput& in, const std::string& line);
NodelistLine read_nodelist(const LineInput& in, const std::string& line);
NodelistLine read_version9(const LineInput& in, const std::string& line);

// Hands a stored NODELIST or VERSION9 line to the nodelist hook installed in the run, if any.
void nodelist_line_added(RunState& r, DataType type, const std::string& tag,
                         const NodelistLine& line, const std::string& prefix);

// True when `word`, after one optional leading '!', names an attribute bit, a FLAGS-kludge
// word or an internal flag.
bool is_attribute_word(std::string_view word);

}  // namespace tovel::config
