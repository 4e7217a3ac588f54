// Version 9 nodelists inside the library: VERSION9 lines compile the fixture, look-ups and
// the "#" patterns answer from the compiled file, a stale one is rebuilt and a damaged one
// is refused, never read past.
#include "nodelist/v9.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/os/clock.h"
#include "core/os/file.h"
#include "core/os/identity.h"
#include "core/rexx_call.h"
#include "message/address.h"
#include "message/msg.h"
#include "nodelist/nodelist_fixture.h"
#include "nodelist/rexx_functions.h"
#include "nodelist/routing.h"

namespace tovel::nodelist {
namespace {

using fixture::kNodelist;

class Version9 : public fixture::NodelistFixture {
 protected:
  config::testing::Outcome read_v9(const std::string& more = "") {
    free_config();
    return read(v9_block() + more);
  }

  bool matches(const char* addr, const char* pattern) {
    return message::comp_aadrs(run(), *message::parse_addr(addr),
                               *message::parse_addr_pattern(pattern));
  }

  std::string compiled() { return read_file("ver9idx.v9"); }
};

TEST_F(Version9, FixtureCompiledAndSearched) {
  auto r = read_v9();
  ASSERT_FALSE(r.fatal) << r.err;
  struct Case {
    const char* addr;
    bool found;
    std::uint16_t hub = 0, zone = 0, region = 0;
  };
  const Case cases[] = {
      {"2:2/0", true, 0, 2, 2},     // a zone's own net
      {"2:2/20", true, 0, 2, 2},    // directly under its zone
      {"2:24/99", true, 0, 2, 24},  // directly under its region
      {"2:2448/0", true, 0, 2, 24},
      {"2:2448/1", true, 0, 2, 24},      // before any hub
      {"2:2448/100", true, 100, 2, 24},  // a hub is its own hub
      {"2:2448/101", true, 100, 2, 24},
      {"2:2448/101.5", true, 100, 2, 24},  // the point is not looked at
      {"2:2448/102", true, 100, 2, 24},    // Pvt
      {"2:2448/103", true, 100, 2, 24},    // Hold and Down are listed here
      {"2:2448/104", true, 100, 2, 24},
      {"2:2448/201", true, 200, 2, 24},
      {"3:2448/7", true, 0, 3, 3},
      {"0:2448/7", true, 0, 3, 3},  // zone 0: any zone
      {"0:2448/101", true, 100, 2, 24},
      {"2:5020/1", true, 0, 2, 50},
      {"2:5020/55", true, 0, 2, 50},  // the point list, a segment of region 50
      {"2:2448/7", false},            // only in zone 3
      {"3:2448/101", false},
      {"2:5020/7", false},  // a point number is no node number
      {"2:9999/1", false},
      {"4:2448/101", false},
      {"2:0/1", false},
  };
  for (const Case& c : cases) {
    auto l = look(c.addr);
    ASSERT_EQ(l.has_value(), c.found) << c.addr;
    if (!l) continue;
    EXPECT_EQ(l->hub, c.hub) << c.addr;
    EXPECT_EQ(l->zone, c.zone) << c.addr;
    EXPECT_EQ(l->region, c.region) << c.addr;
  }

  // The header of a fresh build, and a net 65535 holding one node 0 per file.
  const std::string bytes = compiled();
  auto image = V9Image::load(byte_span(bytes));
  ASSERT_TRUE(image.ok()) << image.error;
  const V9Header& h = image->header();
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.magic, 0xB9060796u);
  EXPECT_EQ(h.most_hubs, 2);
  EXPECT_LE(std::abs(static_cast<std::int64_t>(h.created) - os::now()), 5);
  // Zone 2, Region 24, Host 2448, Region 50, Host 5020, Zone 3, Host 2448 and the end of
  // the nodelist; Zone 2, Region 50, Host 5020 and the end of the point list.
  EXPECT_EQ(h.net_count, 12u);
  EXPECT_EQ(bytes.size(), 64 + 12 * h.net_count + 3 * h.node_count);
  int ends = 0;
  for (std::size_t i = 0; i < image->nets().size(); ++i) {
    const V9NetRecord& n = image->nets()[i];
    if (n.net != 65535) continue;
    ++ends;
    EXPECT_EQ(n.node_count, 1);
    EXPECT_EQ(image->nodes()[image->first_node(i)].node, 0);
  }
  EXPECT_EQ(ends, 2);

  // What the search says besides found: ambiguous under zone 0, no net, no node.
  struct Search {
    std::uint16_t zone, net, node;
    int code;
  };
  const Search searches[] = {
      {0, 2448, 101, 1}, {2, 2448, 101, 0}, {2, 2448, 999, -2}, {0, 2448, 999, -2},
      {2, 9999, 1, -1},  {2, 0, 20, -1},    {3, 24, 99, -1},
  };
  for (const Search& s : searches) {
    EXPECT_EQ(v9_search(&*image, s.zone, s.net, s.node).code, s.code)
        << s.zone << ":" << s.net << "/" << s.node;
  }
  EXPECT_EQ(v9_search(nullptr, 2, 2448, 1).code, -1);

  // An inactive block lists nothing.
  set_block_active(run().get<NodelistState>(), "V9WORLD", false);
  EXPECT_FALSE(look("2:2448/101"));
  EXPECT_NE(log_text().find("v9 nodelist `V9WORLD' is inactive, ignored"), std::string::npos);
}

TEST_F(Version9, AskedBeforeNodelistBlocks) {
  free_config();
  ASSERT_FALSE(read(nodelist_block() + v9_block()).fatal);
  EXPECT_EQ(look("2:2448/103")->hub, 100);  // Hold: only the version 9 block lists it
  EXPECT_EQ(look("2:2448/101")->zone, 2);   // only version 9 answers give the zone
  set_block_active(run().get<NodelistState>(), "V9WORLD", false);
  EXPECT_FALSE(look("2:2448/103"));
  EXPECT_EQ(look("2:2448/101")->zone, 0);
}

TEST_F(Version9, ASegmentCompilesUnderTheLineDefaults) {
  write("r50.txt", ";S\r\nRegion,50,Russia\r\n,10,Region_Node\r\nHost,5030,Spb\r\n,1,Node\r\n");
  auto r = read("DATA VERSION9 seg\nsg 2 50 " + ndl_ + " r50.txt\n#END#\n");
  ASSERT_FALSE(r.fatal) << r.err;
  auto l = look("2:5030/1");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->zone, 2);
  EXPECT_EQ(l->region, 50);
  ASSERT_TRUE(look("2:50/10"));  // the segment's own Region line after the defaults' one
  EXPECT_TRUE(matches("2:50/10", "2:50/#"));
  EXPECT_FALSE(look("3:5030/1"));

  free_config();
  r = read("DATA VERSION9 seg\nsg " + ndl_ + " r50.txt\n#END#\n");
  EXPECT_TRUE(r.fatal);
  EXPECT_NE(r.err.find("v9 error: nodelist rebuild failed"), std::string::npos) << r.err;
  EXPECT_NE(log_text().find("no default zone/reg defined for nodelist `" + ndl_ + "r50.txt'"),
            std::string::npos);
}

TEST_F(Version9, ANetListsAtMost255Hubs) {
  std::string text = "Zone,2,Z\r\nHost,7,N\r\n";
  for (int hub = 1; hub <= 257; ++hub) {
    text += "Hub," + std::to_string(hub * 10) + ",H\r\n," + std::to_string(hub * 10 + 1) + ",n\r\n";
  }
  write("hubs.txt", text);
  ASSERT_FALSE(read("DATA VERSION9 h\nhb " + ndl_ + " hubs.txt\n#END#\n").fatal);
  EXPECT_EQ(look("2:7/2551")->hub, 2550);  // the 255th hub
  EXPECT_EQ(look("2:7/2561")->hub, 0);     // after the 256th Hub line: none
  EXPECT_EQ(look("2:7/2570")->hub, 0);
  auto image = V9Image::load(byte_span(read_file("ver9idx.hb")));
  ASSERT_TRUE(image.ok()) << image.error;
  EXPECT_EQ(image->header().most_hubs, 255);
}

TEST_F(Version9, StaleCompiledFilesAreRebuilt) {
  ASSERT_FALSE(read_v9().fatal);
  EXPECT_NE(log_text().find("rebuilding v9 nodelist indexes"), std::string::npos);
  const std::string first = compiled();
  const auto id = os::file_identity(ndl_ + "ver9idx.v9");
  EXPECT_EQ(read_file("ver9inc.v9").size(), 2u * 17);

  clear_log();
  ASSERT_FALSE(read_v9().fatal);
  EXPECT_NE(log_text().find("v9: index files are ok and up-to-date"), std::string::npos);
  EXPECT_EQ(log_text().find("rebuilding"), std::string::npos);
  EXPECT_EQ(os::file_identity(ndl_ + "ver9idx.v9"), id);  // not written again

  // One byte changed, same name: the checksum tells.
  std::string changed = kNodelist;
  changed.replace(changed.find(",101,"), 5, ",105,");
  write("NODELIST.008", changed);
  clear_log();
  ASSERT_FALSE(read_v9().fatal);
  EXPECT_NE(log_text().find("v9: CRC don`t match (" + ndl_ + "NODELIST.008)"), std::string::npos);
  EXPECT_TRUE(look("2:2448/105"));
  EXPECT_FALSE(look("2:2448/101"));

  // A newer day file beside the old one.
  write("nodelist.015", kNodelist);
  std::filesystem::last_write_time(
      ndl_ + "NODELIST.008",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  clear_log();
  ASSERT_FALSE(read_v9().fatal);
  EXPECT_NE(log_text().find("v9: nodelist names changed: old:`NODELIST.008' new:`nodelist.015'"),
            std::string::npos);
  EXPECT_TRUE(look("2:2448/101"));

  // The file table gone: rebuilt, to what a build from nothing gives.
  const std::string now = compiled();
  std::filesystem::remove(ndl_ + "ver9inc.v9");
  ASSERT_FALSE(read_v9().fatal);
  EXPECT_EQ(compiled().size(), now.size());
  EXPECT_EQ(compiled().substr(20), now.substr(20));

  // NdlReBuild compiles again without asking.
  clear_log();
  RexxCall c(run(), "NDLREBUILD", {std::string("v9world")});
  rx_ndl_re_build(c);
  EXPECT_NE(log_text().find("rebuilding nodelist indexes"), std::string::npos);
  EXPECT_NE(log_text().find("done making v9 nodelist"), std::string::npos);
  EXPECT_NE(os::file_identity(ndl_ + "ver9idx.v9"), id);
  EXPECT_TRUE(look("2:2448/101"));
}

TEST_F(Version9, DamagedCompiledFilesAreRefused) {
  ASSERT_FALSE(read_v9().fatal);
  run().get<NodelistState>().v9_recheck_ms = 0;  // see every change at once
  const std::string good = compiled();
  auto image = V9Image::load(byte_span(good));
  ASSERT_TRUE(image.ok());
  const std::size_t nets = image->nets().size(), base = 64 + 12 * nets;
  // The net record of 2:2448 and the first node record of its net.
  std::size_t net_at = 0;
  for (std::size_t i = 0; i < nets; ++i) {
    if (image->nets()[i].net == 2448 && image->nets()[i].zone == 2) net_at = 64 + 12 * i;
  }
  const std::size_t node_at = base + 3 * image->first_node((net_at - 64) / 12);
  auto with = [&](std::size_t at, std::string bytes) {
    std::string d = good;
    d.replace(at, bytes.size(), bytes);
    return d;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"cut", good.substr(0, good.size() - 1), "not the"},
      {"header only", good.substr(0, 63), "short version 9 header (63 bytes)"},
      {"grown", good + "x", "not the"},
      {"magic", with(2, "XXXX"), "wrong magic"},
      {"version", with(0, "\x02"), "version 2, not 1"},
      {"more nets", with(6, std::string(1, static_cast<char>(nets + 1))), "not the"},
      {"offset before the nodes", with(net_at + 8, std::string("\x10\x00\x00\x00", 4)),
       "net 2448 of zone 2: its node records lie outside the node table"},
      {"offset inside a record", with(net_at + 8, std::string(1, good[net_at + 8] + 1)),
       "net 2448 of zone 2: its node records lie outside"},
      {"too many nodes", with(net_at + 6, std::string("\xFF\x00", 2)),
       "net 2448 of zone 2: its node records lie outside"},
      {"hub past the end", with(node_at + 3 * 3 + 2, "\xF0"),
       "its hub lies outside the node table"},
      {"nodes out of order", with(node_at + 3, std::string("\xFF\xFF", 2)),
       "net 2448 of zone 2: nodes out of order"},
      {"nets out of order", with(64, std::string("\xFF\xFF", 2)), "net table out of order"},
      {"missing", "", "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "missing") {
      std::filesystem::remove(ndl_ + "ver9idx.v9");
    } else {
      write("ver9idx.v9", c.bytes);
    }
    clear_log();
    EXPECT_FALSE(look("2:2448/101"));
    EXPECT_FALSE(matches("2:24/99", "2:24/#"));
    EXPECT_NE(log_text().find("is_v9_listed: error opening v9 nodelist:`" + ndl_ + "ver9idx.v9'"),
              std::string::npos)
        << log_text();
    EXPECT_NE(log_text().find(c.why), std::string::npos) << log_text();
    // The next reading of the configuration compiles it again.
    ASSERT_FALSE(read_v9().fatal);
    run().get<NodelistState>().v9_recheck_ms = 0;
    EXPECT_EQ(compiled().substr(20), good.substr(20));
    EXPECT_TRUE(look("2:2448/101"));
  }
  // Damage the check notices although the file table still matches.
  write("ver9idx.v9", with(node_at + 3, std::string("\x02\x00", 2)));
  clear_log();
  ASSERT_FALSE(read_v9().fatal);
  EXPECT_NE(log_text().find("does not match its nodelist files"), std::string::npos);
  EXPECT_EQ(compiled().substr(20), good.substr(20));
  // No temporary file is left beside the index.
  for (const auto& e : std::filesystem::directory_iterator(ndl_)) {
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

// A build killed anywhere in its writing leaves the pair it replaces, the new table with the
// old file table (which the next reading finds stale and compiles again), or the new pair:
// after the next reading the new nodelist answers. A build whose writing fails leaves both
// files as they were.
TEST_F(Version9, AnInterruptedBuildIsFinishedByTheNextReading) {
  using os::testing::Sys;
  ASSERT_FALSE(read_v9().fatal);
  const config::NodelistLine line =
      config::blocks_of<config::DataType::kVersion9>(run())[0].lines[0];
  const std::vector<std::string> files{"NODELIST.008", "points.txt"};
  int node = 110, kills = 0;
  for (Sys call : {Sys::kOpen, Sys::kWrite, Sys::kFsync, Sys::kRename}) {
    for (int n = 1; n <= 4; ++n, ++node) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + " #" +
                   std::to_string(n));
      std::string changed = kNodelist;
      changed.replace(changed.find(",101,"), 5, "," + std::to_string(node) + ",");
      write("NODELIST.008", changed);
      if (!os::testing::run_killed_at(call, n, [&] { (void)v9_build(line, files); })) break;
      ++kills;
      ASSERT_FALSE(read_v9().fatal);
      EXPECT_TRUE(look(("2:2448/" + std::to_string(node)).c_str()));
    }
  }
  EXPECT_GE(kills, 6);
  for (const auto& e : std::filesystem::directory_iterator(ndl_)) {
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }

  const std::string table = compiled(), inc = read_file("ver9inc.v9");
  write("NODELIST.008", kNodelist);
  for (Sys call : {Sys::kWrite, Sys::kRename}) {
    for (int n : {1, 2}) {
      os::testing::FaultPlan plan;
      plan.fail_nth(call, n, ENOSPC);
      EXPECT_FALSE(v9_build(line, files));
      if (call == Sys::kRename && n == 2) continue;  // the new table is in place already
      EXPECT_EQ(compiled(), table);
      EXPECT_EQ(read_file("ver9inc.v9"), inc);
    }
  }
}

TEST_F(Version9, ZoneRegionAndHubPatterns) {
  ASSERT_FALSE(read_v9().fatal);
  struct Case {
    const char* addr;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      // Region level: listed directly under the region the net names.
      {"2:24/99", "2:24/#", true},
      {"2:24/99", "2:*/#", true},
      {"2:50/0", "2:50/#", true},
      {"2:2448/1", "2:2448/#", false},  // a node of a net, not of a region
      {"2:24/98", "2:24/#", false},     // not listed
      {"3:24/99", "3:24/#", false},
      // Zone level: listed directly under the zone the net names.
      {"2:2/20", "2:#/*", true},
      {"2:2/20", "*:#/*", true},
      {"2:24/99", "2:#/*", false},
      {"2:2448/1", "2:#/*", false},
      {"3:3/0", "3:#/*", true},
      // Hub segments answer from the version 9 block too (Hold nodes included).
      {"2:2448/103", "2:2448/100.#", true},
      {"2:2448/201", "2:2448/100.#", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(c.addr, c.pattern), c.match) << c.addr << " ~ " << c.pattern;
  }
}

TEST_F(Version9, RoutingAsksTheCompiledNodelists) {
  ASSERT_FALSE(read_v9("DATA ROUTING r\n2:5020/1 2:50/#\n2:2448/# 2:2448/*\n#END#\n"
                       "MAINADDRESS 2:9999/9 fidonet\n")
                   .fatal);
  const std::pair<const char*, const char*> cases[] = {
      {"2:5020/55", "2:5020/1"},     // region 50 (the point list's segment)
      {"2:2448/103", "2:2448/100"},  // hub routing of a Hold node
      {"2:2448/201", "2:2448/200"},
      {"2:2448/999", "2:2448/999"},  // not listed: its own node
  };
  for (const auto& [dest, route] : cases) {
    message::MsgHeader h;
    h.dest = *message::parse_addr(dest);
    set_route(run(), "r", h);
    EXPECT_EQ(message::format_addr(h.route_to), route) << dest;
  }
}

}  // namespace
}  // namespace tovel::nodelist
