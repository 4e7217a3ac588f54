// Routing against the nodelist fixture: every kind of rule, rule and target order, the
// flavour changes, the routing-loop mark and the three REXX functions.
#include "nodelist/routing.h"

#include <gtest/gtest.h>

#include <string>

#include "core/fatal.h"
#include "core/rexx_call.h"
#include "message/address.h"
#include "message/msg.h"
#include "message/vocab.h"
#include "nodelist/nodelist_fixture.h"
#include "nodelist/rexx_functions.h"

namespace tovel::nodelist {
namespace {

using message::FtnAddress;
using message::kFlavourCrash;
using message::kFlavourDir;
using message::kFlavourHold;
using message::kFlavourNormal;
using message::kIntChanged;
using message::kIntZaLoop;

// Fixture: net 2:2448 in region 24 (host 0, node 1 before any hub, hub 100 with 101 and
// 102, Hold 103, Down 104, hub 200 with 201), net 2:24 (node 99) in region 24, net 2:5020
// in region 50 (node 1; node 55 only in the point list, which has no region), 3:2448/7.
constexpr const char* kRouting =
    "MAINADDRESS 2:9999/9 fidonet\n"
    "DATA ROUTING points\n"
    "*:*/* *:*/*.*\n"
    "#END#\n"
    "DATA ROUTING hubs\n"
    "2:2448/# 2:2448/*\n"
    "*:*/# 3:*/*\n"
    "#END#\n"
    "DATA ROUTING regions\n"
    "2:5020/1 2:50/#\n"
    "2:2448/1 2:24/#.*\n"
    "#END#\n"
    "DATA ROUTING segment\n"
    "2:2448/1 2:2448/100.#\n"
    "#END#\n"
    "DATA ROUTING flavours\n"
    "HOLD !CRASH 2:345/1 2:*/*\n"
    "crash dir !Normal 3:2448/0 3:*/*\n"
    "#END#\n"
    "DATA ROUTING order\n"
    "2:2448/1 2:2448/101\n"
    "2:2448/# 2:2448/*\n"
    "#END#\n"
    "DATA ROUTING words\n"
    "2:5020/1 2:5020/55 2:5020/* 2:2448/201\n"
    "2:2448/200 2:2448/201\n"
    "#END#\n"
    "DATA ROUTING wild\n"
    "2:#/1.* 2:2448/101.*\n"
    "#END#\n"
    "DATA ADDRESS up\n"
    "2:2448/*\n"
    "#END#\n";

class Routing : public fixture::NodelistFixture {
 protected:
  void SetUp() override {
    NodelistFixture::SetUp();
    free_config();
    auto r = read(nodelist_block() + kRouting, 4);
    ASSERT_FALSE(r.fatal) << r.err;
  }

  static message::MsgHeader header(const char* dest, std::uint16_t flavour = kFlavourNormal) {
    message::MsgHeader h;
    h.dest = *message::parse_addr(dest);
    h.flavour = flavour;
    return h;
  }

  // The current message, addressed to `dest`, with the Via lines given.
  static message::Current& message_to(const char* dest, const std::string& vias = "") {
    message::Current& m = message::current(run());
    m.CurMsgNum = 1;
    m.CurMsg = header(dest);
    m.ViaList.clear();
    if (!vias.empty()) message::append_lines(m.ViaList, vias);
    return m;
  }

  static std::string call(RexxHandler fn, const char* name,
                          std::vector<std::optional<std::string>> args) {
    RexxCall c(run(), name, std::move(args));
    fn(c);
    return c.result();
  }
};

TEST_F(Routing, RulesTable) {
  struct Case {
    const char* block;
    const char* dest;
    const char* route;
    std::uint16_t flavour_in = kFlavourNormal;
    std::uint16_t flavour = kFlavourNormal;
  };
  const Case cases[] = {
      // Points to their own node, nodes to themselves.
      {"points", "2:2448/101.5", "2:2448/101"},
      {"points", "2:2448/101", "2:2448/101"},
      {"POINTS", "3:2448/7.1", "3:2448/7"},  // tags compared without case
      // Hub routing: the hub of the net, the host (hub 0) before any hub, the node itself
      // when no nodelist lists it (unknown, Hold, Down).
      {"hubs", "2:2448/101", "2:2448/100"},
      {"hubs", "2:2448/102", "2:2448/100"},
      {"hubs", "2:2448/100", "2:2448/100"},
      {"hubs", "2:2448/201", "2:2448/200"},
      {"hubs", "2:2448/1", "2:2448/0"},
      {"hubs", "2:2448/999", "2:2448/999"},
      {"hubs", "2:2448/103", "2:2448/103"},
      {"hubs", "2:2448/104", "2:2448/104"},
      {"hubs", "2:2448/101.5", "2:2448/101.5"},  // a point: no target matches, direct
      {"hubs", "3:2448/7", "3:2448/0"},          // another zone, per-zone default
      {"hubs", "2:5020/1", "2:5020/1"},          // no rule for the net
      // Region targets: of any net of the region; ".*" takes the points too; a node without
      // a region (point list) or not listed never matches.
      {"regions", "2:5020/1", "2:5020/1"},
      {"regions", "2:5020/1.3", "2:5020/1.3"},  // 2:50/# is for point 0 only
      {"regions", "2:2448/101", "2:2448/1"},
      {"regions", "2:2448/101.5", "2:2448/1"},
      {"regions", "2:24/99", "2:2448/1"},
      {"regions", "2:5020/55", "2:5020/55"},
      {"regions", "2:9999/1", "2:9999/1"},
      {"regions", "3:2448/7", "3:2448/7"},  // region 50 in its index, but zone 3
      // Hub segment: the nodes under hub 100 (the hub too), whatever their point.
      {"segment", "2:2448/101", "2:2448/1"},
      {"segment", "2:2448/101.7", "2:2448/1"},
      {"segment", "2:2448/100", "2:2448/1"},
      {"segment", "2:2448/201", "2:2448/201"},
      {"segment", "2:2448/1", "2:2448/1"},
      {"segment", "2:2448/999", "2:2448/999"},
      // Flavour changes: set, "!" clears; a message no rule routes keeps its flavour.
      {"flavours", "2:2448/101", "2:345/1", kFlavourCrash | kFlavourDir,
       kFlavourHold | kFlavourDir},
      {"flavours", "3:2448/7", "3:2448/0", kFlavourNormal, kFlavourCrash | kFlavourDir},
      {"flavours", "4:1/1", "4:1/1", kFlavourCrash, kFlavourCrash},
      // Rules in line order, targets in word order.
      {"order", "2:2448/101", "2:2448/1"},
      {"order", "2:2448/102", "2:2448/100"},
      {"words", "2:2448/201", "2:5020/1"},
      {"words", "2:5020/77", "2:5020/1"},
      // "#" in the net of a destination is kept: a pattern no outbound takes.
      {"wild", "2:2448/101.3", "2:65534/1.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " " + c.dest);
    message::MsgHeader h = header(c.dest, c.flavour_in);
    set_route(run(), c.block, h);
    EXPECT_EQ(message::format_addr(h.route_to), c.route);
    EXPECT_EQ(h.flavour, c.flavour);
    EXPECT_EQ(message::is_wildcard(h.route_to), std::string(c.block) == "wild");
    EXPECT_EQ(h.int_flags & kIntChanged, 0u);  // no loop, no change
  }
}

TEST_F(Routing, LogNamesTheRuleThatChose) {
  message::MsgHeader h = header("2:2448/999");
  set_route(run(), "hubs", h);
  h = header("2:2448/101");
  set_route(run(), "order", h);
  h = header("2:5020/1");
  set_route(run(), "hubs", h);
  const std::string text = log();
  EXPECT_NE(text.find("setrouting: rule 1 of `HUBS' (to 2:2448/65534, target 2:2448/*) chose "
                      "2:2448/999 for 2:2448/999, not listed in any active nodelist"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("setrouting: rule 1 of `ORDER' (to 2:2448/1, target 2:2448/101) chose "
                      "2:2448/1 for 2:2448/101\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("setrouting: message to 2:2448/101 routed to 2:2448/1\n"), std::string::npos);
  EXPECT_NE(text.find("setrouting: no routing found, do direct routing to 2:5020/1\n"),
            std::string::npos);
}

TEST_F(Routing, UnknownBlockIsFatal) {
  message::MsgHeader h = header("2:2448/101");
  auto r = capture([&] { set_route(run(), "nosuch", h); });
  EXPECT_TRUE(r.fatal);
  EXPECT_NE(r.err.find("block not defined: `nosuch'"), std::string::npos) << r.err;
  // A tag of another type is no ROUTING block either.
  EXPECT_TRUE(capture([&] { set_route(run(), "up", h); }).fatal);
}

TEST_F(Routing, LoopMarkFollowsTheRouteTo) {
  // The message left here (own address 2:9999/9) and later passed hub 100.
  const std::string vias =
      "\x01Via 2:9999/9 @20210108.120000 tovel 1.46\r"
      "\x01Via 2:2448/100 @20210108.130000 other\r";
  message::Current& m = message_to("2:2448/101", vias);
  m.CurMsg.flavour = kFlavourCrash;
  call(rx_set_routing, "SETROUTING", {std::string(" hubs ")});
  EXPECT_EQ(m.CurMsg.route_to, *message::parse_addr("2:2448/100"));
  EXPECT_EQ(m.CurMsg.int_flags, kIntZaLoop | kIntChanged);
  EXPECT_EQ(call(rx_get_routing, "GETROUTING", {}), "2:2448/100");

  // Routed elsewhere: the mark goes, and that is a change again.
  m.CurMsg.int_flags = kIntZaLoop;
  call(rx_set_routing, "SETROUTING", {std::string("segment")});
  EXPECT_EQ(m.CurMsg.int_flags, kIntChanged);
  // Same mark as before: no change, the flavour change alone notwithstanding.
  m.CurMsg.int_flags = 0;
  call(rx_set_routing, "SETROUTING", {std::string("flavours")});
  EXPECT_EQ(m.CurMsg.flavour, kFlavourHold);
  EXPECT_EQ(m.CurMsg.int_flags, 0u);

  // RouteTo marks the loop the same way and always sets Changed.
  call(rx_route_to, "ROUTETO", {std::string("2:2448/100")});
  EXPECT_EQ(m.CurMsg.int_flags, kIntZaLoop | kIntChanged);
  EXPECT_EQ(m.CurMsg.flavour, kFlavourHold);
  m.CurMsg.int_flags = 0;
  call(rx_route_to, "ROUTETO", {std::string("2:2448/1")});
  EXPECT_EQ(m.CurMsg.int_flags, kIntChanged);
}

TEST_F(Routing, RouteToTakesAnAddressOrAnAddressBlock) {
  message::Current& m = message_to("2:2448/101");
  call(rx_route_to, "ROUTETO", {std::string("2:5020/1.2@fidonet")});
  EXPECT_EQ(call(rx_get_routing, "GETROUTING", {}), "2:5020/1.2");
  // A block's first address, as stored: its wildcards stay and are recognisable.
  call(rx_route_to, "ROUTETO", {std::string("Up")});
  EXPECT_EQ(m.CurMsg.route_to.node, message::kAddrAny);
  EXPECT_TRUE(message::is_wildcard(m.CurMsg.route_to));
  EXPECT_EQ(call(rx_get_routing, "GETROUTING", {}), "2:2448/*");

  auto r = capture([] { call(rx_route_to, "ROUTETO", {std::string("nowhere")}); });
  EXPECT_TRUE(r.fatal);
  EXPECT_NE(r.err.find("REXX (ROUTETO), no such <Data Address> : `nowhere'"), std::string::npos)
      << r.err;
  // Of another type: not an ADDRESS block.
  EXPECT_TRUE(capture([] { call(rx_route_to, "ROUTETO", {std::string("hubs")}); }).fatal);
}

TEST_F(Routing, WithoutAMessageNothingChanges) {
  message::current(run()) = {};
  EXPECT_EQ(call(rx_get_routing, "GETROUTING", {}), "");
  EXPECT_EQ(call(rx_set_routing, "SETROUTING", {std::string("hubs")}), "");
  EXPECT_EQ(call(rx_route_to, "ROUTETO", {std::string("2:2448/1")}), "");
  // Even an unknown block is not looked for.
  EXPECT_EQ(call(rx_set_routing, "SETROUTING", {std::string("nosuch")}), "");
  EXPECT_EQ(message::current(run()).CurMsg.route_to, FtnAddress{});
  const std::string text = log();
  EXPECT_NE(text.find("getRouting: no active message in memory\n"), std::string::npos) << text;
  EXPECT_NE(text.find("REXX (SETROUTING), no active message in memory\n"), std::string::npos);
  EXPECT_NE(text.find("REXX (ROUTETO), no active message in memory\n"), std::string::npos);
}

TEST_F(Routing, ArgumentCounts) {
  message_to("2:2448/101");
  const char* names[] = {"SETROUTING", "ROUTETO", "GETROUTING"};
  RexxHandler fns[] = {rx_set_routing, rx_route_to, rx_get_routing};
  for (int i = 0; i < 3; ++i) {
    std::vector<std::optional<std::string>> wrong(i == 2 ? 1 : 2, std::string("hubs"));
    auto r = capture([&] { call(fns[i], names[i], wrong); });
    EXPECT_TRUE(r.fatal) << names[i];
    EXPECT_NE(r.err.find(std::string("REXX (") + names[i] + "), argument count"), std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace tovel::nodelist
