// The DATA block types: their numbers, names and which of them have a line reader.
//
// A type's number is its position in the table; scripts and the configuration name types
// without regard to case. Types without a line reader are accepted in the configuration,
// but their lines are ignored and they define no tag.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovel {
struct RunState;
}

namespace tovel::config {

enum class DataType : int {
  kAddress = 0,
  kAddressAttr = 1,
  kAddressName = 2,
  kAddressPacker = 3,
  kAlias = 4,
  kAttribute = 5,
  kBinkSemaphor = 6,
  kCondition = 7,
  kDate = 8,
  kDateAddress = 9,
  kDayOfWeek = 10,
  kEvent = 11,
  kFdSemaphor = 12,
  kFileAge = 13,
  kFileAreas = 14,
  kFiles = 15,
  kLengthAddress = 16,
  kPktLength = 17,
  kMacro = 18,
  kMessageAge = 19,
  kMessageLength = 20,
  kName = 21,
  kNodelist = 22,
  kNodelist4D = 23,
  kPasswordAddress = 24,
  kPasswordName = 25,
  kPath = 26,
  kProcessAge = 27,
  kReaddressList = 28,
  kReaddressName = 29,
  kRename = 30,
  kRouting = 31,
  kStrings = 32,
  kSubject = 33,
  kSubjectAddress = 34,
  kSystem = 35,
  kTextString = 36,
  kTimeSlot = 37,
  kVersion9 = 38,
  kKludge = 39,
  kEchoName = 40,
};

inline constexpr std::size_t kDataTypeCount = 41;

// Reads one line of a block into the run `r`: the block's tag, the line (trimmed, macros
// expanded) and the message prefix ("<file> -- line #<n>," or "REXX (<NAME>),"). Errors are
// fatal.
using LineParser = void (*)(RunState& r, const std::string& tag, const std::string& line,
                            const std::string& prefix);

struct DataBlockType {
  std::string_view name;
  LineParser parser;  // null: the type's lines are ignored
  bool upper_tag;     // the tag is stored in upper case
};

// The table entry of a type number (0 .. kDataTypeCount-1).
const DataBlockType& data_block_type(int number);
inline const DataBlockType& data_block_type(DataType type) {
  return data_block_type(static_cast<int>(type));
}

// The number of the type named `name` (without regard to case), or -1.
int type_by_name(std::string_view name);

// Tags of blocks are at most this long.
inline constexpr std::size_t kBlockTagMax = 19;

}  // namespace tovel::config
