// Outbound files read as an area: a flow file's bytes split into lines and entries, and an
// outbound path read as the system it is for. The first byte chooses which. Reading always
// moves on, every byte lands in exactly one line, and an entry kept is kept byte for byte.
#include "bases/outbound/flow_file.h"

#include "bases/outbound/outbound_files.h"
#include "core/log.h"
#include "fuzz_util.h"

namespace {

using namespace tovel;
using namespace tovel::bases;

void check_flow(ByteSpan bytes) {
  // The lines tile the file.
  std::size_t at = 0, entries = 0;
  while (at < bytes.size()) {
    outbound::FlowLine l = outbound::flow_line_at(bytes, at);
    FUZZ_CHECK(l.start == at && l.start <= l.text_end && l.text_end <= l.next);
    FUZZ_CHECK(l.next > at && l.next <= bytes.size() && l.next - l.text_end <= 2);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()) + l.start,
                          l.text_end - l.start);
    FUZZ_CHECK(text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
    if (auto e = outbound::flow_entry(text)) {
      FUZZ_CHECK(!e->path.empty() && text.ends_with(e->path));
      ++entries;
    }
    at = l.next;
  }
  FUZZ_CHECK(entries == outbound::count_flow_entries(bytes));
  // Walking the entries as the reader does, keeping every one, gives the file back.
  pkt::PacketFileState s;
  s.data.assign(bytes.begin(), bytes.end());
  s.end = s.data.size();
  s.loaded = s.flow_file = true;
  std::size_t walked = 0;
  while (outbound::next_flow_entry(s)) {
    s.kept.insert(s.kept.end(), s.data.begin() + static_cast<std::ptrdiff_t>(s.start),
                  s.data.begin() + static_cast<std::ptrdiff_t>(s.next));
    ++walked;
  }
  FUZZ_CHECK(walked == entries);
  s.kept.insert(s.kept.end(), s.data.begin() + static_cast<std::ptrdiff_t>(s.next), s.data.end());
  FUZZ_CHECK(s.kept == s.data);
}

void check_name(std::string_view path) {
  for (auto layout : {outbound::Layout::kBinkley, outbound::Layout::kBrake}) {
    auto a = outbound::parse_outname(layout, path, 2);
    if (a && layout == outbound::Layout::kBinkley) {
      // The names the builder makes for the address read back as it.
      std::string again = "/o/out" + (a->zone != 2 ? strprintf(".%03x", a->zone) : "") +
                          strprintf("/%04x%04x", a->net, a->node) +
                          (a->point ? strprintf(".pnt/%08x", a->point) : "") + ".hlo";
      auto back = outbound::parse_outname(layout, again, 2);
      FUZZ_CHECK(back && message::addr_equal(*back, *a));
    }
    (void)outbound::outbound_flavour(layout, path);
    std::string flag = outbound::outbound_busy_flag(layout, path);
    FUZZ_CHECK(!flag.empty());
  }
  auto kind = outbound::flow_kind(path);
  std::string_view last =
      path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  FUZZ_CHECK(kind.has_value() == (last.find('.') != std::string_view::npos));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return tovel::fuzz::start_plain();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ByteSpan bytes(data + 1, size - 1);
  if (data[0] & 1) {
    check_name(fuzz::as_text(data + 1, size - 1));
  } else {
    check_flow(bytes);
  }
  return 0;
}
