// Squish bases written by other programs: the .sqd and .sqi bytes come from the fuzzer
// (the first two bytes give the .sqd's share of the input). The base is scanned and read
// whole, a message is added, and the base is packed; nothing may read outside the files,
// and what reads once reads the same after the add and the pack.
#include <string>
#include <vector>

#include "bases/squish/sq_msgbase.h"
#include "fuzz_util.h"

namespace {

using namespace tovel::bases::squish;

tovel::fuzz::ScratchDir* g_dir = nullptr;

// Every message of the base, or nullopt when the base cannot be scanned or read whole.
std::optional<std::vector<std::string>> read_all(const std::string& base) {
  SquishBase b(base);
  std::uint32_t count = 0;
  bool busy = false;
  if (!b.open() || !b.select(&count, &busy)) return std::nullopt;
  std::vector<std::string> out;
  SqMessage m;
  std::uint32_t maxts = 0;
  while (b.read_next(std::nullopt, &maxts, &m)) {
    out.push_back(std::to_string(m.xmsg.umsgid) + "|" + m.xmsg.subject + "|" + m.ctrl + "|" +
                  m.text);
    tovel::fuzz::check_pieces(sq_message_lines(m.ctrl, m.text, m.xmsg));
  }
  bool end = b.error() == kSqEnd;
  (void)b.close();
  if (!end) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = tovel::fuzz::start_with_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  g_dir->wipe();
  tovel::fuzz::fresh_run(g_dir->path());
  std::size_t split = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
  std::string_view rest = tovel::fuzz::as_text(data + 2, size - 2);
  g_dir->write("b.sqd", rest.substr(0, split));
  g_dir->write("b.sqi", rest.substr(split));
  std::string base = g_dir->path() + "b";
  auto before = read_all(base);
  // Also a scan that judges by date (a timestamp file in use).
  {
    SquishBase b(base);
    std::uint32_t count = 0;
    bool busy = false;
    SqMessage m;
    std::uint32_t maxts = 0;
    if (b.open() && b.select(&count, &busy)) {
      while (b.read_next(std::uint32_t{1000}, &maxts, &m)) {
      }
    }
    (void)b.close();
  }
  if (!before) return 0;
  XMsg x;
  x.subject = "added";
  SquishBase w(base);
  std::uint32_t number = w.open() ? w.add(x, {"\x01MSGID: 1:1/1 1", "t\r"}) : 0;
  (void)w.close();
  auto after_add = read_all(base);
  if (number != 0 && after_add) {
    bool found = false;
    for (const auto& m : *after_add) found = found || m.find("|added|") != std::string::npos;
    FUZZ_CHECK(found);
  }
  if (!after_add) return 0;
  if (SquishBase(base).pack()) {
    auto packed = read_all(base);
    FUZZ_CHECK(packed.has_value());
    FUZZ_CHECK(*packed == *after_add);
  }
  return 0;
}
