/*
 * Builds arcmail archive names, judges whether an existing archive can take another packet, and
 * turns flag words into the letter and prefix of a flow line. A name starts as the stem from
 * arcmail_stem; get_last_char then lists the directory for that stem and picks the counting
 * character, turning to find_hole once the end of the sequence is reached. No state is kept
 * between calls: the directory itself records what is in use, and nothing is reserved, so a chosen
 * character holds only until another file takes it.
 */
#include "outbound/arcmail.h"

#include <map>
#include <vector>

#include "core/ascii.h"
#include "core/crc32.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/dir.h"
#include "core/os/path.h"
#include "message/vocab.h"
#include "outbound/unpack.h"

namespace tovel::outbound {
namespace {

// Indexed by tm_wday, which counts from 0 for Sunday, so the order is fixed.
constexpr const char* kWeekdays[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The archives of `stem` in `dir` by their counting character (lower case): whether each
// is a regular file and its length.
struct InUse {
  bool regular = false;
  std::uint64_t size = 0;
  std::string name;
};

// Names that differ only in case share one key, and the one listed last is kept. A directory that
// cannot be listed gives an empty map, the same as one without archives.
std::map<char, InUse> archives_of(const std::string& dir, const std::string& stem) {
  std::map<char, InUse> out;
  auto entries = os::list_dir(dir, stem + "?", os::EntryFilter::kAll);
  if (!entries) return out;
  for (const os::DirEntry& e : *entries) {
    if (!is_arcmail_name(e.name)) continue;
    out[lower(e.name.back())] = {e.is_regular, e.size, e.name};
  }
  return out;
}

// All characters are in use: the first whose archive is missing, or empty (removed).
char find_hole(const std::string& dir, const std::map<char, InUse>& used) {
  logf(4, "get_last_char (arcmail naming): all chars used, try to find a hole\n");
  for (char c : kArcChars) {
    auto it = used.find(c);
    if (it == used.end()) {
      logf(4, "get_last_char (arcmail naming): file not exist (%c), use it\n", c);
      return c;
    }
    if (it->second.regular && it->second.size == 0) {
      // The name as listed is used, because its case may differ from the key. If the removal
      // fails, the search goes on with the next character.
      std::string path = os::join(dir, it->second.name);
      if (os::remove_file(path).ok()) {
        logf(4, "get_last_char (arcmail naming): file empty (%s), kill&use it\n",
             printable(path).c_str());
        return c;
      }
    }
  }
  return 0;
}

// The blank-separated words of a text.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) return out;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    at = end;
  }
}

}  // namespace

std::uint32_t arcmail_base(const message::FtnAddress& dest) {
  const std::string text = message::format_addr(dest);
  return crc32_update(0xFFFFFFFFu, text.data(), text.size());
}

std::string weekday_letters(std::int64_t now) {
  auto tm = os::local_time(now);
  // A time that cannot be converted counts as Sunday.
  return kWeekdays[tm ? tm->tm_wday % 7 : 0];
}

std::string arcmail_stem(const message::FtnAddress& dest, std::int64_t now) {
  return strprintf("%08x.%s", arcmail_base(dest), weekday_letters(now).c_str());
}

bool is_curdate(std::string_view name, std::int64_t now) {
  std::size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto tm = os::local_time(now);
  logf(6, "is_curdate: current entry's extention is `%s'\n", printable(ext).c_str());
  logf(6, "is_curdate:  day of week: %d\n", tm ? tm->tm_wday : 0);
  return ext.size() >= 2 && iequals(ext.substr(0, 2), weekday_letters(now));
}

bool same_local_day(std::int64_t a, std::int64_t b) {
  auto ta = os::local_time(a);
  auto tb = os::local_time(b);
  // Year and day of year are compared, so the same weekday a week apart is a different day. A
  // failed conversion gives false.
  return ta && tb && ta->tm_year == tb->tm_year && ta->tm_yday == tb->tm_yday;
}

char get_last_char(const std::string& dir, const std::string& stem) {
  logf(4, "get_last_char (arcmail naming): search for pattern: `%s?'\n", stem.c_str());
  const std::map<char, InUse> used = archives_of(dir, stem);
  char max = 0;
  for (const auto& [c, entry] : used) {
    if (c > max) max = c;
    logf(4, "get_last_char (arcmail naming): found file `%s', lchar: `%c', maxlchar: `%c'\n",
         printable(entry.name).c_str(), c, max);
  }
  // Gaps below the greatest character are left alone here: with "0" and "5" in use the result is
  // "6". After "9" comes ':', which the next line moves on to "a"; after "z" the range test fails
  // and the holes are searched.
  char next = max == 0 ? '0' : static_cast<char>(max + 1);
  if (next > '9' && next < 'a') next = 'a';
  if (next < '0') next = '0';
  logf(4, "get_last_char (arcmail naming): max char is : `%c'\n", next);
  if (max < 'z' && next <= 'z') return next;
  return find_hole(dir, used);
}

char flow_letter(std::string_view flag_words) {
  struct Word {
    const char* name;
    char letter;
  };
  static constexpr Word kWords[] = {{"HOLD", 'h'}, {"IMM", 'i'}, {"CRASH", 'c'}, {"DIR", 'd'}};
  // The order of the words decides, not that of the table: "CRASH HOLD" gives 'c'.
  for (std::string_view w : words(flag_words)) {
    for (const Word& k : kWords) {
      if (iequals(w, k.name)) return k.letter;
    }
  }
  return 'f';
}

std::uint16_t flavour_of_letter(char letter) {
  switch (letter) {
    case 'h':
      return message::kFlavourHold;
    case 'i':
      return message::kFlavourImm;
    case 'c':
      return message::kFlavourCrash;
    case 'd':
      return message::kFlavourDir;
    default:
      return message::kFlavourNormal;
  }
}

char flow_prefix(std::string_view flag_words, bool archive) {
  std::uint16_t flags = archive ? message::kFlagTfs : message::kFlagKfs;
  for (std::string_view w : words(flag_words)) {
    bool clear = w.front() == '!';
    std::string_view name = clear ? w.substr(1) : w;
    // A word names the first table that knows it, as in SetAttribute: only FLAGS words
    // count here.
    if (message::attr_bit(name) >= 0) continue;
    std::int64_t bit = message::flags_kludge_bit(name);
    if (bit < 0) continue;
    // The value is used as a mask, not as a bit number. Words apply from left to right, so a later
    // one overrides an earlier one.
    auto b = static_cast<std::uint16_t>(bit);
    flags = clear ? static_cast<std::uint16_t>(flags & ~b) : static_cast<std::uint16_t>(flags | b);
  }
  // KFS is tested first: a packet line with "TFS" still gives '^', and needs "!KFS TFS" to give
  // '#'.
  if (flags & message::kFlagKfs) return '^';
  if (flags & message::kFlagTfs) return '#';
  return 0;
}

bool is_size_ok(const std::string& archive, const std::string& packet, std::uint64_t max_size,
                int ratio) {
  logf(5, "is_size_ok: check length of `%s'\n", printable(archive).c_str());
  auto arc = os::file_stat(archive);
  if (!arc || !arc->is_regular) {
    logf(0, "is_size_ok: archive not found: `%s'\n", printable(archive).c_str());
    return false;
  }
  // Tested before the limit, so that an empty archive is refused even when the size is unlimited.
  if (arc->size == 0) return false;
  if (max_size == 0) return true;
  auto pkt = os::file_stat(packet);
  if (!pkt) {
    logf(0, "is_size_ok: pkt not found: `%s'\n", printable(packet).c_str());
    return false;
  }
  // Without a configured ratio 3.2 is assumed. An archive of 1000 bytes and a packet of 3200 then
  // give 1000 + 32000 / 32 = 2000, which a limit of 2000 still admits. Multiplying before dividing
  // keeps the tenths from being lost.
  const std::uint64_t tenths = ratio > 0 ? static_cast<std::uint64_t>(ratio) : 32;
  const std::uint64_t estimate = arc->size + pkt->size * 10 / tenths;
  logf(5, "is_size_ok: current arclen=%llu, pktlen=%llu, ratio=%d, est. newlen=%llu maxlen=%llu\n",
       static_cast<unsigned long long>(arc->size), static_cast<unsigned long long>(pkt->size),
       ratio, static_cast<unsigned long long>(estimate), static_cast<unsigned long long>(max_size));
  return max_size >= estimate;
}

}  // namespace tovel::outbound
