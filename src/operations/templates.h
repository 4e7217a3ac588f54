// Texts inserted into new mail: template files (TEMPLATEPATH), texts given as one string,
// and the lines of a REXX stem. Template lines and stem values have their macros expanded;
// the values of message macros they pull in stay literal (see message/macros.h), so text
// quoted from a received message should have its "%" doubled before it is given as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/data_blocks.h"
#include "message/text.h"

namespace tovel {
struct RunState;
}

namespace tovel::operations {

// The template `name`: `template_path` (TEMPLATEPATH) + name (".tpl" appended when the
// name has no "."), else the name itself as a path, each found without regard to case.
// nullopt, logged at level 1 ("template file not found"), when neither exists; a file that
// exists but cannot be read ends the run.
std::optional<message::LineList> change_text(RunState& r, const std::string& template_path,
                                             std::string_view name, const config::StemFetch& fetch);

// The template file `name` (".tpl" appended when it has no ".") as AddHeader looks for it:
// under home + TEMPLATEPATH, under TEMPLATEPATH, then the name alone, each found without
// regard to case; an absolute name only as it is. nullopt when none exists (the caller
// reports it).
std::optional<std::string> find_header_template(RunState& r, std::string_view name);

// The lines of the template file at `path`. Each line is read whole and expanded; a line
// holding a stem reference ("%BODY.%" or "%%BODY.%%") takes the stem's lines in its place,
// the text before the reference joined to the first of them and the text after it to the
// last. A file that cannot be opened is fatal.
message::LineList read_tpl(RunState& r, const std::string& path,
                           const config::StemFetch& fetch);

// The lines of one text: pieces of at most 255 bytes, each line ended by "\r", with a
// "\r" added at the end. An empty text is one empty line.
message::LineList text_to_lines(std::string_view text);

// The lines of the stem `stem` (its name ends with "."): stem.1 .. stem.n (n = stem.0),
// each expanded and made lines. Without stem.0, or when an element is missing, the stem's
// name itself is the text.
message::LineList text_from_stem(RunState& r, std::string_view stem,
                                 const config::StemFetch& fetch);

}  // namespace tovel::operations
