// Addresses as other systems write them: the strict and pattern parsers, the address words
// of Via and origin lines, and the text form read back.
#include "fuzz_util.h"
#include "message/parse.h"

namespace {

using namespace tovel::message;

bool has_wild(const FtnAddress& a) {
  return is_wild(a.zone) || is_wild(a.net) || is_wild(a.node) || is_wild(a.point);
}

void check_pattern(const FtnAddress& p) {
  FUZZ_CHECK(p.domain.size() <= kDomainMax);
  // The text form reads back as the same numbers.
  auto again = parse_addr_pattern(format_addr(p));
  FUZZ_CHECK(again.has_value() && addr_equal(*again, p));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tovel::fuzz::start_plain(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = tovel::fuzz::as_text(data, size);
  auto strict = parse_addr(text);
  auto pattern = parse_addr_pattern(text);
  // Every strict address is also a pattern, the same one.
  if (strict) FUZZ_CHECK(pattern.has_value() && *pattern == *strict);
  if (pattern) check_pattern(*pattern);
  if (strict) {
    if (!has_wild(*strict)) FUZZ_CHECK(comp_aadrs(tovel::run(), *strict, *strict));
    FUZZ_CHECK(comp_aadrs(tovel::run(), *strict, FtnAddress{kAddrAny, kAddrAny, kAddrAny, kAddrAny, {}}));
    if (pattern) (void)comp_aadrs(tovel::run(), *strict, *pattern);
  }
  if (auto via = via_address(text)) check_pattern(*via);
  if (auto origin = origin_address(text)) check_pattern(*origin);
  return 0;
}
