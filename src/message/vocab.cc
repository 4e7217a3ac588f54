// The vocabulary tables. Table order is the order of the text forms; keep it.
#include "message/vocab.h"

#include <array>

#include "core/ascii.h"

namespace tovel::message {
namespace {

// The count is part of the type: a row added without raising it does not compile.
constexpr std::array<FlagName, 16> kAttrNames{{
    {"AUDIT", kAttrAudit},
    {"CRASH", kAttrCrash},
    {"FILE", kAttrFile},
    {"HOLD", kAttrHold},
    {"INTRANSIT", kAttrInTransit},
    {"ISRR", kAttrIsRr},
    {"KILLSENT", kAttrKillSent},
    {"LOCAL", kAttrLocal},
    {"ORPHAN", kAttrOrphan},
    {"PRIVATE", kAttrPrivate},
    {"RECEIVED", kAttrReceived},
    {"REQUEST", kAttrRequest},
    {"RES1", kAttrRes1},
    {"RRQ", kAttrRrq},
    {"SENT", kAttrSent},
    {"UPDATE", kAttrUpdate},
}};

// NPD stands after ZON, out of alphabetical order; flag_bit searches row by row and does not need
// sorted names.
constexpr std::array<FlagName, 15> kFlagsWords{{
    {"CFM", kFlagCfm},
    {"DIR", kFlagDir},
    {"FPU", kFlagFpu},
    {"HUB", kFlagHub},
    {"IMM", kFlagImm},
    {"IT1", kFlagIt1},
    {"IT2", kFlagIt2},
    {"IT3", kFlagIt3},
    {"K/S", kFlagKs},
    {"KFS", kFlagKfs},
    {"LOK", kFlagLok},
    {"TFS", kFlagTfs},
    {"XMA", kFlagXma},
    {"ZON", kFlagZon},
    {"NPD", kFlagNpd},
}};

constexpr std::array<FlagName, 5> kFlavourNames{{
    {"CRASH", kFlavourCrash},
    {"DIR", kFlavourDir},
    {"HOLD", kFlavourHold},
    {"IMM", kFlavourImm},
    {"NORMAL", kFlavourNormal},
}};

// Names are compared whole, so Loop never answers for Loop2 or Loop3. flags_text writes ZaLoop as
// ZALOOP, which still reads back because flag_bit ignores case.
constexpr std::array<FlagName, 26> kIntFlagNames{{
    {"Addlf", kIntAddlf},
    {"Changed", kIntChanged},
    {"Checkedpath", kIntCheckedpath},
    {"Dummyattach", kIntDummyattach},
    {"Echomail", kIntEchomail},
    {"Flag", kIntFlag},
    {"From2d", kIntFrom2d},
    {"Ignoreattach", kIntIgnoreattach},
    {"Interzone", kIntInterzone},
    {"Intl", kIntIntl},
    {"Invalidvias", kIntInvalidvias},
    {"Invkludges", kIntInvkludges},
    {"Lastvia", kIntLastvia},
    {"Loop", kIntLoop},
    {"Loop2", kIntLoop2},
    {"Loop3", kIntLoop3},
    {"Normal", kIntNormal},
    {"Null", kIntNull},
    {"Repeatscan", kIntRepeatscan},
    {"Routedecho", kIntRoutedecho},
    {"Seen", kIntSeen},
    {"To2d", kIntTo2d},
    {"User1", kIntUser1},
    {"User2", kIntUser2},
    {"User3", kIntUser3},
    {"ZaLoop", kIntZaLoop},
}};

// The spelling matters: kludge_kind compares with case, so it finds a line that starts with "Via"
// but not one with "VIA".
constexpr std::array<KludgeDef, 14> kKludges{{
    {"AREA", KludgeId::kArea, kKludgeSingle},
    {"DOMAIN", KludgeId::kDomain, kKludgeSingle},
    {"FLAGS", KludgeId::kFlags, kKludgeSingle},
    {"FMPT", KludgeId::kFmpt, kKludgeSingle},
    {"INTL", KludgeId::kIntl, kKludgeSingle},
    {"MSGID", KludgeId::kMsgid, kKludgeSingle},
    {"PATH", KludgeId::kPath, kKludgeMultiple},
    {"PID", KludgeId::kPid, kKludgeSingle},
    {"REPLY", KludgeId::kReply, kKludgeSingle},
    {"SEEN-BY", KludgeId::kSeenBy, kKludgeMultiple},
    {"TID", KludgeId::kTid, kKludgeSingle},
    {"TOPT", KludgeId::kTopt, kKludgeSingle},
    {"Via", KludgeId::kVia, kKludgeMultiple},
    {"Recv", KludgeId::kRecv, kKludgeMultiple},
}};

bool is_word_sep(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

// This span and those below view static arrays, so they, and pointers to their rows, stay valid
// for the whole program.
std::span<const FlagName> attr_names() {
  return kAttrNames;
}
std::span<const FlagName> flags_kludge_words() {
  return kFlagsWords;
}
std::span<const FlagName> flavour_names() {
  return kFlavourNames;
}
std::span<const FlagName> int_flag_names() {
  return kIntFlagNames;
}
std::span<const KludgeDef> kludge_table() {
  return kKludges;
}

// The wide signed result keeps -1 apart from every 32-bit flag value, bit 31 included.
std::int64_t flag_bit(std::span<const FlagName> table, std::string_view name) {
  for (const FlagName& f : table) {
    if (iequals(f.name, name)) return f.bit;
  }
  return -1;
}

std::string flags_text(std::span<const FlagName> table, std::uint32_t bits) {
  std::string out;
  for (const FlagName& f : table) {
    // A row whose bit is 0 never prints, and bits without a row are left out without notice.
    if ((bits & f.bit) == 0) continue;
    if (!out.empty()) out += ' ';
    out += to_upper(f.name);
  }
  return out;
}

// Reads back what flags_text writes. Only blanks and tabs part words, so "CRASH,HOLD" is one
// unknown word and adds nothing.
std::uint32_t flags_from_words(std::span<const FlagName> table, std::string_view text) {
  std::uint32_t bits = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_word_sep(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_word_sep(text[i])) ++i;
    // Reached when only separators were left, as at the end of "HOLD "; an empty word is never
    // looked up.
    if (i == start) break;
    std::int64_t bit = flag_bit(table, text.substr(start, i - start));
    // Drops unknown words: their -1, cast to 32 bits, would set every flag.
    if (bit > 0) bits |= static_cast<std::uint32_t>(bit);
  }
  return bits;
}

// Flavours add up: kAttrHold together with kFlagImm gives kFlavourHold | kFlavourImm.
// kFlavourNormal is the result only when none of the four tests sets a bit.
std::uint16_t flavour_of(std::uint16_t attr, std::uint16_t kludge_flags) {
  std::uint16_t f = 0;
  if (attr & kAttrHold) f |= kFlavourHold;
  if (kludge_flags & kFlagImm) f |= kFlavourImm;
  if (attr & kAttrCrash) f |= kFlavourCrash;
  if (kludge_flags & kFlagDir) f |= kFlavourDir;
  return f != 0 ? f : kFlavourNormal;
}

// Takes the bare name, without ^A or colon, and gives the same row address as kludge_name does for
// a line so named.
const KludgeDef* kludge_by_name(std::string_view name) {
  for (const KludgeDef& k : kKludges) {
    if (iequals(k.name, name)) return &k;
  }
  return nullptr;
}

}  // namespace tovel::message
