// The select engine: does the current message pass a selection expression?
//
// An expression is the tag of a DATA block, or "@" followed by a type name and the data to
// compare directly, optionally led by "!" (negate) and "~" (relaxed comparison), in any
// order. Every DATA type that can describe a message has a selector; the first line of a
// block that matches makes the block match. The comparison helpers below are shared with
// the text operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expression.h"
#include "message/msg.h"

namespace tovel {
struct RunState;
}

namespace tovel::select {

// Which side of the message the address and name tests look at.
enum class Direction { kFrom = 0, kTo = 1 };

// Tests the current message of run `r` against `expression`. Messages of fatal errors
// start with `prefix` ("REXX (SELECT),"). Syntax errors, unknown types and tags, missing
// blocks and bad direct data are fatal. Without a current message the answer is false
// (negation not applied) except for the FILES, FILEAGE, DATE and DAYOFWEEK types.
bool select(RunState& r, std::string_view expression, const std::string& prefix, Direction dir);

// Not relaxed: the texts are equal, case counting. Relaxed: an empty `wanted` always
// matches; otherwise `wanted` must occur in a non-empty `text`, case ignored.
bool text_match(std::string_view text, std::string_view wanted, bool relaxed);

// "!name": the file does not exist; any other name: it exists.
bool file_test(std::string_view name);

// Lists the files of `dir`: "!name" passes when none is matched by `expr` (also when the
// directory is empty or cannot be listed), any other name when one is.
bool dir_search(std::string_view name, const std::string& dir, const Expression& expr);

// Is there a kludge or SEEN-BY line in `lines` whose first word matches? With `expr` (given
// only while regular expressions are on) the expression must find a match in the word,
// else text_match(word, text, relaxed). The word of a kludge line includes its ^A.
bool kludge_present(const message::LineList& lines, std::string_view text, const Expression* expr,
                    bool relaxed);

// Is the attribute, FLAGS word or internal flag `name` set in the header `m`? A leading '!'
// inverts the answer. An unknown name is fatal.
bool check_all_attr(const message::MsgHeader& m, std::string_view name);

}  // namespace tovel::select
