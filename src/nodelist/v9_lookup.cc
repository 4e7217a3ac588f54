// Loading, checking and searching compiled version 9 nodelists.
#include <algorithm>

#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/file.h"
#include "core/run_state.h"
#include "message/address.h"
#include "nodelist/v9.h"

namespace tovel::nodelist {
namespace {

// Larger than any compiled nodelist of the world (a few hundred kilobytes).
constexpr std::size_t kMaxImageBytes = std::size_t{64} << 20;

// Sorts by net number first and zone second, so 2:2448 comes before 3:2448 and both before 2:5020.
// V9Image::load checks the table against this order and v9_search relies on it: the zones of one
// net number stand side by side.
bool net_before(const V9NetRecord& a, std::uint16_t net, std::uint16_t zone) {
  return a.net != net ? a.net < net : a.zone < zone;
}

// The caller must already know that `bytes` holds `count` whole records, because each decode
// result is dereferenced unchecked.
template <typename T>
std::vector<T> decode_all(ByteSpan bytes, std::size_t count) {
  std::vector<T> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(*T::decode(bytes.subspan(i * T::kSize)));
  }
  return out;
}

// The image of `path` as kept in `s`: loaded again when the file changed since, which is
// asked at most every s.v9_recheck_ms.
const V9Loaded& image_of(NodelistState& s, const std::string& path) {
  const std::int64_t now = os::steady_ms();
  auto it = std::find_if(s.v9_images.begin(), s.v9_images.end(),
                         [&](const V9Loaded& l) { return l.path == path; });
  // A failed load is kept like a good one, so its error is also answered from here until the
  // interval has passed. With an interval of 0 the file is asked about on every call.
  if (it != s.v9_images.end() && now - it->checked_ms < s.v9_recheck_ms) return *it;
  std::optional<os::FileIdentity> id = os::file_identity(path);
  // Two empty identities are equal too: a file that is still missing keeps its "not found" without
  // another attempt to read it.
  if (it != s.v9_images.end() && it->id == id) {
    it->checked_ms = now;
    return *it;
  }
  if (it == s.v9_images.end()) {
    it = s.v9_images.emplace(s.v9_images.end());
    it->path = path;
  }
  V9Loaded& l = *it;
  // The identity was taken before the read. If the file is replaced between the two, the older
  // identity is stored and the next check loads it again.
  l.id = id;
  l.checked_ms = now;
  l.image.reset();
  l.error.clear();
  auto bytes = os::read_whole_file(path, kMaxImageBytes);
  if (!bytes) {
    l.error = id ? "cannot be read" : "not found";
    return l;
  }
  auto image = V9Image::load(byte_span(*bytes));
  if (image.ok()) {
    l.image = std::make_shared<const V9Image>(std::move(*image));
  } else {
    l.error = image.error;
  }
  return l;
}

}  // namespace

Decoded<V9Image> V9Image::load(ByteSpan bytes) {
  auto fail = [](std::string why) { return Decoded<V9Image>::failure(std::move(why)); };
  auto header = V9Header::decode(bytes);
  if (!header.ok()) return fail(header.error);
  const std::uint64_t nets = header->net_count, nodes = header->node_count;
  const std::uint64_t base = V9Header::kSize + V9NetRecord::kSize * nets;
  const std::uint64_t size = base + V9NodeRecord::kSize * nodes;
  // Must come before the decoding below, which takes both tables to be complete. With 12 nets of
  // 12 bytes after the 64-byte header, the node table starts at 208.
  if (size != bytes.size()) {
    return fail(strprintf("%zu bytes, not the %ju of its header", bytes.size(),
                          static_cast<std::uintmax_t>(size)));
  }
  V9Image img;
  img.header_ = *header;
  img.nets_ = decode_all<V9NetRecord>(bytes.subspan(V9Header::kSize), nets);
  img.nodes_ = decode_all<V9NodeRecord>(bytes.subspan(base), nodes);
  img.first_.reserve(nets);
  for (std::size_t i = 0; i < img.nets_.size(); ++i) {
    const V9NetRecord& n = img.nets_[i];
    // Only a step backwards is refused; equal neighbours pass, since a net may be listed twice.
    if (i > 0 && net_before(n, img.nets_[i - 1].net, img.nets_[i - 1].zone)) {
      return fail(strprintf("net table out of order at net %u of zone %u", n.net, n.zone));
    }
    // The first test guards the unsigned subtractions after it from wrapping. With a base of 208
    // and 3-byte node records, offset 214 is record 2, while 215 falls inside a record and is
    // refused.
    if (n.offset < base || (n.offset - base) % V9NodeRecord::kSize != 0 ||
        (n.offset - base) / V9NodeRecord::kSize + n.node_count > nodes) {
      return fail(strprintf("net %u of zone %u: its node records lie outside the node table", n.net,
                            n.zone));
    }
    const std::uint64_t first = (n.offset - base) / V9NodeRecord::kSize;
    const std::uint64_t end = first + n.node_count;
    for (std::uint64_t k = first; k < end; ++k) {
      const V9NodeRecord& node = img.nodes_[k];
      if (k > first && node.node < img.nodes_[k - 1].node) {
        return fail(strprintf("net %u of zone %u: nodes out of order", n.net, n.zone));
      }
      // A hub index counts from 1, starting at the record just after the net's own nodes; 0 means
      // no hub. If those nodes end before record 15, index 2 means record 16, which must exist.
      if (node.hub_index != 0 && end + node.hub_index - 1 >= nodes) {
        return fail(
            strprintf("node %u of net %u: its hub lies outside the node table", node.node, n.net));
      }
    }
    img.first_.push_back(static_cast<std::uint32_t>(first));
  }
  return img;
}

V9Found v9_search(const V9Image* image, std::uint16_t zone, std::uint16_t net, std::uint16_t node) {
  V9Found out;
  if (image == nullptr || net == 0) return out;
  const std::vector<V9NetRecord>& nets = image->nets();
  // Zone 0 sorts before every other zone, so for it this lands on the first record of the net
  // number.
  auto lo = std::lower_bound(
      nets.begin(), nets.end(), net,
      [zone](const V9NetRecord& r, std::uint16_t n) { return net_before(r, n, zone); });
  // Zone 0 is any zone: every net of that number, in zone order; else the nets of that
  // number and zone (a net listed twice, as a segment's own Region line after the one its
  // defaults give, is asked in both).
  auto hi = lo;
  while (hi != nets.end() && hi->net == net && (zone == 0 || hi->zone == zone)) ++hi;
  if (lo == hi) return out;
  // This counts net records, not hits: 0:2448/101 gives code 1 although only zone 2 lists node
  // 101.
  const bool ambiguous = zone == 0 && hi - lo > 1;
  const std::vector<V9NodeRecord>& nodes = image->nodes();
  for (auto it = lo; it != hi; ++it) {
    const std::uint32_t first = image->first_node(static_cast<std::size_t>(it - nets.begin()));
    auto begin = nodes.begin() + first, end = begin + it->node_count;
    auto hit = std::lower_bound(begin, end, node,
                                [](const V9NodeRecord& r, std::uint16_t n) { return r.node < n; });
    // A miss moves on to the next record of the run, so the first one that lists the node answers.
    if (hit == end || hit->node != node) continue;
    out.code = ambiguous ? 1 : 0;
    out.zone = it->zone;
    out.region = it->region;
    // Dereferenced without a check because V9Image::load has refused hub indexes past the node
    // table.
    out.hub = hit->hub_index == 0 ? 0 : (end + hit->hub_index - 1)->node;
    return out;
  }
  out.code = -2;
  return out;
}

std::optional<message::NodeListing> is_v9_listed(RunState& r, const Version9Block& block,
                                                 const message::FtnAddress& addr) {
  NodelistState& s = r.get<NodelistState>();
  if (!block_active(s, block.tag)) {
    logf(4, "v9 nodelist `%s' is inactive, ignored\n", printable(block.tag).c_str());
    return std::nullopt;
  }
  const std::string text = log_wanted(4) ? message::format_addr(addr) : std::string();
  for (const config::NodelistLine& line : block.lines) {
    const std::string path = v9_idx_name(line);
    const V9Loaded& l = image_of(s, path);
    if (!l.image) {
      logf(0, "is_v9_listed: error opening v9 nodelist:`%s' (%s)\n", printable(path).c_str(),
           l.error.c_str());
      // One unusable file ends the look-up for the whole block; the lines after it are not asked.
      return std::nullopt;
    }
    logf(4, "looking for %s in %s\n", text.c_str(), printable(path).c_str());
    V9Found f = v9_search(l.image.get(), addr.zone, addr.net, addr.node);
    // Code 1 is accepted like 0, so an ambiguous zone 0 address still gets the first match.
    if (f.code >= 0) {
      log_msg(4, "v9 search ok\n");
      return message::NodeListing{f.hub, f.zone, f.region};
    }
    log_msg(4, "v9 search failed\n");
  }
  return std::nullopt;
}

// An empty path forgets every image. A forgotten file is loaded afresh at its next look-up,
// without waiting for the recheck interval.
void forget_v9_images(NodelistState& s, const std::string& path) {
  if (path.empty()) {
    s.v9_images.clear();
    return;
  }
  std::erase_if(s.v9_images, [&](const V9Loaded& l) { return l.path == path; });
}

}  // namespace tovel::nodelist
