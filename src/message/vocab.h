// The five vocabularies of a message: attribute bits, FLAGS-kludge words, flavours,
// kludge names and the internal flags, with their names as scripts read and write them.
//
// Names are looked up without regard to case. The text form of a flag word lists the names
// of its set bits in table order, upper case, separated by one blank ("CRASH LOCAL").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovel::message {

struct FlagName {
  std::string_view name;
  std::uint32_t bit;
};

// Attribute word of the stored message header (FTS-0001).
inline constexpr std::uint16_t kAttrPrivate = 0x0001;
inline constexpr std::uint16_t kAttrCrash = 0x0002;
inline constexpr std::uint16_t kAttrReceived = 0x0004;
inline constexpr std::uint16_t kAttrSent = 0x0008;
inline constexpr std::uint16_t kAttrFile = 0x0010;
inline constexpr std::uint16_t kAttrInTransit = 0x0020;
inline constexpr std::uint16_t kAttrOrphan = 0x0040;
inline constexpr std::uint16_t kAttrKillSent = 0x0080;
inline constexpr std::uint16_t kAttrLocal = 0x0100;
inline constexpr std::uint16_t kAttrHold = 0x0200;
inline constexpr std::uint16_t kAttrRes1 = 0x0400;
inline constexpr std::uint16_t kAttrRequest = 0x0800;
inline constexpr std::uint16_t kAttrRrq = 0x1000;
inline constexpr std::uint16_t kAttrIsRr = 0x2000;
inline constexpr std::uint16_t kAttrAudit = 0x4000;
inline constexpr std::uint16_t kAttrUpdate = 0x8000;

// Words of the FLAGS kludge.
inline constexpr std::uint16_t kFlagDir = 0x0001;
inline constexpr std::uint16_t kFlagImm = 0x0002;
inline constexpr std::uint16_t kFlagXma = 0x0004;
inline constexpr std::uint16_t kFlagCfm = 0x0008;
inline constexpr std::uint16_t kFlagZon = 0x0010;
inline constexpr std::uint16_t kFlagKfs = 0x0020;
inline constexpr std::uint16_t kFlagTfs = 0x0040;
inline constexpr std::uint16_t kFlagFpu = 0x0080;
inline constexpr std::uint16_t kFlagHub = 0x0100;
inline constexpr std::uint16_t kFlagKs = 0x0200;
inline constexpr std::uint16_t kFlagIt1 = 0x0400;
inline constexpr std::uint16_t kFlagIt2 = 0x0800;
inline constexpr std::uint16_t kFlagIt3 = 0x1000;
inline constexpr std::uint16_t kFlagLok = 0x2000;
inline constexpr std::uint16_t kFlagNpd = 0x4000;

// Flavours; more than one may be set.
inline constexpr std::uint16_t kFlavourNormal = 0x01;
inline constexpr std::uint16_t kFlavourDir = 0x02;
inline constexpr std::uint16_t kFlavourCrash = 0x04;
inline constexpr std::uint16_t kFlavourImm = 0x08;
inline constexpr std::uint16_t kFlavourHold = 0x10;

// Internal flags.
inline constexpr std::uint32_t kIntNull = 0x00000001;
inline constexpr std::uint32_t kIntLoop = 0x00000002;
inline constexpr std::uint32_t kIntLoop2 = 0x00000004;
inline constexpr std::uint32_t kIntLoop3 = 0x00000008;
inline constexpr std::uint32_t kIntSeen = 0x00000010;
inline constexpr std::uint32_t kIntLastvia = 0x00000020;
inline constexpr std::uint32_t kIntTo2d = 0x00000040;
inline constexpr std::uint32_t kIntFrom2d = 0x00000080;
inline constexpr std::uint32_t kIntCheckedpath = 0x00000100;
inline constexpr std::uint32_t kIntInvalidvias = 0x00000200;
inline constexpr std::uint32_t kIntInvkludges = 0x00000400;
inline constexpr std::uint32_t kIntEchomail = 0x00000800;
inline constexpr std::uint32_t kIntRoutedecho = 0x00001000;
inline constexpr std::uint32_t kIntUser1 = 0x00002000;
inline constexpr std::uint32_t kIntUser2 = 0x00004000;
inline constexpr std::uint32_t kIntUser3 = 0x00008000;
inline constexpr std::uint32_t kIntIntl = 0x00010000;
inline constexpr std::uint32_t kIntInterzone = 0x00020000;
inline constexpr std::uint32_t kIntChanged = 0x00040000;
inline constexpr std::uint32_t kIntAddlf = 0x00080000;
inline constexpr std::uint32_t kIntNormal = 0x00100000;
inline constexpr std::uint32_t kIntDummyattach = 0x00200000;
inline constexpr std::uint32_t kIntIgnoreattach = 0x00400000;
inline constexpr std::uint32_t kIntFlag = 0x00800000;
inline constexpr std::uint32_t kIntRepeatscan = 0x01000000;
inline constexpr std::uint32_t kIntZaLoop = 0x02000000;
// No name: set once the one-line summary of the message is in the log.
inline constexpr std::uint32_t kIntSummaryLogged = 0x04000000;

std::span<const FlagName> attr_names();
std::span<const FlagName> flags_kludge_words();
std::span<const FlagName> flavour_names();
std::span<const FlagName> int_flag_names();

// Bit of `name` in `table` (compared without case), or -1 when the table has no such name.
std::int64_t flag_bit(std::span<const FlagName> table, std::string_view name);
// Names of the bits set in `bits`, in table order, upper case, one blank between.
std::string flags_text(std::span<const FlagName> table, std::uint32_t bits);
// Bits of the words of `text` (split at blanks and tabs) found in `table`; other words are
// ignored.
std::uint32_t flags_from_words(std::span<const FlagName> table, std::string_view text);

inline std::int64_t attr_bit(std::string_view n) {
  return flag_bit(attr_names(), n);
}
inline std::int64_t flags_kludge_bit(std::string_view n) {
  return flag_bit(flags_kludge_words(), n);
}
inline std::int64_t flavour_bit(std::string_view n) {
  return flag_bit(flavour_names(), n);
}
inline std::int64_t int_flag_bit(std::string_view n) {
  return flag_bit(int_flag_names(), n);
}

// The value of a FLAGS kludge read into bits.
inline std::uint16_t read_flags_value(std::string_view value) {
  return static_cast<std::uint16_t>(flags_from_words(flags_kludge_words(), value));
}

// Flavour of a message from its attribute word and FLAGS bits: HOLD and CRASH from the
// attributes, IMM and DIR from the FLAGS kludge; NORMAL when none of them is present.
std::uint16_t flavour_of(std::uint16_t attr, std::uint16_t kludge_flags);

// Kludge identifiers, in table order.
enum class KludgeId : int {
  kArea = 0,
  kDomain,
  kFlags,
  kFmpt,
  kIntl,
  kMsgid,
  kPath,
  kPid,
  kReply,
  kSeenBy,
  kTid,
  kTopt,
  kVia,
  kRecv,
};

// Single kludges may stand once among the leading control lines; multiple ones are the
// trailing control lines that may repeat (SEEN-BY, PATH, Via, Recv).
inline constexpr int kKludgeSingle = 1;
inline constexpr int kKludgeMultiple = 2;

struct KludgeDef {
  std::string_view name;
  KludgeId id;
  int kind;
};

std::span<const KludgeDef> kludge_table();
// The entry named `name` (compared without case), or nullptr.
const KludgeDef* kludge_by_name(std::string_view name);

}  // namespace tovel::message
