// What one line of each DATA type holds once read, and which record each type stores
// (LineOf<type>). Patterns are FtnAddress values that may hold the wildcards of address.h;
// a pattern that a line may leave out is any address (every number kAddrAny).
//
// Ages are in seconds and lengths in bytes, as the line wrote them: a leading '-' is kept
// as a negative value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/data_types.h"
#include "core/expression.h"
#include "message/address.h"
#include "message/dates.h"
#include "message/lookups.h"

namespace tovel::config {

using message::FtnAddress;

// The pattern that matches any address.
FtnAddress any_address();

// NAME (35), SUBJECT (71), TEXTSTRING (255), ECHONAME (255): the text, and its expression
// when regular expressions were on.
struct MatchText {
  std::string text;
  std::optional<Expression> expr;
};

struct AddressNameLine {
  FtnAddress pattern;
  std::string name;  // at most 35 characters, quotes kept
  std::optional<Expression> expr;
};

struct PackerLine {
  FtnAddress pattern;
  std::string packer;         // archiver name; empty for none ("-")
  std::int64_t max_size = 0;  // bytes; 0 for no limit ("-")
  std::string attributes;     // attribute words, as written; may be empty
};

// ATTRIBUTE: one item per word, upper case, at most 19 characters, optionally led by '!'.
using AttributeLine = std::vector<std::string>;

struct DateLine {
  message::DatePattern date;
  message::WeekdayList weekdays;  // no entries: every day
};

struct FileAgeLine {
  std::int64_t age = 0;
  std::vector<std::string> files;  // directory joined in front in the directory form
};

struct FileItem {
  std::string name;  // may begin with '!'; the directory is joined in front in that form
  std::string dir;   // only with an expression: the directory to list
  std::optional<Expression> expr;
};
using FilesLine = std::vector<FileItem>;

struct KludgeItem {
  std::string text;    // 0x01 followed by the word (without its '!'), at most 127 bytes
  bool wanted = true;  // false when the word began with '!'
  std::optional<Expression> expr;
};
using KludgeLine = std::vector<KludgeItem>;

// LENGTHADDRESS, MESSAGELENGTH, PKTLENGTH.
struct LengthLine {
  std::int64_t length = 0;
  FtnAddress pattern;
};

// MESSAGEAGE, PROCESSAGE.
struct AgeLine {
  std::int64_t age = 0;
  FtnAddress pattern;
};

// NODELIST and VERSION9: the words of the line. The indexes are built from them by the
// nodelist code.
struct NodelistLine {
  std::string index_ext;             // extension of the index files
  std::uint16_t default_zone = 0;    // NODELIST: 0 when not given; VERSION9: 65535
  std::uint16_t default_region = 0;  // NODELIST: always 0; VERSION9: 65535 when not given
  std::string path;                  // existing directory, ending with '/'
  std::string templates;             // file name templates, separated by blanks
};

inline constexpr std::size_t kPasswordMax = 8;

struct PasswordAddressLine {
  std::string password;  // at most 8 characters; never logged
  FtnAddress address;
};

struct PasswordNameLine {
  std::string password;  // at most 8 characters; never logged
  std::string name;      // at most 35 characters
};

struct ReaddressLine {
  FtnAddress pattern;  // what is matched
  FtnAddress second;   // the second pattern of the line
};

// Bit added to a routing flavour value whose word carried '!': clear instead of set.
inline constexpr std::uint16_t kFlavourClear = 0x1000;
inline constexpr std::size_t kRoutingFlavoursMax = 10;

struct RoutingLine {
  std::vector<std::uint16_t> flavours;  // at most 10, in line order
  FtnAddress dest;
  std::vector<FtnAddress> targets;  // at least one, in line order
};

// The record each type stores per line; std::monostate for the types without a reader.
template <DataType T>
struct DataLineOf {
  using type = std::monostate;
};
template <DataType T>
using LineOf = typename DataLineOf<T>::type;

#define TOVEL_DATA_LINE(type_no, record) \
  template <>                            \
  struct DataLineOf<DataType::type_no> { \
    using type = record;                 \
  };
TOVEL_DATA_LINE(kAddress, FtnAddress)
TOVEL_DATA_LINE(kAddressName, AddressNameLine)
TOVEL_DATA_LINE(kAddressPacker, PackerLine)
TOVEL_DATA_LINE(kAttribute, AttributeLine)
TOVEL_DATA_LINE(kDate, DateLine)
TOVEL_DATA_LINE(kDayOfWeek, message::WeekdayList)
TOVEL_DATA_LINE(kEchoName, MatchText)
TOVEL_DATA_LINE(kFileAge, FileAgeLine)
TOVEL_DATA_LINE(kFiles, FilesLine)
TOVEL_DATA_LINE(kKludge, KludgeLine)
TOVEL_DATA_LINE(kLengthAddress, LengthLine)
TOVEL_DATA_LINE(kMessageLength, LengthLine)
TOVEL_DATA_LINE(kPktLength, LengthLine)
TOVEL_DATA_LINE(kMessageAge, AgeLine)
TOVEL_DATA_LINE(kProcessAge, AgeLine)
TOVEL_DATA_LINE(kName, MatchText)
TOVEL_DATA_LINE(kNodelist, NodelistLine)
TOVEL_DATA_LINE(kVersion9, NodelistLine)
TOVEL_DATA_LINE(kPasswordAddress, PasswordAddressLine)
TOVEL_DATA_LINE(kPasswordName, PasswordNameLine)
TOVEL_DATA_LINE(kPath, std::string)
TOVEL_DATA_LINE(kReaddressList, ReaddressLine)
TOVEL_DATA_LINE(kRouting, RoutingLine)
TOVEL_DATA_LINE(kSubject, MatchText)
TOVEL_DATA_LINE(kSystem, message::SystemLine)
TOVEL_DATA_LINE(kTextString, MatchText)
#undef TOVEL_DATA_LINE

}  // namespace tovel::config
