// Line readers of the types built around addresses: ADDRESS, ADDRESSNAME, ADDRESSPACKER,
// the length and age types, PASSWORDADDRESS, READDRESSLIST, SYSTEM and ROUTING.
#include <algorithm>

#include "config/data_blocks.h"
#include "config/data_formats.h"
#include "config/data_parsers.h"
#include "config/text_helpers.h"
#include "core/fatal.h"
#include "message/msg.h"
#include "message/vocab.h"

namespace tovel::config {
namespace {

using message::kNameMax;
// Longer address words are cut to 63 bytes without a message, so the address parser judges only
// the part that is left.
constexpr std::size_t kAddressWordMax = 63;
constexpr std::size_t kAgePatternMax = 127;
constexpr std::size_t kPackerMax = 19;
constexpr std::size_t kAttributeTextMax = 255;

// Takes the next word off `rest`.
std::string next_word(std::string& rest) {
  std::string word;
  // The return value is dropped: at the end of the line the word stays empty, and callers that
  // care test for that.
  get_word(rest, word);
  return word;
}

// fatalf does not return, so the dereference after it is reached only with a parsed pattern. The
// readers below rely on the same rule after each of their own checks.
FtnAddress pattern_or_fail(const LineInput& in, const std::string& text) {
  auto a = message::parse_addr_pattern(text);
  if (!a) fatalf("%s incorrect address : `%s'\n", in.prefix.c_str(), text.c_str());
  return *a;
}

// Shared by the two length types, which differ only in need_pattern. The first word is the length
// and the whole remainder is parsed as one pattern, so extra words are not skipped but reach the
// pattern parser.
LengthLine read_length_line(const LineInput& in, const std::string& line, bool need_pattern) {
  std::string rest = line;
  std::string word = next_word(rest);
  auto length = parse_length(word);
  if (!length) {
    fatalf("%s incorrect length (%s) for tagname %s", in.prefix.c_str(), word.c_str(),
           in.tag.c_str());
  }
  // A bare length applies to any address when the pattern is optional. When it is required, the
  // empty text goes on to the parser below instead of being turned into a match-all.
  if (rest.empty() && !need_pattern) return {*length, any_address()};
  auto pattern = message::parse_addr_pattern(rest);
  if (!pattern) {
    fatalf("%s incorrect address `%s' for tagname: `%s'\n", in.prefix.c_str(), rest.c_str(),
           in.tag.c_str());
  }
  return {*length, *pattern};
}

}  // namespace

// The match-all pattern: the four numeric parts are wildcards and the last member is left empty.
// Readers return it when a line leaves out its optional pattern.
FtnAddress any_address() {
  using message::kAddrAny;
  return FtnAddress{kAddrAny, kAddrAny, kAddrAny, kAddrAny, {}};
}

FtnAddress read_address(const LineInput& in, const std::string& line) {
  return pattern_or_fail(in, line);
}

AddressNameLine read_address_name(const LineInput& in, const std::string& line) {
  std::string rest = line;
  FtnAddress pattern = pattern_or_fail(in, next_word(rest));
  // The name is everything after the address word, so it may contain blanks. It is cut before the
  // expression is built, so that the expression and the stored name come from the same text.
  std::string name = cut(rest, kNameMax);
  auto expr = line_expression(in.run, name, in.prefix);
  return {std::move(pattern), std::move(name), std::move(expr)};
}

// The line is pattern, packer, size, attributes. A "-" for the packer or the size skips that field
// and leaves the member as PackerLine sets it. A missing word is not the same as "-": it goes
// through the check like a wrong value.
PackerLine read_address_packer(const LineInput& in, const std::string& line) {
  std::string rest = line;
  PackerLine out;
  out.pattern = pattern_or_fail(in, next_word(rest));
  std::string packer = next_word(rest);
  if (packer != "-") {
    // The lookup gets the word as written and only the stored copy is cut. With no archiver lookup
    // installed archiver_defined returns false, so any packer other than "-" is fatal.
    if (!archiver_defined(in.run, packer)) {
      fatalf("%s packer undefined : `%s'\n", in.prefix.c_str(), packer.c_str());
    }
    out.packer = cut(packer, kPackerMax);
  }
  std::string size = next_word(rest);
  if (size != "-") {
    auto length = parse_length(size);
    if (!length) fatalf("%s syntax (length): `%s'\n", in.prefix.c_str(), size.c_str());
    out.max_size = *length;
  }
  // The attributes are kept as one text and cut before the check, so the words checked are the
  // words stored. The loop runs on a copy because get_word eats its input. An empty remainder is
  // accepted and means no attributes.
  out.attributes = cut(rest, kAttributeTextMax);
  for (std::string words = out.attributes, w; get_word(words, w);) {
    if (!is_attribute_word(w)) {
      fatalf("%s incorrect attribute : `%s'\n", in.prefix.c_str(), w.c_str());
    }
  }
  return out;
}

LengthLine read_length_address(const LineInput& in, const std::string& line) {
  return read_length_line(in, line, true);
}

LengthLine read_message_length(const LineInput& in, const std::string& line) {
  return read_length_line(in, line, false);
}

AgeLine read_age_address(const LineInput& in, const std::string& line) {
  std::string rest = line;
  std::string word = next_word(rest);
  auto age = parse_age(word);
  if (!age) {
    fatalf("%s syntax in age : `%s' -- should be days:mins", in.prefix.c_str(), word.c_str());
  }
  std::string pattern = cut(next_word(rest), kAgePatternMax);
  // The pattern is optional: a line holding only an age, such as "3:30", applies to any address.
  // Words after the pattern are not looked at.
  if (pattern.empty()) return {*age, any_address()};
  return {*age, pattern_or_fail(in, pattern)};
}

PasswordAddressLine read_password_address(const LineInput& in, const std::string& line) {
  std::string rest = line;
  // The password comes first and the address second. Both words are cut to their limits before
  // use, and anything after them is ignored.
  std::string password = cut(next_word(rest), kPasswordMax);
  std::string word = cut(next_word(rest), kAddressWordMax);
  auto address = message::parse_addr(word);
  // The word is not shown: in a line whose words were swapped it is the password.
  if (!address) fatalf("%s incorrect address : `********'\n", in.prefix.c_str());
  return {std::move(password), std::move(*address)};
}

ReaddressLine read_readdress_list(const LineInput& in, const std::string& line) {
  std::string rest = line;
  // Both calls eat from the same `rest`, so their order decides which address is first and which
  // is second.
  FtnAddress first = pattern_or_fail(in, cut(next_word(rest), kAddressWordMax));
  FtnAddress second = pattern_or_fail(in, cut(next_word(rest), kAddressWordMax));
  return {std::move(first), std::move(second)};
}

message::SystemLine read_system(const LineInput& in, const std::string& line) {
  std::string rest = line;
  std::string word = cut(next_word(rest), kAddressWordMax);
  auto address = message::parse_addr(word);
  if (!address) fatalf("%s incorrect address : `%s'\n", in.prefix.c_str(), word.c_str());
  message::SystemLine out;
  out.address = std::move(*address);
  // The second word is taken as the domain whatever it looks like. In "2:5020/1 2" the last "2"
  // becomes the domain, no zone is left, and the line fails the count check below.
  out.domain = cut(next_word(rest), message::kDomainMax);
  std::size_t count = 0;
  // The limit is tested before get_word, so a full array is never written past. Zones beyond
  // kSystemZonesMax are left unread and are not reported.
  for (std::string zone; count < message::kSystemZonesMax && get_word(rest, zone); ++count) {
    int value = parse_decimal(zone);
    // The range keeps the cast to 16 bits below free of loss and rules out zone 0.
    if (value < 1 || value > 65535) {
      fatalf("%s incorrect zone : `%s'\n", in.prefix.c_str(), zone.c_str());
    }
    out.zones[count] = static_cast<std::uint16_t>(value);
  }
  if (count == 0) fatalf("%s no zones defined\n", in.prefix.c_str());
  return out;
}

// The line is any number of flavour words, then the destination, then one or more targets. The
// flavours have no end mark: the first word that is not a flavour ends them and is taken as the
// destination.
RoutingLine read_routing(const LineInput& in, const std::string& line) {
  RoutingLine out;
  std::string rest = line;
  std::string word = next_word(rest);
  for (;; word = next_word(rest)) {
    bool clear = !word.empty() && word.front() == '!';
    std::int64_t bit = message::flavour_bit(std::string_view(word).substr(clear ? 1 : 0));
    if (word.empty() || bit < 0) break;
    // Flavours beyond the limit are dropped but still consumed. If the loop stopped here instead,
    // the next flavour word would be parsed as the destination.
    if (out.flavours.size() < kRoutingFlavoursMax) {
      out.flavours.push_back(static_cast<std::uint16_t>(bit | (clear ? kFlavourClear : 0)));
    }
  }
  // `word` now holds the destination and `rest` the targets, so an empty `rest` means that no
  // target was given.
  if (word.empty() || rest.empty()) fatalf("%s incorrect argument count\n", in.prefix.c_str());
  auto dest = message::parse_addr_pattern(word);
  if (!dest) fatalf("%s incorrect <dest> : `%s'\n", in.prefix.c_str(), word.c_str());
  out.dest = std::move(*dest);
  for (std::string target; get_word(rest, target);) {
    auto t = message::parse_addr_pattern(target);
    if (!t) fatalf("%s incorrect <target> : `%s'\n", in.prefix.c_str(), target.c_str());
    out.targets.push_back(std::move(*t));
  }
  return out;
}

}  // namespace tovel::config
