// The nodelist fixture shared by the nodelist and routing tests: a scratch home with a
// nodelist of two zones (regions, hosts, hubs, private, held and down nodes) and a point
// list, read through the configuration as the NODELIST block WORLD or compiled as the
// VERSION9 block V9WORLD.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "config/config_test_util.h"
#include "core/os/test_dir.h"
#include "core/run.h"
#include "message/address.h"
#include "message/lookups.h"
#include "nodelist/lookup.h"

namespace tovel::nodelist::fixture {

// Zones 2 and 3, regions, hosts, hubs, nodes under each, private, held and down nodes, a
// node directly under its zone, CR LF line ends and a DOS end-of-file byte.
constexpr const char* kNodelist =
    ";A FidoNet Nodelist for Friday, January 8, 2021 -- Day number 008 : 12345\r\n"
    ";S\r\n"
    "Zone,2,Europe,Somewhere,Zone_Coordinator,-Unpublished-,300,CM\r\n"
    ",20,Under_Zone,Somewhere,Sysop,-Unpublished-,300\r\n"
    "Region,24,Germany,Germany,RC,-Unpublished-,300\r\n"
    ",99,Region_Node,Berlin,Sysop,-Unpublished-,300\r\n"
    "Host,2448,Net_2448,Essen,NC,-Unpublished-,300\r\n"
    ",1,Net_Node_1,Essen,Sysop,-Unpublished-,300\r\n"
    "Hub,100,Hub_100,Essen,Hub_Op,-Unpublished-,300\r\n"
    ",101,Node_101,Essen_Ost,Ivan_Petrov,-Unpublished-,300,CM,IBN\r\n"
    "Pvt,102,Private,Essen,Sysop,-Unpublished-,300\r\n"
    "Hold,103,Held,Essen,Sysop,-Unpublished-,300\r\n"
    "Down,104,Gone,Essen,Sysop,-Unpublished-,300\r\n"
    "Hub,200,Hub_200,Bochum,Hub_Op,-Unpublished-,300\r\n"
    ",201,Node_201,Bochum,Sysop,-Unpublished-,300\r\n"
    "Region,50,Russia,Moscow,RC,-Unpublished-,300\r\n"
    "Host,5020,Moscow,Moscow,NC,-Unpublished-,300\r\n"
    ",1,Mos_Node,Moscow,Sysop,-Unpublished-,300\r\n"
    "Zone,3,Asia,Somewhere,ZC,-Unpublished-,300\r\n"
    "Host,2448,Net_2448_Zone3,Sydney,NC,-Unpublished-,300\r\n"
    ",7,Other_Zone_Node,Sydney,Sysop,-Unpublished-,300\r\n"
    "\x1A";

// A point list of the "Point" form with LF line ends: boss nodes and their points.
constexpr const char* kPointlist =
    "; point list\n"
    "Host,5020,Moscow,Moscow,NC,-Unpublished-,300\n"
    ",55,Boss_55,Moscow,Sysop,-Unpublished-,300\n"
    "Point,7,Point_Seven,Moscow,Pointer,-Unpublished-,300\n";

class NodelistFixture : public config::testing::ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    std::filesystem::create_directory(ndl_);
    write("NODELIST.008", kNodelist);
    write("points.txt", kPointlist);
  }

  std::string write(const std::string& name, const std::string& bytes) {
    return dir_.write("ndl/" + name, bytes);
  }
  std::string read_file(const std::string& name) { return os::testing::TestDir::read(ndl_ + name); }

  // The block of the fixture as configuration text, `lines` added to it.
  std::string nodelist_block(const std::string& lines = "") const {
    return "DATA NODELIST world\nndl 2 " + ndl_ + " nodelist\npnt 2 " + ndl_ + " points.txt\n" +
           lines + "#END#\n";
  }

  // The fixture's files as a VERSION9 block: the point list is a segment of zone 2, region 50.
  std::string v9_block(const std::string& lines = "") const {
    return "DATA VERSION9 v9world\nv9 2 50 " + ndl_ + " nodelist points.txt\n" + lines + "#END#\n";
  }

  // The block of the fixture, read as the configuration reads it (again: as ReReadConfig).
  config::testing::Outcome read_block(const std::string& lines = "") {
    free_config();
    return read(nodelist_block(lines));
  }

  std::string log_text() { return log(); }
  void clear_log() { std::filesystem::remove(dir_ / "t.log"); }

  std::optional<message::NodeListing> look(const char* text) {
    auto addr = message::parse_addr(text);
    EXPECT_TRUE(addr.has_value()) << text;
    return lookup_node(message::nodelist_lookups(run()), *addr);
  }

  const std::string ndl_ = dir_ / "ndl/";
};

}  // namespace tovel::nodelist::fixture
