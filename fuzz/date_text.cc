// Date texts of message headers, packets and script arguments: the FTS-0001 and SEAdog
// readers, and packed DOS stamps of stored messages.
#include "core/bytes.h"
#include "core/os/clock.h"
#include "fuzz_util.h"

namespace {

using namespace tovel::message;

// A time read from a text is written back in the canonical form, which must read as the
// same time. Two-digit years only hold 1970 to 2069, and an hour repeated when summer time
// ends may come back as its twin.
void check_canonical(std::int64_t t) {
  std::string text = format_fts_date(t);
  FUZZ_CHECK(text.size() == 19);
  auto tm = tovel::os::local_time(t);
  if (!tm || tm->tm_year < 70 || tm->tm_year > 169) return;
  std::int64_t again = parse_fts_date(text);
  FUZZ_CHECK(again == t || again - t == 3600 || t - again == 3600);
  FUZZ_CHECK(via_stamp(tovel::run(), t).front() == '@');
  (void)unix_to_sqate(t);
}

void read_all(std::string_view text, std::size_t max_len) {
  std::int64_t fts = parse_fts_date(text, max_len);
  std::int64_t seadog = parse_seadog_date(text, max_len);
  FUZZ_CHECK(parse_msg_date(text, max_len) == (fts != 0 ? fts : seadog));
  if (fts != 0) check_canonical(fts);
  if (seadog != 0) check_canonical(seadog);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tovel::fuzz::start_plain(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = tovel::fuzz::as_text(data, size);
  read_all(text, kDateFieldMax);
  read_all(text, kDateArgMax);
  if (size >= 4) {
    DosStamp stamp{tovel::load_le16(data), tovel::load_le16(data + 2)};
    std::int64_t t = sqdate_to_unix(stamp);
    if (t != 0) (void)unix_to_sqate(t);
  }
  return 0;
}
