// The header operations of a script, which change single properties of the message in
// memory in place: attributes and flavour (attributes.cc), INTL, readdressing and the date
// (header_ops.cc). What they share, and the typed operations the handlers call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovel {
class RexxCall;
struct RunState;
}  // namespace tovel

namespace tovel::operations {

// Longest attribute and flavour text read from an argument; readdressing texts are cut
// shorter.
inline constexpr std::size_t kHeaderArgMax = 255;
inline constexpr std::size_t kReaddressArgMax = 127;

// True, logged, when no message is in memory: the function then gives the empty text.
bool no_message_in_memory(const RexxCall& call);


// SetAttribute's work on the message in memory of run `r`, for the text after expansion:
// "@attribute WORDS" (or a shorter beginning of "@attribute"), "BLOCK" or "!BLOCK". The
// words are applied to a copy of the attribute word, FLAGS bits and internal flags; when
// any of them changed, they are stored with Changed added, the FLAGS line follows, Via
// lines and kludges are made text when Invalidvias and Invkludges say so, and the new
// attributes are logged. A message left marked Changed by a text holding "!Changed" is
// dropped from memory unwritten instead (a packet keeps it as read). Unknown words,
// blocks and an empty direct form are fatal; `prefix` starts the messages.
void set_attribute(RunState& r, const std::string& text, const std::string& prefix);

}  // namespace tovel::operations
