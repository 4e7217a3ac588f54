// What the selectors share: the parsed request, the block frame, the two sides of the
// message and the address comparison. Only the files of this folder include it.
#pragma once

#include <string>
#include <string_view>

#include "config/data_blocks.h"
#include "core/fatal.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/msg.h"
#include "select/select.h"

namespace tovel::select {

using config::DataType;
using message::FtnAddress;

// One selection as the expression reader hands it to a selector.
struct Request {
  std::string_view text;  // the tag (block form) or the data, quotes removed (direct form)
  Direction dir = Direction::kFrom;
  bool direct = false;
  bool relaxed = false;
};

using Selector = bool (*)(const Request& q);

// The selector of a type, null for the types no selector looks at.
Selector selector_of(DataType type);

// True when a line of this level would reach the log, so that costly log texts are only
// built when wanted.
inline bool log_wanted(int level) {
  const LogState& log = run().log;
  return log.file && (level <= log.debug || !log.include.empty());
}

inline const message::MsgHeader& msg() {
  return message::current().CurMsg;
}
inline const FtnAddress& side_address(Direction dir) {
  return dir == Direction::kFrom ? msg().orig : msg().dest;
}
inline const std::string& side_name(Direction dir) {
  return dir == Direction::kFrom ? msg().from_name : msg().to_name;
}

// The block of type T named `tag`; a missing one is fatal with `missing` (a format taking
// the tag).
template <DataType T>
const config::BlockOf<T>& need_block(std::string_view tag, const char* missing) {
  const config::BlockOf<T>* block = config::find_block<T>(tag);
  if (block == nullptr) fatalf(missing, std::string(tag).c_str());
  return *block;
}

// comp_aadrs(addr, pattern); with `relaxed_point` the pattern's point is any point.
bool pattern_match(const FtnAddress& addr, const FtnAddress& pattern, bool relaxed_point);

// The text of a block line as compared: macro references expanded when it has any.
std::string expanded_line(const std::string& text);

// The words of `text` (blanks and tabs between them).
std::string take_word(std::string& rest);

}  // namespace tovel::select
