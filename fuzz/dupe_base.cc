// Duplicate bases (.dup files) as other runs and programs leave them: the input is the
// file. It is read as IsDupe reads it, one known and one new fingerprint are tested, and
// the base is written back; what is written must be the records read, normalised, plus
// the new one, and must read back the same.
#include "config/settings.h"
#include "fuzz_util.h"
#include "support/dupes.h"

namespace {

using namespace tovel::support;

tovel::fuzz::ScratchDir* g_dir = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = tovel::fuzz::start_with_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_dir->wipe();
  tovel::fuzz::fresh_run(g_dir->path());
  tovel::config::settings(tovel::run()).dupe_base_path = g_dir->path();
  tovel::config::settings(tovel::run()).dupes_max_msg = 1000;  // more than a 4 KB input holds
  std::string_view in = tovel::fuzz::as_text(data, size);
  g_dir->write("fuzz.dup", in);

  DupeFileContent read = decode_dupe_file(tovel::byte_span(in));
  FUZZ_CHECK(read.records.size() == size / DupeRecord::kSize);
  FUZZ_CHECK(read.partial_bytes == size % DupeRecord::kSize);
  for (const DupeRecord& r : read.records) {
    FUZZ_CHECK(r.msgid[39] == 0);
    auto again = DupeRecord::decode(tovel::ByteSpan(r.encode()));
    FUZZ_CHECK(again.ok() && *again == r);
    FUZZ_CHECK(DupeRecord::make(r.header_crc, r.msgid_crc, r.msgid_text()) == r);
  }

  if (!read.records.empty()) {
    const DupeRecord& last = read.records.back();
    FUZZ_CHECK(
        is_dupe(tovel::run(), "FUZZ", last.header_crc, last.msgid_crc, last.msgid_text(), 0));
  }
  DupeRecord fresh = DupeRecord::make(0x01020304, 0x05060708, "fuzz 1");
  bool known = false;
  for (const DupeRecord& r : read.records) known = known || r == fresh;
  FUZZ_CHECK(is_dupe(tovel::run(), "Fuzz", fresh.header_crc, fresh.msgid_crc, "fuzz 1", 0) ==
             known);
  release_dupe_bases(tovel::run());

  std::string written = tovel::os::testing::TestDir::read(g_dir->path() + "fuzz.dup");
  std::vector<DupeRecord> want = read.records;
  if (!known) {
    want.push_back(fresh);
    FUZZ_CHECK(written == encode_dupe_file(want));
  } else {
    FUZZ_CHECK(written == in);  // an unchanged base is not rewritten
  }
  return 0;
}
