// Nodelist indexes end to end inside the library: NODELIST lines read by the configuration
// build or check their index, look-ups answer from it, and a changed nodelist or a damaged
// index is rebuilt or distrusted, never believed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "config/config_test_util.h"
#include "config/data_blocks.h"
#include "core/log.h"
#include "core/run.h"
#include "message/address.h"
#include "message/state.h"
#include "nodelist/files.h"
#include "nodelist/lookup.h"
#include "nodelist/nodelist_fixture.h"
#include "nodelist/state.h"

namespace tovel::nodelist {
namespace {

using message::FtnAddress;

using fixture::kNodelist;

// Sets a file's modification time to `t` seconds since 1970.
void set_mtime(const std::string& path, long t) {
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(t))));
}

class Nodelists : public fixture::NodelistFixture {};

TEST_F(Nodelists, LooksUpZonesRegionsHostsHubsAndNodes) {
  auto r = read_block();
  ASSERT_FALSE(r.fatal) << r.err;
  struct Case {
    const char* addr;
    bool found;
    std::uint16_t hub, region;
  };
  const Case cases[] = {
      {"2:2448/0", true, 0, 24},      // the net itself
      {"2:2448/1", true, 0, 24},      // before any hub
      {"2:2448/100", true, 100, 24},  // a hub is its own hub
      {"2:2448/101", true, 100, 24},
      {"2:2448/101.5", true, 100, 24},  // the point is not looked at
      {"2:2448/102", true, 100, 24},    // Pvt
      {"2:2448/103", false, 0, 0},      // Hold
      {"2:2448/104", false, 0, 0},      // Down
      {"2:2448/201", true, 200, 24},
      {"2:2448/7", false, 0, 0},  // only in zone 3
      {"3:2448/7", true, 0, 50},  // the region read last, whatever the zone
      {"3:2448/101", false, 0, 0},
      {"2:24/99", true, 0, 24},  // under its region
      {"2:2/20", false, 0, 0},   // directly under its zone
      {"2:5020/1", true, 0, 50},
      {"2:5020/55", true, 0, 0},  // from the point list, the second line of the block
      {"2:5020/7", false, 0, 0},  // a point number is no node number
      {"2:9999/1", false, 0, 0},
      {"4:2448/101", false, 0, 0},
  };
  for (const Case& c : cases) {
    auto l = look(c.addr);
    ASSERT_EQ(l.has_value(), c.found) << c.addr;
    if (!l) continue;
    EXPECT_EQ(l->hub, c.hub) << c.addr;
    EXPECT_EQ(l->region, c.region) << c.addr;
  }
  EXPECT_EQ(run().get<NodelistState>().last_record, ",55,Boss_55,Moscow,Sysop,-Unpublished-,300");
  look("2:2448/101");
  EXPECT_EQ(run().get<NodelistState>().last_record,
            ",101,Node_101,Essen_Ost,Ivan_Petrov,-Unpublished-,300,CM,IBN");

  // The "#" patterns of the address code ask the same look-up.
  auto pattern = message::parse_addr_pattern("2:2448/100.#");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(message::comp_aadrs(run(), *message::parse_addr("2:2448/101"), *pattern));
  EXPECT_TRUE(message::comp_aadrs(run(), *message::parse_addr("2:2448/100"), *pattern));
  EXPECT_FALSE(message::comp_aadrs(run(), *message::parse_addr("2:2448/201"), *pattern));
  EXPECT_FALSE(message::comp_aadrs(run(), *message::parse_addr("2:2448/103"), *pattern));

  // An inactive block lists nothing.
  set_block_active(run().get<NodelistState>(), "WORLD", false);
  EXPECT_FALSE(look("2:2448/101"));
}

TEST_F(Nodelists, ANodelistWithoutZoneLineTakesTheDefaultZone) {
  write("r50.txt", "Region,50,Russia\r\nHost,5030,Spb\r\n,1,Node\r\n");
  auto r =
      read("MAINADDRESS 2:5020/1@fidonet\nDATA NODELIST seg\nr50 " + ndl_ + " r50.txt\n#END#\n");
  ASSERT_FALSE(r.fatal) << r.err;
  EXPECT_TRUE(look("2:5030/1"));
  EXPECT_TRUE(look("2:50/0"));
  EXPECT_FALSE(look("3:5030/1"));
}

TEST_F(Nodelists, UnchangedChangedAndRenamedNodelists) {
  ASSERT_FALSE(read_block().fatal);
  EXPECT_NE(log_text().find("rebuilding nodelist indexes"), std::string::npos);
  EXPECT_NE(log_text().find("         found 2 zones, 2 regions, 3 hosts, 2 hubs, 7 nodes"),
            std::string::npos);
  const std::string idx = read_file("nodeidx.ndl");
  EXPECT_EQ(idx.size(), 7u * 10);
  EXPECT_EQ(read_file("nodeinc.ndl").size(), 17u);

  clear_log();
  auto again = read_block();
  ASSERT_FALSE(again.fatal) << again.err;
  EXPECT_EQ(log_text().find("rebuilding"), std::string::npos);
  EXPECT_NE(log_text().find("ndl: index files are ok and up-to-date"), std::string::npos);

  // One byte changed, same name: the checksum tells.
  std::string changed = kNodelist;
  changed.replace(changed.find(",101,"), 5, ",105,");
  write("NODELIST.008", changed);
  clear_log();
  ASSERT_FALSE(read_block().fatal);
  EXPECT_NE(log_text().find("ndl: CRC don`t match (" + ndl_ + "NODELIST.008)"), std::string::npos);
  EXPECT_NE(log_text().find("rebuilding nodelist indexes"), std::string::npos);
  EXPECT_TRUE(look("2:2448/105"));
  EXPECT_FALSE(look("2:2448/101"));

  // A newer day file beside the old one.
  write("nodelist.015", kNodelist);
  set_mtime(ndl_ + "NODELIST.008", 1000000000);
  clear_log();
  ASSERT_FALSE(read_block().fatal);
  EXPECT_NE(log_text().find("ndl: nodelist names changed: old:`NODELIST.008' new:`nodelist.015'"),
            std::string::npos);
  EXPECT_TRUE(look("2:2448/101"));
}

TEST_F(Nodelists, DamagedIndexesAreRebuiltAndNeverTrusted) {
  ASSERT_FALSE(read_block().fatal);
  const std::string idx = read_file("nodeidx.ndl");
  const std::string inc = read_file("nodeinc.ndl");
  // Record 2 is Host 2448 of zone 2.
  std::string wrong_offset = idx;
  wrong_offset[2 * 10 + 6] ^= 0x01;  // one byte off its line
  std::string past_end = idx;
  past_end[2 * 10 + 8] = '\x7F';
  std::string bad_file = idx;
  bad_file[2 * 10 + 5] = 9;  // no such file in the table
  struct Case {
    const char* what;
    std::string idx, inc;
    const char* config_log;  // why the configuration check rebuilds
  };
  const Case cases[] = {
      {"cut", idx.substr(0, 25), inc, "does not match its nodelist files"},
      {"offset", wrong_offset, inc, "does not match its nodelist files"},
      {"past end", past_end, inc, "does not match its nodelist files"},
      {"file number", bad_file, inc, "does not match its nodelist files"},
      {"table cut", idx, inc.substr(0, 10), "nodeinc record is of incorrect size"},
      {"table empty", idx, "", "the number of nodelist files in config and indexfile don`t match"},
  };
  for (const Case& c : cases) {
    // Damaged behind a running configuration: looked up, the index is not believed.
    write("nodeidx.ndl", c.idx);
    write("nodeinc.ndl", c.inc);
    clear_log();
    EXPECT_FALSE(look("2:2448/101")) << c.what;
    EXPECT_NE(log_text().find("not used until rebuilt"), std::string::npos) << c.what;
    // The next reading of the configuration rebuilds it.
    clear_log();
    ASSERT_FALSE(read_block().fatal) << c.what;
    EXPECT_NE(log_text().find(c.config_log), std::string::npos) << c.what << "\n" << log_text();
    EXPECT_EQ(read_file("nodeidx.ndl"), idx) << c.what;
    EXPECT_EQ(read_file("nodeinc.ndl"), inc) << c.what;
    EXPECT_TRUE(look("2:2448/101")) << c.what;
  }
  // No temporary file is left beside the index.
  for (const auto& e : std::filesystem::directory_iterator(ndl_)) {
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

// An index of many pieces (more than one read of the old index or of the nodelist): a
// current one is left as it is, not written again; one damaged anywhere (early, past the
// first piece, cut inside a record, with bytes after its end) is rebuilt in the same pass
// to exactly what a build from nothing gives.
TEST_F(Nodelists, LargeIndexesAreCheckedAndRebuiltInOnePass) {
  std::string big = "Zone,2,Europe,Somewhere,ZC,-Unpublished-,300\r\n";
  for (int net = 1; net <= 20000; ++net) {
    big += "Host," + std::to_string(net) + ",Net,City,NC,-Unpublished-,300\r\n";
    big += ",1,Node,City,Sysop,-Unpublished-,300\r\n";
  }
  write("NODELIST.008", big);
  ASSERT_FALSE(read_block().fatal);
  const std::string idx = read_file("nodeidx.ndl");
  const std::string inc = read_file("nodeinc.ndl");
  ASSERT_EQ(idx.size(), 20001u * 10);  // the Zone line and every Host line
  // A second name for the index as it is now: a rewrite (a new file renamed into place)
  // leaves the two names on different files.
  std::filesystem::create_hard_link(ndl_ + "nodeidx.ndl", ndl_ + "nodeidx.before");
  clear_log();
  ASSERT_FALSE(read_block().fatal);
  EXPECT_NE(log_text().find("ndl: index files are ok and up-to-date"), std::string::npos);
  // not written again
  EXPECT_TRUE(std::filesystem::equivalent(ndl_ + "nodeidx.ndl", ndl_ + "nodeidx.before"));
  std::filesystem::remove(ndl_ + "nodeidx.before");
  EXPECT_TRUE(look("2:19999/1"));

  auto flipped = [&](std::size_t at) {
    std::string d = idx;
    d[at] ^= 0x40;
    return d;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"early", flipped(15)},
      {"past the first piece", flipped(150003)},
      {"last record", flipped(idx.size() - 1)},
      {"cut inside a record", idx.substr(0, 65536 + 3)},
      {"bytes after the end", idx + std::string("\x02\x01\x00\x00\x00\x01\x00\x00\x00\x00", 10)},
      {"empty", ""},
  };
  for (const auto& [what, damaged] : cases) {
    write("nodeidx.ndl", damaged);
    clear_log();
    ASSERT_FALSE(read_block().fatal) << what;
    EXPECT_NE(log_text().find("does not match its nodelist files"), std::string::npos) << what;
    EXPECT_EQ(read_file("nodeidx.ndl"), idx) << what;
    EXPECT_EQ(read_file("nodeinc.ndl"), inc) << what;
  }
  // A changed nodelist late in the file: rebuilt as a fresh build makes it.
  big.replace(big.rfind("Host,19999,"), 11, "Host,29999,");
  write("NODELIST.008", big);
  ASSERT_FALSE(read_block().fatal);
  EXPECT_TRUE(look("2:29999/1"));
  EXPECT_FALSE(look("2:19999/1"));
  const std::string rebuilt = read_file("nodeidx.ndl");
  std::filesystem::remove(ndl_ + "nodeidx.ndl");
  std::filesystem::remove(ndl_ + "nodeinc.ndl");
  ASSERT_FALSE(read_block().fatal);
  EXPECT_EQ(read_file("nodeidx.ndl"), rebuilt);
}

TEST_F(Nodelists, TemplatesTakeTheNewestDayFileWithoutRegardToCase) {
  auto at = [&](const std::string& name, long t) {
    write(name, "");
    set_mtime(ndl_ + name, t);
  };
  at("NODELIST.008", 2000);
  at("nodelist.365", 1000);
  at("NodeList.001", 2000);  // same time as .008: the greater number wins
  at("NODELIST.A08", 9000);  // an archive, never a candidate
  at("z2pnt.txt", 1);
  using V = std::vector<std::string>;
  EXPECT_EQ(find_nodelist_files(ndl_, "nodelist"), V{"NODELIST.008"});
  EXPECT_EQ(find_nodelist_files(ndl_, "NODELIST.*"), V{"NODELIST.008"});
  EXPECT_EQ(find_nodelist_files(ndl_, "nodelist.365 Z2PNT.TXT"), (V{"nodelist.365", "z2pnt.txt"}));
  EXPECT_EQ(find_nodelist_files(ndl_, "nodelist z2pnt"), std::nullopt);  // no z2pnt.<number>
  EXPECT_EQ(find_nodelist_files(ndl_, "nosuch.*"), std::nullopt);
}

// A nodelist the sysop names through a link (a day file that is a link, nodelist.ndl ->
// ../lists/nodelist.350, or NODELIST without extension) is that nodelist: its date, its
// contents, its index.
TEST_F(Nodelists, NodelistsNamedThroughLinks) {
  std::filesystem::remove(ndl_ + "NODELIST.008");
  std::filesystem::create_directory(dir_ / "lists");
  dir_.write("lists/nodelist.350", kNodelist);
  std::filesystem::create_symlink("../lists/nodelist.350", ndl_ + "nodelist.ndl");
  std::filesystem::create_symlink("../lists/nodelist.350", ndl_ + "NODELIST.350");
  std::filesystem::create_symlink("../lists/absent.351", ndl_ + "NODELIST.351");  // leads nowhere
  const char* templates[] = {"nodelist.ndl", "nodelist", "NODELIST.*"};
  for (const char* templ : templates) {
    auto r = read("DATA NODELIST linked\nndl 2 " + ndl_ + " " + templ + "\n#END#\n");
    ASSERT_FALSE(r.fatal) << templ << ": " << r.err;
    EXPECT_TRUE(look("2:2448/101")) << templ;
    free_config();
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(find_nodelist_files(ndl_, "nodelist"), V{"NODELIST.350"});
  // Without a day file, the template names the file of its name without extension.
  std::filesystem::remove(ndl_ + "NODELIST.350");
  std::filesystem::create_symlink("../lists/nodelist.350", ndl_ + "NODELIST");
  EXPECT_EQ(find_nodelist_files(ndl_, "nodelist"), V{"NODELIST"});
  auto r = read("DATA NODELIST linked\nndl 2 " + ndl_ + " nodelist\n#END#\n");
  ASSERT_FALSE(r.fatal) << r.err;
  EXPECT_TRUE(look("2:2448/101"));
  EXPECT_EQ(find_nodelist_files(ndl_, "nodelist.*"), std::nullopt);  // still day files only
}

TEST_F(Nodelists, MoreThanTenFilesIsAConfigurationError) {
  std::string templates;
  for (int i = 0; i < 11; ++i) {
    write("seg" + std::to_string(i) + ".txt", "Host,1,x\r\n");
    templates += " seg" + std::to_string(i) + ".txt";
  }
  auto r = read("DATA NODELIST many\nndl " + ndl_ + templates + "\n#END#\n");
  EXPECT_TRUE(r.fatal);
  EXPECT_NE(r.err.find(at(2) + " too many nodelist files: 11, at most 10"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tovel::nodelist
