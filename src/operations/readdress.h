// Readdressing by rules: the engine of ChangeFrom and ChangeTo, which changes one address
// of a message by an address given directly, an ADDRESS block, or a list of "match
// pattern, new address" rules given directly or as a READDRESSLIST block.
#pragma once

#include <string_view>

#include "message/address.h"

namespace tovel {
struct RunState;
}

namespace tovel::operations {

// Applies the readdressing text `text` to the address `a`. The text starts with any of the
// modifiers "!" (a rule applies when `a` does NOT match its pattern), "~" (`a` keeps its
// point) and "@" (the direct form follows), each at most once, in any order; then
//   direct:  ADDRESS <pattern>                    the pattern is merged into `a`
//            READDRESSLIST <match> <new address>  merged when `a` matches <match>
//   block:   the name of an ADDRESS block (its first line is merged) or of a READDRESSLIST
//            block (the first line whose pattern matches is merged; none: no change).
// Merging keeps the numbers the new address leaves wild (operations::merge_addr). Every
// syntax error, bad address and unknown block is fatal; `prefix` starts the messages.
void readdress(RunState& r, std::string_view text, message::FtnAddress& a, std::string_view prefix);

}  // namespace tovel::operations
