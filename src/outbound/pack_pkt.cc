#include "outbound/pack_pkt.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "bases/dispatch.h"
#include "bases/outbound/busy.h"
#include "bases/pkt/pkt_file.h"
#include "bases/pkt/pkt_header.h"
#include "bases/toss.h"
#include "config/areas.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/identity.h"
#include "core/os/path.h"
#include "core/os/process.h"
#include "core/os/signals.h"
#include "core/run.h"
#include "core/run_state.h"
#include "outbound/archivers.h"
#include "outbound/arcmail.h"
#include "outbound/packer.h"
#include "outbound/unpack.h"
#include "support/globals.h"

namespace tovel::outbound {
namespace {

using message::FtnAddress;
namespace ob = bases::outbound;

constexpr int kDefaultRatio = 32;
constexpr std::size_t kMaxFlowFile = std::size_t{16} << 20;
constexpr char kPrivatePrefix[] = ".packpkt-";

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string abs_dir(const std::string& dir) {
  return os::normalize_dir(os::make_absolute(dir.empty() ? "." : dir).value_or(dir));
}

// The lines of a flow file, without their ends (LF, CR or CR LF).
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(at, end - at));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      ++end;
    }
    at = end + 1;
  }
  return out;
}

std::string_view without_prefix(std::string_view line) {
  if (!line.empty() && (line.front() == '^' || line.front() == '#')) line.remove_prefix(1);
  return line;
}

// What the ADDRESSPACKER line chose for one packet.
struct Choice {
  std::string packer;  // empty: none
  std::string flags;
  std::uint64_t max_size = 0;
  int ratio = kDefaultRatio;
  const ArchiverDef* archiver = nullptr;
};

// Where one packet goes.
struct Place {
  std::string dir;   // the archive directory, absolute, ending with '/'
  std::string flow;  // BINK: the flow file
  std::string flag;  // BINK: the busy flag taken
};

struct ArcName {
  std::string name;
  bool known = false;  // the flow file (or the file box) has it already
};

// How an archiver run on a copy of the archive ended.
enum class Put { kOk, kPackerFailed, kNotWritten, kTaken, kChanged, kFailed };

// One packet on its way into an archive: the name chosen, and the archiver at work on a
// copy of the archive in a private directory. The directory goes with the job, the
// archiver (killed if still running) before it.
struct Job {
  std::string packet;
  os::FileIdentity packet_id;
  ArcName name;
  std::string line;  // "PackPkt: adding to archive: ..." for the log
  int tries = 0;     // names taken meanwhile, passed over
  int rc = 0;        // the archiver's exit code
  // The archiver's run on the copy.
  std::string work;  // the private directory; empty once removed
  std::string archive, copy;
  std::optional<os::FileIdentity> original;  // the archive as it was; none: made anew
  std::optional<os::FileIdentity> before;    // the copy before the archiver ran
  PackerRun run;

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    run.program = os::Program();
    if (!work.empty()) (void)os::remove_tree(work);
  }
};

// The packets of one destination, packed one after another in their order: its archive,
// name cache entry, flow file and busy flag are its own, so lanes run side by side. The
// place (and its busy flag) is taken with the first packet and given up with the last.
struct Lane {
  FtnAddress dest;
  Choice choice;
  std::vector<std::string> packets;
  std::size_t next = 0;
  std::optional<Place> place;
  bool done = false;
  std::unique_ptr<Job> job;  // the packet whose archiver runs
};

class Packer {
 public:
  Packer(RunState& r, const config::AreaDef& pkts, const config::AreaDef& out, bool file_box,
         const PackerBlock* block, bool nomove, std::int64_t now)
      : r_(r),
        pkts_(pkts),
        out_(out),
        box_(file_box),
        block_(block),
        nomove_(nomove),
        now_(now),
        layout_(ob::layout_of(out)),
        cache_(r.get<PackState>().names) {}

  void run() {
    const auto files =
        bases::pkt::select_pkt(r_.get<bases::pkt::PktState>(), pkts_.path, pkts_.file_box);
    // The packets tossed so far are committed first; only the packet still in memory (and
    // what it appended to) waits for its save.
    if (!r_.get<bases::BasesState>().toss) bases::end_group(r_);
    const auto held = bases::pkt::packets_of_toss(r_);
    for (const std::string& p : files) {
      check_interrupt();
      if (std::find(held.begin(), held.end(), p) != held.end()) {
        logf(2, "PackPkt: `%s' left until the packet in memory is saved\n", printable(p).c_str());
        continue;
      }
      add_to_lane(p);
    }
    run_lanes();
  }

 private:
  void left() { note_trouble(r_, Trouble::kMailLeft); }

  // The packet joins the lane of its destination, made with the first packet for it.
  void add_to_lane(const std::string& p) {
    auto dest = get_pkt_to(p);
    if (!dest) {
      logf(0, "PackPkt: error reading pkt header, file `%s'\n", printable(p).c_str());
      return left();
    }
    for (Lane& lane : lanes_) {
      if (message::addr_equal(lane.dest, *dest)) {
        lane.packets.push_back(p);
        return;
      }
    }
    Lane& lane = lanes_.emplace_back();
    lane.dest = *dest;
    lane.choice = read_aptag(*dest);
    lane.packets.push_back(p);
  }

  // Keeps up to archivers_at_once() archivers at work, one per lane, and finishes each
  // packet when its archiver ends, until every lane is done. An interrupt ends them all.
  void run_lanes() {
    const std::size_t at_once = static_cast<std::size_t>(archivers_at_once());
    for (;;) {
      std::vector<Lane*> busy;
      for (Lane& lane : lanes_) {
        if (lane.job) busy.push_back(&lane);
      }
      for (Lane& lane : lanes_) {
        if (busy.size() >= at_once) break;
        if (lane.done || lane.job) continue;
        advance(lane);
        if (lane.job) busy.push_back(&lane);
      }
      if (busy.empty()) return;
      std::vector<os::Program*> programs;
      for (Lane* lane : busy) programs.push_back(&lane->job->run.program);
      const std::size_t ended = os::wait_any(programs);
      if (os::interrupted() != 0) return end_interrupted();
      Lane& lane = *busy[ended];
      if (!after_put(lane, *lane.job, end_put(*lane.job))) lane.job.reset();
    }
  }

  // Every archiver was killed by the wait: each is logged, its directory goes, its packet
  // stays, the busy flags are dropped, and the run ends.
  void end_interrupted() {
    for (Lane& lane : lanes_) {
      if (lane.job) (void)packer_status(lane.job->run);
      lane.job.reset();
      close_lane(lane);
    }
    check_interrupt();
  }

  // Takes the lane's next packets until one has its archiver running, or none is left
  // (the lane is then done).
  void advance(Lane& lane) {
    while (lane.next < lane.packets.size()) {
      check_interrupt();
      const std::string& p = lane.packets[lane.next++];
      if (!lane.place && !open_lane(lane)) {
        // Busy or without a place: this packet and the rest stay.
        for (std::size_t i = lane.next - 1; i < lane.packets.size(); ++i) left();
        lane.next = lane.packets.size();
        break;
      }
      const Choice& c = lane.choice;
      if (c.archiver != nullptr) {
        lane.job = begin_packet(lane, p);
        if (lane.job) return;
      } else if (!box_) {
        attach_packet(p, lane.dest, c, *lane.place);
      } else {
        logf(3, "PackPkt: no archiver for %s in a file box, `%s' stays\n",
             message::format_addr(lane.dest).c_str(), printable(p).c_str());
      }
    }
    close_lane(lane);
  }

  bool open_lane(Lane& lane) {
    Place place;
    if (!place_of(lane.dest, flow_letter(lane.choice.flags), place)) return false;
    lane.place = std::move(place);
    return true;
  }

  void close_lane(Lane& lane) {
    lane.done = true;
    if (lane.place && !lane.place->flag.empty()) ob::drop_busy_flag(r_, lane.place->flag);
    lane.place.reset();
  }

  std::optional<FtnAddress> get_pkt_to(const std::string& p) {
    auto opened = os::open_file(p, {os::Access::kRead, os::Disposition::kOpenExisting,
                                    os::Sharing::kDenyNone, os::Links::kRefuse});
    if (!opened.ok()) {
      logf(3, "get_pkt_to: error opening  file: `%s' (%s)\n", printable(p).c_str(),
           opened.result.text().c_str());
      return std::nullopt;
    }
    std::array<std::uint8_t, bases::pkt::PktHeader::kSize> head{};
    auto n = opened.file.pread(head.data(), head.size(), 0);
    auto h = n && *n == head.size() ? bases::pkt::PktHeader::decode(ByteSpan(head.data(), *n))
                                    : bases::pkt::PktHeader::decode(ByteSpan());
    if (!h.ok()) {
      logf(3, "get_pkt_to: error reading pkt file: `%s' (%s)\n", printable(p).c_str(),
           h.error.c_str());
      return std::nullopt;
    }
    return h->destination();
  }

  Choice read_aptag(const FtnAddress& dest) {
    Choice c;
    if (block_ == nullptr) return c;
    for (const config::PackerLine& line : block_->lines) {
      if (!message::comp_aadrs(r_, dest, line.pattern)) continue;
      c.packer = line.packer;
      c.flags = line.attributes;
      c.max_size = static_cast<std::uint64_t>(std::max<std::int64_t>(line.max_size, 0));
      logf(4, "read_aptag: arcname: `%s' flags: `%s' maxlen=%llu\n", c.packer.c_str(),
           c.flags.c_str(), static_cast<unsigned long long>(c.max_size));
      break;
    }
    if (!c.packer.empty()) read_compress_block(c);
    return c;
  }

  void read_compress_block(Choice& c) {
    c.archiver = find_archiver(r_, c.packer);
    if (c.archiver == nullptr) {
      fatalf("read_compress_block error: packer undefined : `%s'\n", c.packer.c_str());
    }
    if (c.archiver->ratio != 0) c.ratio = c.archiver->ratio;
    logf(4, "read_compress_block: got ratio:%d, addstr:`%s'\n", c.ratio,
         printable(c.archiver->add.text()).c_str());
  }

  // The archive directory and, in a BINK outbound, the flow file under the busy flag taken
  // here. False (logged) when the destination is busy or has no place.
  bool place_of(const FtnAddress& dest, char letter, Place& place) {
    if (box_) {
      auto dir = bases::pkt::file_box_dir(r_, out_, dest, flavour_of_letter(letter));
      if (!dir) return false;
      place.dir = abs_dir(*dir);
      return true;
    }
    auto base = ob::base_name(r_, dest, out_, ob::Dirs::kMake);
    if (!base) return false;
    const std::string flag = ob::busy_flag_name(layout_, *base);
    switch (ob::take_busy_flag(r_, flag)) {
      case ob::Take::kTaken:
        break;
      case ob::Take::kBusy:
        logf(1, "Skipping busy system: %s\n", message::format_addr(dest).c_str());
        return false;
      case ob::Take::kFailed:
        return false;
    }
    place.flag = flag;
    place.flow = ob::flow_name(layout_, *base, letter);
    place.dir = abs_dir(nomove_ ? pkts_.path : os::dir_name(*base));
    return true;
  }

  void attach_packet(const std::string& p, const FtnAddress& dest, const Choice& c,
                     const Place& place) {
    const char prefix = flow_prefix(c.flags, false);
    std::string line = os::make_absolute(p).value_or(p);
    if (prefix != 0) line.insert(line.begin(), prefix);
    FlowAdd added = update_flo(r_, place.flow, line, true);
    if (added == FlowAdd::kAdded) {
      logf(1, "   Created pkt attach for %s\n", message::format_addr(dest).c_str());
      con_out("   Created pkt attach for %s\n", message::format_addr(dest).c_str());
    }
  }

  // --- Archive names -----------------------------------------------------------------

  ArcNameCacheEntry* cached(const FtnAddress& dest, const std::string& dir) {
    for (ArcNameCacheEntry& e : cache_) {
      if (message::addr_equal(e.dest, dest) && e.dir == dir) return &e;
    }
    return nullptr;
  }

  void remember(const FtnAddress& dest, const std::string& dir, const std::string& name) {
    if (ArcNameCacheEntry* e = cached(dest, dir)) {
      logf(4, "get_arcname: replace current cache entry for `%s'\n", name.c_str());
      e->name = name;
      return;
    }
    logf(4, "get_arcname: add new name to cache: `%s'\n", name.c_str());
    cache_.push_back({dest, dir, name});
  }

  void forget(const FtnAddress& dest, const std::string& dir) {
    std::erase_if(cache_, [&](const ArcNameCacheEntry& e) {
      return message::addr_equal(e.dest, dest) && e.dir == dir;
    });
  }

  std::optional<ArcName> get_arcname(const std::string& p, const FtnAddress& dest, const Choice& c,
                                     const Place& place) {
    ArcNameCacheEntry* e = cached(dest, place.dir);
    std::optional<std::string> marked;
    if (e != nullptr) {
      // A name of another day is not reused: the run went on past midnight.
      if (is_curdate(e->name, now_) && is_size_ok(place.dir + e->name, p, c.max_size, c.ratio)) {
        logf(4, "get_arcname: get name from cache `%s'\n", e->name.c_str());
        return ArcName{e->name, true};
      }
      marked = e->name;
    }
    logf(4, "get_arcname: assign new archive name\n");
    if (!marked) {
      if (auto last = get_last_arc_entry(p, dest, c, place)) {
        logf(4, "get_arcname: assign last found name:  `%s'\n", last->c_str());
        remember(dest, place.dir, *last);
        return ArcName{*last, true};
      }
    }
    if (auto made = make_new_arcname(dest, place.dir)) {
      logf(4, "get_arcname: made new name`%s'\n", made->c_str());
      remember(dest, place.dir, *made);
      return ArcName{*made, false};
    }
    if (marked) return ArcName{*marked, true};
    return std::nullopt;
  }

  // Whether `name` is one of this destination's archives.
  bool todays_name(const std::string& name, const FtnAddress& dest) const {
    return is_own_arcmail(name, arcmail_stem(dest, now_));
  }

  std::optional<std::string> last_in_flow(const FtnAddress& dest, const Place& place) {
    auto st = os::file_stat(place.flow);
    if (!st) {
      logf(4, "get_last_arc_entry: %s not found\n", printable(place.flow).c_str());
      return std::nullopt;
    }
    if (!same_local_day(st->mtime, now_)) {
      logf(4, "get_last_arc_entry: %s is old\n", printable(place.flow).c_str());
      return std::nullopt;
    }
    auto text = os::read_whole_file(place.flow, kMaxFlowFile);
    if (!text) {
      logf(0, "get_last_arc_entry: error opening `%s'\n", printable(place.flow).c_str());
      return std::nullopt;
    }
    logf(4, "get_last_arc_entry: scanning %s\n", printable(place.flow).c_str());
    return last_arc_in_flow(*text, place.dir, arcmail_stem(dest, now_), now_);
  }

  std::optional<std::string> last_in_box(const FtnAddress& dest, const Place& place) {
    auto entries = os::list_dir(place.dir, "*", os::EntryFilter::kFiles);
    if (!entries) return std::nullopt;
    std::optional<std::string> best;
    for (const os::DirEntry& e : *entries) {
      if (!todays_name(e.name, dest)) {
        logf(5, "get_last_arc_entry: %s is not arcmail\n", printable(e.name).c_str());
        continue;
      }
      if (same_local_day(e.mtime, now_)) {
        if (!best || lower(e.name.back()) > lower(best->back())) {
          logf(5, "get_last_arc_entry: found `%s'\n", printable(e.name).c_str());
          best = e.name;
        }
        continue;
      }
      logf(5, "get_last_arc_entry: %s is old\n", printable(e.name).c_str());
      if (e.size == 0 && os::remove_file(place.dir + e.name).ok()) {
        logf(5, "removing old empty arcmail: %s\n", printable(place.dir + e.name).c_str());
      }
    }
    return best;
  }

  std::optional<std::string> get_last_arc_entry(const std::string& p, const FtnAddress& dest,
                                                const Choice& c, const Place& place) {
    std::optional<std::string> name = box_ ? last_in_box(dest, place) : last_in_flow(dest, place);
    if (name && !usable(*name, p, c, place)) name.reset();
    if (name) {
      logf(4, "get_last_arc_entry: last arcmail entry (w/o path) in %s is %s\n",
           printable(place.dir).c_str(), printable(*name).c_str());
    } else {
      logf(4, "get_last_arc_entry: no valid entry found in %s\n", printable(place.dir).c_str());
    }
    return name;
  }

  // A found archive is reused only when it is there, holds something, has room and was
  // made by the chosen archiver.
  bool usable(const std::string& name, const std::string& p, const Choice& c, const Place& place) {
    const std::string path = place.dir + name;
    auto st = os::file_stat(path);
    if (!st || !st->is_regular || st->size == 0) {
      logf(4, "get_last_arc_entry: empty or non-existant entry `%s'\n", printable(name).c_str());
      return false;
    }
    if (c.max_size != 0 && !is_size_ok(path, p, c.max_size, c.ratio)) {
      logf(4, "get_last_arc_entry: maxsize exceeded\n");
      return false;
    }
    const ArchiverDef* found = detect_arctype(r_, path);
    if (found == nullptr) {
      logf(4, "get_last_arc_entry: error detecting archive type for %s\n", printable(path).c_str());
      return false;
    }
    if (found != c.archiver) {
      logf(4, "get_last_arc_entry: different archive types\n");
      return false;
    }
    return true;
  }

  std::optional<std::string> make_new_arcname(const FtnAddress& dest, const std::string& dir) {
    const std::string stem = arcmail_stem(dest, now_);
    const char last = get_last_char(dir, stem);
    if (last == 0) {
      logf(0, "make_new_arcname error: extention set exhausted for node %s\n",
           message::format_addr(dest).c_str());
      return std::nullopt;
    }
    return stem + last;
  }

  // --- Packing -----------------------------------------------------------------------

  // The first half of a packet's way into its archive: the archive's name, and its
  // archiver started on a copy. Null when the packet is done with already (logged).
  std::unique_ptr<Job> begin_packet(Lane& lane, const std::string& p) {
    const Place& place = *lane.place;
    auto name = get_arcname(p, lane.dest, lane.choice, place);
    if (!name) {
      logf(0, "PackPkt error: extention list full, skipping `%s'\n", printable(p).c_str());
      left();
      return nullptr;
    }
    auto packet_id = os::file_identity(p);
    if (!packet_id) {
      logf(0, "PackPkt: `%s' is gone\n", printable(p).c_str());
      left();
      return nullptr;
    }
    auto job = std::make_unique<Job>();
    job->packet = p;
    job->packet_id = *packet_id;
    job->name = *name;
    job->line = "PackPkt: adding to archive: " + printable(place.dir + name->name);
    if (start_put(lane, *job)) return job;
    finish_packet(lane, *job, Put::kFailed);
    return nullptr;
  }

  // After an archiver run ended with `put`: once more under the next name when another
  // program took the name meanwhile, else the packet is finished. True when an archiver
  // runs again.
  bool after_put(Lane& lane, Job& job, Put put) {
    const Place& place = *lane.place;
    while (put == Put::kTaken && job.tries < static_cast<int>(kArcChars.size())) {
      ++job.tries;
      auto next = make_new_arcname(lane.dest, place.dir);
      if (!next) break;
      remember(lane.dest, place.dir, *next);
      job.name = ArcName{*next, false};
      job.line = "PackPkt: adding to archive: " + printable(place.dir + job.name.name);
      if (start_put(lane, job)) return true;
      put = Put::kFailed;
    }
    finish_packet(lane, job, put);
    return false;
  }

  // The second half: the flow line of a new archive, and the packet deleted when it is
  // still the file packed; or, when the archive does not hold it, the packet left.
  void finish_packet(Lane& lane, Job& job, Put put) {
    const Place& place = *lane.place;
    const FtnAddress& dest = lane.dest;
    if (put != Put::kOk) {
      log_msg(0, job.line + failure_text(put, job.rc));
      if (!job.name.known) forget(dest, place.dir);
      return left();
    }
    const std::string archive = place.dir + job.name.name;
    if (!box_ && !job.name.known && !flow_line_for_new(archive, dest, lane.choice, place)) {
      log_msg(0, job.line + " - error: the flow file could not be written, packet kept\n");
      if (os::Result gone = os::remove_file(archive); !gone.ok()) {
        logf(0, "PackPkt: error removing `%s': %s\n", printable(archive).c_str(),
             gone.text().c_str());
      }
      forget(dest, place.dir);
      return left();
    }
    log_msg(2, job.line + " - ok\n");
    ++r_.msgs_written;
    const std::string& p = job.packet;
    os::Result gone = os::remove_file_if_unchanged(p, job.packet_id);
    if (gone.ok()) return;
    show_errorf("%s: %s\n", printable(p).c_str(), gone.text().c_str());
    logf(0, "PackPkt: error deleting packet `%s': %s\n", printable(p).c_str(), gone.text().c_str());
    note_trouble(r_,
                 gone.status == os::Status::kChanged ? Trouble::kMailLeft : Trouble::kWriteFailed);
  }

  static std::string failure_text(Put put, int rc) {
    switch (put) {
      case Put::kPackerFailed:
        return strprintf(" - error: packer reported %d\n", rc);
      case Put::kNotWritten:
        return " - error: packer reported 0 but wrote no archive, packet kept\n";
      case Put::kTaken:
        return " - error: no free archive name, packet kept\n";
      case Put::kChanged:
        return " - error: the archive was changed by another program meanwhile, packet kept\n";
      default:
        return " - error: the archive could not be put in place, packet kept\n";
    }
  }

  bool flow_line_for_new(const std::string& archive, const FtnAddress& dest, const Choice& c,
                         const Place& place) {
    logf(1, "   Create arcmail attach for %s\n", message::format_addr(dest).c_str());
    con_out("   Create arcmail attach for %s\n", message::format_addr(dest).c_str());
    const char prefix = flow_prefix(c.flags, true);
    std::string line = archive;
    if (prefix != 0) line.insert(line.begin(), prefix);
    return update_flo(r_, place.flow, line, false) != FlowAdd::kFailed;
  }

  // Starts the archiver on a copy of the archive in a private directory beside it (the
  // archive as it is now is extended when it holds something, else one is made anew).
  // False when it could not be started that far (logged).
  bool start_put(Lane& lane, Job& job) {
    const Place& place = *lane.place;
    job.run = PackerRun();
    if (!job.work.empty()) remove_work(job);
    clear_leftovers(r_, place.dir, kPrivatePrefix, "PackPkt");
    if (os::Result made = os::make_private_dir(place.dir, kPrivatePrefix, job.work); !made.ok()) {
      logf(0, "PackPkt: error making a directory in %s to pack in: %s\n",
           printable(place.dir).c_str(), made.text().c_str());
      job.work.clear();
      return false;
    }
    job.archive = place.dir + job.name.name;
    job.copy = os::join(job.work, os::base_name(job.archive));
    job.original = os::file_identity(job.archive);
    if (job.original && job.original->size == 0) job.original.reset();
    if (job.original && !copy_file(job.archive, job.copy)) {
      remove_work(job);
      return false;
    }
    job.before = os::file_identity(job.copy);
    const std::string packet = os::make_absolute(job.packet).value_or(job.packet);
    auto argv = complete_command(lane.choice.archiver->add, {{'f', packet}, {'a', job.copy}});
    logf(4, "PackPkt: executing: `%s'\n", printable(Command{argv}.text()).c_str());
    job.run = start_packer(r_, argv, job.work);
    return true;
  }

  // Once the archiver has ended: the copy checked, synced and put in place, the private
  // directory removed.
  Put end_put(Job& job) {
    job.rc = packer_status(job.run);
    Put put = place_copy(job);
    remove_work(job);
    return put;
  }

  Put place_copy(const Job& job) {
    if (job.rc != 0) return Put::kPackerFailed;
    const std::optional<os::FileIdentity> after = os::file_identity(job.copy);
    if (!after || after->size == 0 ||
        (job.before && job.before->size == after->size &&
         job.before->mtime_ns == after->mtime_ns)) {
      return Put::kNotWritten;
    }
    if (!sync_file(job.copy)) return Put::kFailed;
    os::Result placed;
    if (job.original) {
      if (!os::check_unchanged(job.archive, *job.original).ok()) return Put::kChanged;
      placed = os::rename_replace(job.copy, job.archive);
    } else {
      placed = os::rename_noreplace(job.copy, job.archive);
      if (placed.status == os::Status::kExists) return Put::kTaken;
    }
    if (!placed.ok()) {
      logf(0, "PackPkt: error renaming `%s' to `%s': %s\n", printable(job.copy).c_str(),
           printable(job.archive).c_str(), placed.text().c_str());
      return Put::kFailed;
    }
    return Put::kOk;
  }

  void remove_work(Job& job) {
    if (os::Result gone = os::remove_tree(job.work); !gone.ok()) {
      logf(0, "PackPkt: error removing `%s': %s\n", printable(job.work).c_str(),
           gone.text().c_str());
      note_trouble(r_, Trouble::kWriteFailed);
    }
    job.work.clear();
  }

  static bool copy_file(const std::string& from, const std::string& to) {
    auto in = os::open_file(from, {os::Access::kRead, os::Disposition::kOpenExisting,
                                   os::Sharing::kDenyNone, os::Links::kRefuse});
    auto out = os::open_file(to, {os::Access::kWrite, os::Disposition::kCreateExclusive,
                                  os::Sharing::kDenyNone, os::Links::kRefuse});
    if (!in.ok() || !out.ok()) {
      logf(0, "PackPkt: error copying `%s': %s\n", printable(from).c_str(),
           (in.ok() ? out.result : in.result).text().c_str());
      return false;
    }
    std::vector<char> buf(std::size_t{1} << 16);
    while (true) {
      auto n = in.file.read(buf.data(), buf.size());
      if (!n) {
        logf(0, "PackPkt: error reading `%s'\n", printable(from).c_str());
        return false;
      }
      if (*n == 0) break;
      if (os::Result w = out.file.write(buf.data(), *n); !w.ok()) {
        logf(0, "PackPkt: error writing `%s': %s\n", printable(to).c_str(), w.text().c_str());
        return false;
      }
    }
    os::Result closed = out.file.close();
    if (!closed.ok()) {
      logf(0, "PackPkt: error writing `%s': %s\n", printable(to).c_str(), closed.text().c_str());
    }
    return closed.ok();
  }

  static bool sync_file(const std::string& path) {
    auto f = os::open_file(path, {os::Access::kRead, os::Disposition::kOpenExisting,
                                  os::Sharing::kDenyNone, os::Links::kRefuse});
    os::Result r = f.ok() ? f.file.sync() : f.result;
    if (r.ok()) r = f.file.close();
    if (!r.ok())
      logf(0, "PackPkt: error syncing `%s': %s\n", printable(path).c_str(), r.text().c_str());
    return r.ok();
  }

  RunState& r_;
  const config::AreaDef& pkts_;
  const config::AreaDef& out_;
  bool box_;
  const PackerBlock* block_;
  bool nomove_;
  std::int64_t now_;
  ob::Layout layout_;
  std::vector<ArcNameCacheEntry>& cache_;
  std::vector<Lane> lanes_;  // in the order of their first packets
};

}  // namespace

bool is_own_arcmail(std::string_view name, std::string_view stem) {
  return is_arcmail_name(name) && istarts_with(name, stem.substr(0, 9));
}

std::optional<std::string> last_arc_in_flow(std::string_view text, const std::string& dir,
                                            const std::string& stem, std::int64_t now) {
  std::optional<std::string> found;
  for (const std::string& raw : lines_of(text)) {
    std::string_view line = without_prefix(raw);
    if (line.empty()) continue;
    if (os::dir_name(line) != dir) {
      logf(4, "get_last_arc_entry: path `%s' not found in entry `%s'\n", printable(dir).c_str(),
           printable(line).c_str());
      continue;
    }
    std::string name = os::base_name(line);
    if (is_own_arcmail(name, stem) && is_curdate(name, now)) {
      logf(4, "get_last_arc_entry: got entry `%s'\n", printable(name).c_str());
      found = name;
    } else {
      logf(4, "get_last_arc_entry: not arcmail or old `%s'\n", printable(name).c_str());
    }
  }
  return found;
}

void install_pack_pkt(RunState& r) {
  r.states.make<PackState>();
  support::register_name_cache(r, [](RunState& rs) { rs.get<PackState>().names.clear(); });
  r.hooks.on_release(ReleaseStage::kCaches,
                     [](RunState& rs) { rs.get<PackState>().names.clear(); });
}

void pack_pkt(RunState& r, const config::AreaDef& pkts, const config::AreaDef& out, bool file_box,
              const PackerBlock* block, bool nomove, std::int64_t now) {
  Packer(r, pkts, out, file_box, block, nomove, now).run();
}

FlowAdd update_flo(RunState& r, const std::string& flow, const std::string& line,
                   bool packet_line) {
  auto opened = os::open_file(flow, {os::Access::kReadWrite, os::Disposition::kCreateOrOpen,
                                     os::Sharing::kDenyAll, os::Links::kRefuse});
  if (!opened.ok()) {
    logf(0, "update_FLO: error opening `%s': %s\n", printable(flow).c_str(),
         opened.result.text().c_str());
    note_trouble(r, Trouble::kWriteFailed);
    return FlowAdd::kFailed;
  }
  os::File& f = opened.file;
  auto size = f.size();
  std::string text;
  if (size && *size > kMaxFlowFile) size.reset();
  if (size && *size > 0) {
    text.resize(*size);
    auto n = f.pread(text.data(), text.size(), 0);
    if (!n || *n != text.size()) size.reset();
  }
  if (!size) {
    logf(0, "update_FLO: error reading `%s'\n", printable(flow).c_str());
    note_trouble(r, Trouble::kWriteFailed);
    return FlowAdd::kFailed;
  }
  if (packet_line) {
    for (const std::string& old : lines_of(text)) {
      if (without_prefix(old) == without_prefix(line)) {
        logf(4, "update_FLO: entry already exists: `%s'\n", printable(old).c_str());
        return FlowAdd::kPresent;
      }
    }
  }
  std::string add;
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') add = "\n";
  add += line + "\n";
  os::Result w = f.pwrite(add.data(), add.size(), *size);
  if (w.ok()) w = f.sync();
  if (w.ok()) w = f.close();
  if (w.ok()) return FlowAdd::kAdded;
  if (f.is_open()) {
    if (!f.truncate(*size).ok() || !f.sync().ok()) {
      logf(0, "update_FLO: could not cut `%s' back to %llu bytes\n", printable(flow).c_str(),
           static_cast<unsigned long long>(*size));
    }
    (void)f.close();
  }
  logf(0, "update_FLO: error writing `%s': %s\n", printable(flow).c_str(), w.text().c_str());
  note_trouble(r, Trouble::kWriteFailed);
  return FlowAdd::kFailed;
}

}  // namespace tovel::outbound
