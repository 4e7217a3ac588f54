// Squish bases written by other programs: the .sqd and .sqi bytes come from the fuzzer
// (the first two bytes give the .sqd's share of the input). The base is scanned and read
// whole, a message is added (one at once, two queued and written together), and the base is
// packed; nothing may read outside the files, and what reads once reads the same after the
// adds and the pack.
#include <algorithm>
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
  if (!b.open().ok() || !b.select(&count).ok()) return std::nullopt;
  std::vector<std::string> out;
  SqMessage m;
  std::uint32_t maxts = 0;
  tovel::bases::AreaResult r;
  while ((r = b.read_next(std::nullopt, &maxts, &m)).ok()) {
    out.push_back(std::to_string(m.xmsg.umsgid) + "|" + m.xmsg.subject + "|" + m.ctrl + "|" +
                  m.text);
    tovel::fuzz::check_pieces(sq_message_lines(m.ctrl, m.text, m.xmsg));
  }
  // Every failure names the file at fault and says what is wrong.
  FUZZ_CHECK(r.end() || (!r.file.empty() && !r.reason.empty()));
  bool end = r.end();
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
    SqMessage m;
    std::uint32_t maxts = 0;
    if (b.open().ok() && b.select(&count).ok()) {
      while (b.read_next(std::uint32_t{1000}, &maxts, &m).ok()) {
      }
    }
    (void)b.close();
  }
  if (!before) return 0;
  XMsg x;
  x.subject = "added";
  SquishBase w(base);
  std::uint32_t number = 0;
  if (w.open().ok() && !w.add(x, {"\x01MSGID: 1:1/1 1", "t\r"}, &number).ok()) number = 0;
  // Two more queued, as a toss queues mail from a packet, and written together.
  x.subject = "queued";
  bool queued = w.is_open();
  for (int i = 0; i < 2 && queued; ++i) {
    std::uint32_t n = 0;
    queued = w.add(x, {"", "q\r"}, &n, SquishBase::AddMode::kQueue).ok() && n != 0;
  }
  queued = queued && w.flush().ok();
  (void)w.close();
  auto after_add = read_all(base);
  // A base with a maximum number of messages removes its first message when an add passes
  // it (by the header's high_msg, whatever the fuzzer put there): only the others are
  // sure to keep every message added.
  const std::string sqd(rest.substr(0, split));
  const bool capped =
      sqd.size() >= 128 &&
      tovel::load_le32(reinterpret_cast<const std::uint8_t*>(sqd.data()) + 124) != 0;
  if (after_add && !capped) {
    // Counted against what the base held before: the fuzzer may have written those too.
    auto count = [](const std::vector<std::string>& msgs, const char* what) {
      return std::count_if(msgs.begin(), msgs.end(),
                           [&](const std::string& m) { return m.find(what) != std::string::npos; });
    };
    if (number != 0) FUZZ_CHECK(count(*after_add, "|added|") == count(*before, "|added|") + 1);
    if (queued) FUZZ_CHECK(count(*after_add, "|queued|") == count(*before, "|queued|") + 2);
  }
  if (!after_add) return 0;
  if (SquishBase(base).pack("FUZZ").ok()) {
    auto packed = read_all(base);
    FUZZ_CHECK(packed.has_value());
    FUZZ_CHECK(*packed == *after_add);
  }
  return 0;
}
