// What the selectors share: the parsed request with the run it belongs to, the block
// frame, the two sides of the message and the address comparison. Only the files of this
// folder include it.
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

// One selection as the expression reader hands it to a selector, with the run it belongs
// to (blocks, indexes, switches) and the message it tests.
struct Request {
  RunState& run;
  message::Current& m;
  std::string_view text;  // the tag (block form) or the data, quotes removed (direct form)
  Direction dir = Direction::kFrom;
  bool direct = false;
  bool relaxed = false;

  const message::MsgHeader& msg() const { return m.CurMsg; }
};

using Selector = bool (*)(const Request& q);

// The selector of a type, null for the types no selector looks at.
Selector selector_of(DataType type);

// The side of the message the request looks at.
inline const FtnAddress& side_address(const Request& q) {
  return q.dir == Direction::kFrom ? q.msg().orig : q.msg().dest;
}
inline const std::string& side_name(const Request& q) {
  return q.dir == Direction::kFrom ? q.msg().from_name : q.msg().to_name;
}

// The block of type T the request names; a missing one is fatal with `missing` (a format
// taking the tag).
template <DataType T>
const config::BlockOf<T>& need_block(const Request& q, const char* missing) {
  const config::BlockOf<T>* block = config::find_block<T>(q.run, q.text);
  if (block == nullptr) fatalf(missing, std::string(q.text).c_str());
  return *block;
}

// comp_aadrs(addr, pattern); with `relaxed_point` the pattern's point is any point.
bool pattern_match(RunState& r, const FtnAddress& addr, const FtnAddress& pattern,
                   bool relaxed_point);

// The text of a block line as compared: macro references expanded when it has any.
std::string expanded_line(RunState& r, const std::string& text);

// The words of `text` (blanks and tabs between them).
std::string take_word(std::string& rest);

}  // namespace tovel::select
