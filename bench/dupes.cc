// Duplicate checks at the size of a day's echomail: 50,000 messages over 20 echo areas,
// half of them copies of messages seen earlier, with DUPESMAXMSG 100000. Each base is read
// once and written once (DUPESMAXOPEN 20); the checks in between run in memory. Run with
// bases that start empty, and with bases that start full (100,000 records each, so every
// new message drops the oldest), beside a run with DUPESMAXMSG 100 to show that the size
// of a base does not change the cost of a check. Prints checks per second last.
#include "support/dupes.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/msg.h"
#include "support/rexx_functions.h"

namespace {

using namespace tovel;
using Clock = std::chrono::steady_clock;

constexpr int kAreas = 20;
constexpr int kMessages = 50000;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string tag_of(int area) {
  return "FIDO.AREA" + std::to_string(area);
}

// Message k of the stream: its area, and the header fields that make its fingerprint.
void set_message(message::Current& m, int k) {
  m.CurMsgNum = k + 1;
  m.CurMsg.dest = {2, 5020, 0, 0, ""};
  m.CurMsg.orig = {2, static_cast<std::uint16_t>(5000 + k % 97), 1, 0, ""};
  m.CurMsg.from_name = "Sender " + std::to_string(k % 1000);
  m.CurMsg.to_name = "All";
  m.CurMsg.date = "02 Jan 26  10:20:30";
  m.CurMsg.subject = "Subject number " + std::to_string(k);
  char id[40];
  std::snprintf(id, sizeof id, "2:5020/9999 %08x", static_cast<unsigned>(k) * 2654435761u);
  m.CurMsg.msgid = id;
  m.MsgText = {"AREA:" + tag_of(k % kAreas) + "\r", "\x01MSGID: " + m.CurMsg.msgid + "\r",
               "Hello\r"};
}

// The stream: new messages and, between them, copies of earlier ones (half of all).
std::vector<int> make_stream() {
  std::mt19937 rng(42);
  std::vector<int> stream;
  int fresh = 0;
  for (int i = 0; i < kMessages; ++i) {
    if (i % 2 == 0) {
      stream.push_back(fresh++);
    } else {
      stream.push_back(static_cast<int>(rng() % static_cast<unsigned>(fresh)));
    }
  }
  return stream;
}

struct Figures {
  double load_s, check_s, write_s;
  int dupes, opens, renames;
};

// One run: bases prefilled with `prefill` records each, limit `max_msg`. With `whole`,
// every check goes through IsDupe on the current message (fingerprint included); else
// through is_dupe with fingerprints made beforehand.
Figures run_case(int max_msg, int prefill, bool whole) {
  reset_run_state();
  os::testing::TestDir dir("TOVEL_BENCH_TMP");
  run().home = dir.path();
  config::settings(run()).dupe_base_path = dir.path();
  config::settings(run()).dupes_max_open = kAreas;
  config::settings(run()).dupes_max_msg = max_msg;
  for (int a = 0; a < kAreas; ++a) {
    std::vector<support::DupeRecord> recs;
    for (int r = 0; r < prefill; ++r) {
      recs.push_back(support::DupeRecord::make(r * 7919u + a, r, "1:1/1 old " + std::to_string(r)));
    }
    dir.write(support::dupe_file_name(tag_of(a)), support::encode_dupe_file(recs));
  }
  std::vector<int> stream = make_stream();
  message::Current& m = message::current(run());
  struct Prepared {
    std::string tag;
    support::DupeKeys keys;
    std::string msgid;
  };
  std::vector<Prepared> prepared;
  std::vector<message::Current> messages;  // swapped in and out, so no copy is timed
  for (int k : stream) {
    set_message(m, k);
    if (whole) {
      messages.push_back(m);
    } else {
      prepared.push_back({*support::echo_tag_of(m), support::dupe_keys(m.CurMsg), m.CurMsg.msgid});
    }
  }

  Figures f{};
  os::testing::FaultPlan counter;  // plans no fault: counts the system calls
  auto t0 = Clock::now();
  for (int a = 0; a < kAreas; ++a) (void)support::is_dupe(run(), tag_of(a), 0, 0, "", 0);  // opens
  f.load_s = seconds_since(t0);

  Clock::time_point t1 = Clock::now();
  if (whole) {
    RexxCall call(run(), "ISDUPE", {});
    // Only the calls are timed, not the swapping of the messages in and out.
    Clock::duration in_calls{};
    for (message::Current& next : messages) {
      std::swap(m, next);
      auto t = Clock::now();
      rx_is_dupe(call);
      in_calls += Clock::now() - t;
      std::swap(m, next);
      f.dupes += call.result() == "1";
    }
    t1 = Clock::now() - in_calls;
  } else {
    for (const Prepared& p : prepared) {
      f.dupes += support::is_dupe(run(), p.tag, p.keys.header_crc, p.keys.msgid_crc, p.msgid, 0);
    }
  }
  f.check_s = seconds_since(t1);

  auto t2 = Clock::now();
  support::release_dupe_bases(run());
  f.write_s = seconds_since(t2);
  f.opens = counter.count(os::testing::Sys::kOpen);
  f.renames = counter.count(os::testing::Sys::kRename);
  return f;
}

}  // namespace

int main() {
  struct Row {
    const char* name;
    int max_msg, prefill;
    bool whole;
  };
  const Row rows[] = {
      {"is_dupe, empty bases, DUPESMAXMSG 100000", 100000, 0, false},
      {"is_dupe, full bases (100000), DUPESMAXMSG 100000", 100000, 100000, false},
      {"is_dupe, full bases (100), DUPESMAXMSG 100", 100, 100, false},
      {"IsDupe, full bases (100000), DUPESMAXMSG 100000", 100000, 100000, true},
  };
  std::vector<std::string> lines;
  for (const Row& r : rows) {
    Figures f = run_case(r.max_msg, r.prefill, r.whole);
    // With room for every message of the run, exactly the copies are duplicates.
    if (r.max_msg > kMessages && f.dupes != kMessages / 2) {
      std::fprintf(stderr, "%s: %d duplicates, expected %d\n", r.name, f.dupes, kMessages / 2);
      return 1;
    }
    char line[300];
    std::snprintf(line, sizeof line,
                  "%-50s load %6.1f ms, %d checks (%d dupes) %7.1f ms: %9.0f checks/s, "
                  "write %6.1f ms; file opens %d, renames %d",
                  r.name, f.load_s * 1e3, kMessages, f.dupes, f.check_s * 1e3,
                  kMessages / f.check_s, f.write_s * 1e3, f.opens, f.renames);
    lines.push_back(line);
  }
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}
