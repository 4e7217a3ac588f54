/*
 * Checks the address functions against tables of literal cases, from text parsing and text form up
 * to pattern matching and the choice of the own address. The matching tests replace the nodelist
 * and SYSTEM block lookups with in-memory fakes, which the fixtures register in the global run
 * state by pointer. That state is shared by the tests, so the fixtures reset it before and after
 * each of their tests. Two tests also raise the log level and compare the written log, which fixes
 * the wording and order of the messages.
 */
#include "message/address.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/lookups.h"
#include "message/state.h"

namespace tovel::message {
namespace {

constexpr std::uint16_t kAny = kAddrAny;
constexpr std::uint16_t kInd = kAddrIndependent;

// Builds an address straight from numbers, so that expected values do not pass through the parser
// under test. The point defaults to 0, the value an address text without a point also yields.
FtnAddress A(std::uint16_t z, std::uint16_t n, std::uint16_t f, std::uint16_t p = 0,
             std::string d = "") {
  return FtnAddress{z, n, f, p, std::move(d)};
}

// Unlike format_addr, this writes the point even when it is 0, adds the domain and leaves
// wildcards as numbers, so a difference in any field shows up in the compared text. A failed parse
// becomes "<fail>", which lets one EXPECT_EQ cover both outcomes.
std::string show(const std::optional<FtnAddress>& a) {
  if (!a) return "<fail>";
  return std::to_string(a->zone) + ":" + std::to_string(a->net) + "/" + std::to_string(a->node) +
         "." + std::to_string(a->point) + "@" + a->domain;
}

// --- Parsing -------------------------------------------------------------------------------

struct ParseCase {
  std::string text;
  // nullopt here means that the parser must reject the text.
  std::optional<FtnAddress> strict;
  std::optional<FtnAddress> pattern;
};

// Longer than kDomainMax (63), so the parsers have to shorten it.
const std::string kLongDomain(100, 'd');

std::vector<ParseCase> parse_cases() {
  using std::nullopt;
  // The cut numbers follow from seven kept digits taken modulo 65536: "34567890" becomes 3456789,
  // and 3456789 - 52 * 65536 = 48917. In "123456789012.5" node and point together are first cut to
  // 11 characters, which drops the ".5", so the point is 0; the node is then cut to 1234567, which
  // gives 54919. In "2:345/67.1.2" the point piece is "1.2", and its dot makes the number invalid.
  return {
      {"2:345/67", A(2, 345, 67), A(2, 345, 67)},
      {"2:345/67.0", A(2, 345, 67), A(2, 345, 67)},
      {"2:345/67.", A(2, 345, 67), A(2, 345, 67)},
      {"2:345/67.7@othernet", A(2, 345, 67, 7, "othernet"), A(2, 345, 67, 7, "othernet")},
      {"2:345/0", A(2, 345, 0), A(2, 345, 0)},
      {"0:0/0", A(0, 0, 0), A(0, 0, 0)},
      {"2:345/67@", A(2, 345, 67), A(2, 345, 67)},
      // Missing or empty pieces.
      {"345/67", nullopt, nullopt},
      {"2:345", nullopt, nullopt},
      {"2:345/", nullopt, nullopt},
      {"2:/67", nullopt, nullopt},
      {":345/67", nullopt, nullopt},
      {"", nullopt, nullopt},
      {":/", nullopt, nullopt},
      {"@", nullopt, nullopt},
      // Letters, blanks, signs and stray delimiters.
      {"2:345/6a7", nullopt, nullopt},
      {"2:345/ 67", nullopt, nullopt},
      {"+2:345/67", nullopt, nullopt},
      {"2:345/67.1.2", nullopt, nullopt},
      {"2:345:1/67", nullopt, nullopt},
      {"2:345/67/8", nullopt, nullopt},
      {"\xff:\xfe/\xfd", nullopt, nullopt},
      // Pieces are cut before they are read.
      {"2:34567890/1", A(2, 48917, 1), A(2, 48917, 1)},
      {"99999999:1/1", A(38527, 1, 1), A(38527, 1, 1)},
      {"2:345/123456789012.5", A(2, 345, 54919), A(2, 345, 54919)},
      {"2:345/67.12345678", A(2, 345, 67, 54919), A(2, 345, 67, 54919)},
      {"2:345/67@" + kLongDomain, A(2, 345, 67, 0, kLongDomain.substr(0, 63)),
       A(2, 345, 67, 0, kLongDomain.substr(0, 63))},
      // The domain is taken as written.
      {"2:345/67@fido net/../\x01:x@y", A(2, 345, 67, 0, "fido net/../\x01:x@y"),
       A(2, 345, 67, 0, "fido net/../\x01:x@y")},
      // Numbers are stored modulo 65536; a '-' after the digits ends the number.
      {"2:-1/0", A(2, kAny, 0), A(2, kAny, 0)},
      {"2:70000/1", A(2, 4464, 1), A(2, 4464, 1)},
      {"2:5-3/1", A(2, 5, 1), A(2, 5, 1)},
      // Wildcards: patterns only.
      {"2:*/*", nullopt, A(2, kAny, kAny)},
      {"*:*/*", nullopt, A(kAny, kAny, kAny)},
      {"2:345/*.*", nullopt, A(2, 345, kAny, kAny)},
      {"2:345/100.#", nullopt, A(2, 345, 100, kInd)},
      {"2:#/#", nullopt, A(2, kInd, kInd)},
      {"2:345/**", nullopt, nullopt},
      {"2:345/#5", nullopt, nullopt},
      {"2:345/*x", nullopt, nullopt},
  };
}

TEST(AddressParse, StrictAndPatternTable) {
  for (const ParseCase& c : parse_cases()) {
    SCOPED_TRACE("text: " + c.text);
    EXPECT_EQ(show(parse_addr(c.text)), show(c.strict));
    EXPECT_EQ(show(parse_addr_pattern(c.text)), show(c.pattern));
  }
}

// The explicit lengths count the NUL and what follows it; a string_view built from the bare
// literal would stop at the NUL and leave nothing to test. In the last case only "2:3" remains, so
// the node is empty and the parse fails.
TEST(AddressParse, TextEndsAtNul) {
  EXPECT_EQ(show(parse_addr(std::string_view("2:345/67\0.5", 11))), show(A(2, 345, 67)));
  EXPECT_EQ(show(parse_addr(std::string_view("2:345/67@dom\0ain", 16))),
            show(A(2, 345, 67, 0, "dom")));
  EXPECT_FALSE(parse_addr(std::string_view("2:3\0/4", 6)));
}

// --- Text form and equality ------------------------------------------------------------------

TEST(AddressFormat, Table) {
  // Only kAddrAny has a symbol in the text form; kAddrIndependent comes out as its number, 65534.
  // The last row, 65533, is the highest value that is no wildcard.
  const std::vector<std::pair<FtnAddress, std::string>> cases = {
      {A(2, 345, 67), "2:345/67"},
      {A(2, 345, 67, 7, "othernet"), "2:345/67.7"},
      {A(2, 345, kAny, kAny), "2:345/*.*"},
      {A(kAny, kAny, kAny), "*:*/*"},
      {A(2, 345, 100, kInd), "2:345/100.65534"},
      {A(65535 - 2, 0, 0), "65533:0/0"},
  };
  for (const auto& [addr, text] : cases) EXPECT_EQ(format_addr(addr), text);
}

TEST(AddressFormat, ReadsBackThroughThePatternParser) {
  // No sample has a domain, because format_addr drops it and the comparison through show would
  // then fail. Points of 0 are left out of the text and come back as 0 from the parser's default.
  for (const auto& a : {A(2, 345, 67), A(2, 345, 67, 3), A(kAny, 1, kAny, kAny), A(1, 0, 0)}) {
    EXPECT_EQ(show(parse_addr_pattern(format_addr(a))), show(a));
  }
}

TEST(AddressEqual, IgnoresDomainOnly) {
  EXPECT_TRUE(addr_equal(A(2, 345, 67, 0, "fidonet"), A(2, 345, 67, 0, "othernet")));
  EXPECT_FALSE(addr_equal(A(2, 345, 67, 1), A(2, 345, 67, 0)));
  EXPECT_FALSE(addr_equal(A(2, 345, 67), A(1, 345, 67)));
  EXPECT_FALSE(addr_equal(A(2, 345, 67), A(2, 346, 67)));
  EXPECT_FALSE(addr_equal(A(2, 345, 67), A(2, 345, 68)));
}

TEST(AddressWildcard, AnyWildNumberMakesAPattern) {
  // One wildcard at a time, in zone, net, node and point, so that each test inside is_wildcard
  // decides one case alone.
  for (const auto& a : {A(kAny, 345, 67), A(2, kInd, 67), A(2, 345, kAny), A(2, 345, 67, kInd)}) {
    EXPECT_TRUE(is_wildcard(a)) << show(a);
  }
  // 65533 lies just below the two wildcard values and must still count as an ordinary number.
  EXPECT_FALSE(is_wildcard(A(2, 345, 67, 65533)));
  EXPECT_FALSE(is_wildcard(A(0, 0, 0)));
  // The strict parser reads "-1" as the "any" value: still no system to send to.
  EXPECT_TRUE(is_wildcard(*parse_addr("2:345/-1")));
}

TEST(AddressAkaScore, Table) {
  // The target has a point other than 0, so that "same node, other point" (3) and "same point" (4)
  // can be told apart.
  const FtnAddress target = A(2, 345, 67, 1);
  EXPECT_EQ(aka_score(target, A(2, 999, 67, 1)), 1);
  EXPECT_EQ(aka_score(target, A(2, 345, 68, 1)), 2);
  EXPECT_EQ(aka_score(target, A(2, 345, 67, 0)), 3);
  EXPECT_EQ(aka_score(target, A(2, 345, 67, 1)), 4);
  EXPECT_EQ(aka_score(target, A(9, 345, 67, 1, "x")), 4);  // the zone is the caller's test
}

// --- Pattern match -----------------------------------------------------------------------------

// Nodelists as a test sets them up: per block, what each node (zone, net, node) lists as.
class FakeNodelists : public NodelistLookups {
 public:
  using Key = std::tuple<int, int, int>;
  // The position in the vector is the block number passed to the lookups. A listing's values are
  // the hub, the zone and the region, in that order.
  std::vector<std::map<Key, NodeListing>> v9, indexed;

  std::size_t v9_block_count() const override { return v9.size(); }
  // The block number must be below v9_block_count(); at() throws for any other.
  std::optional<NodeListing> is_v9_listed(std::size_t b, const FtnAddress& a) override {
    return find(v9.at(b), a);
  }
  std::size_t nodelist_block_count() const override { return indexed.size(); }
  std::optional<NodeListing> is_listed(std::size_t b, const FtnAddress& a) override {
    return find(indexed.at(b), a);
  }

 private:
  // The key leaves out the point, so 2:345/7.3 finds the entry of 2:345/7. The hub segment test
  // relies on this for points.
  static std::optional<NodeListing> find(const std::map<Key, NodeListing>& m, const FtnAddress& a) {
    auto it = m.find({a.zone, a.net, a.node});
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
};

class AddressMatch : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  // TearDown runs before the fixture's members are destroyed, so the run state is reset while
  // nodelists_ still exists.
  void TearDown() override { reset_run_state(); }

  // Called by the tests that need listings, not by SetUp, so that one test can check "#" patterns
  // with no nodelist at all.
  void install_nodelists() {
    // Region 34 of zone 2: 2:34/5 stands under the region, 2:34/6 under hub 2:34/5.
    // Net 345: hubs 100 and 200. Node 2:2/20 stands directly under zone 2.
    nodelists_.v9 = {
        {{{2, 345, 7}, {100, 2, 34}},
         {{2, 345, 8}, {200, 2, 34}},
         {{2, 34, 5}, {0, 2, 34}},
         {{2, 34, 6}, {5, 2, 34}},
         {{2, 2, 20}, {0, 2, 2}}},
        {{{2, 345, 9}, {300, 2, 34}}},
    };
    // The indexed nodelist disagrees about 2:345/9 and alone knows 2:345/10 and 2:35/1.
    nodelists_.indexed = {
        {{{2, 345, 9}, {100, 0, 34}}, {{2, 345, 10}, {100, 0, 34}}, {{2, 35, 1}, {0, 0, 35}}}};
    // Hands over the address of a member, so the fake must live as long as the run state may use
    // it.
    set_nodelist_lookups(run(), &nodelists_);
  }

  FakeNodelists nodelists_;
};

struct MatchCase {
  FtnAddress addr;
  // Kept as text, so each case also goes through parse_addr_pattern, where an omitted point
  // becomes 0 and not "any".
  const char* pattern;
  bool expected;
};

void check_matches(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(format_addr(c.addr) + " against " + c.pattern);
    auto pattern = parse_addr_pattern(c.pattern);
    // Dereferencing an empty optional is undefined, hence ASSERT. It leaves only this helper: the
    // remaining cases of the table are skipped, while the calling test goes on.
    ASSERT_TRUE(pattern);
    EXPECT_EQ(comp_aadrs(run(), c.addr, *pattern), c.expected);
  }
}

TEST_F(AddressMatch, PlainPatterns) {
  check_matches({
      {A(2, 345, 67, 1), "2:345/*", false},
      {A(2, 345, 67, 1), "2:345/*.*", true},
      {A(2, 345, 67, 1), "2:345/67.*", true},
      {A(2, 345, 67, 1), "2:345/67.1", true},
      {A(2, 345, 67, 1), "2:345/67.2", false},
      {A(2, 345, 67), "2:345/67.*", true},
      {A(2, 345, 67), "*:*/*", true},
      {A(2, 345, 67, 1), "*:*/*", false},
      {A(2, 345, 67), "1:345/67", false},
      {A(2, 345, 67), "*:346/*", false},
      {A(2, 345, 67), "2:345/68", false},
      {A(2, 345, 0), "2:345/0", true},
      {A(2, 345, 67, 0, "othernet"), "2:345/67@fidonet", true},
  });
}

// With no blocks to ask, the loops behind "#" end without a hit and the answer is false, even for
// nodes that match once install_nodelists has run.
TEST_F(AddressMatch, IndependentWithoutNodelistsNeverMatches) {
  check_matches({
      {A(2, 345, 7), "2:345/100.#", false},
      {A(2, 34, 5), "2:34/#", false},
      {A(2, 2, 20), "2:#/#", false},
  });
}

TEST_F(AddressMatch, HubSegment) {
  install_nodelists();
  check_matches({
      {A(2, 345, 7), "2:345/100.#", true},
      {A(2, 345, 7, 3), "2:345/100.#", true},  // a point of a node in the segment
      {A(2, 345, 8), "2:345/100.#", false},    // under hub 200
      {A(2, 345, 8), "2:345/200.#", true},
      {A(2, 345, 8), "*:*/200.#", true},
      {A(2, 345, 11), "2:345/100.#", false},  // listed nowhere
      {A(2, 346, 7), "2:345/100.#", false},   // another net
      {A(2, 345, 7), "2:345/7.#", false},     // hub of itself: not listed so
      // Every block is asked: the second VERSION9 block lists 300, the indexed one 100.
      {A(2, 345, 9), "2:345/100.#", true},
      {A(2, 345, 9), "2:345/300.#", true},
      {A(2, 345, 10), "2:345/100.#", true},
  });
}

// A "#" net is decided before the node is looked at, so "2:#/#" is the zone test. It needs hub 0
// and both zone and region equal to the net: 2:2/20 lists 0, 2, 2 and passes, while 2:34/5 lists
// 0, 2, 34 and fails because its zone 2 is not net 34. The entry of 2:35/1 would satisfy the
// region test if the indexed nodelist were asked.
TEST_F(AddressMatch, RegionAndZoneLevel) {
  install_nodelists();
  check_matches({
      {A(2, 34, 5), "2:34/#", true},
      {A(2, 34, 5), "*:*/#", true},
      {A(2, 34, 6), "2:34/#", false},  // under a hub
      {A(2, 35, 1), "2:35/#", false},  // the region test asks version 9 nodelists only
      {A(2, 34, 5), "2:35/#", false},
      {A(2, 2, 20), "2:#/#", true},
      {A(2, 34, 5), "2:#/#", false},  // stands under its region, not its zone
      {A(1, 2, 20), "2:#/#", false},
  });
}

TEST_F(AddressMatch, HubSegmentLogsItsTest) {
  install_nodelists();
  os::testing::TestDir dir;
  run().log.file = dir / "tovel.log";
  // The hub segment messages are written at level 5, so a lower setting would leave nothing to
  // find.
  run().log.debug = 5;
  EXPECT_TRUE(comp_aadrs(run(), A(2, 345, 7, 1), *parse_addr_pattern("2:345/100.#")));
  EXPECT_FALSE(comp_aadrs(run(), A(2, 345, 8), *parse_addr_pattern("*:*/100.#")));
  std::string log = os::testing::TestDir::read(dir / "tovel.log");
  EXPECT_NE(log.find("  comp_aadrs: check if node 2:345/7.1 is in hub segment of 2:345/100\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  comp_aadrs: addrs match ok\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  comp_aadrs: check if node 2:345/8 is in hub segment of 2:345/100\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  comp_aadrs: addrs don`t match\n"), std::string::npos) << log;
}

// --- AKA matching ------------------------------------------------------------------------------

class FakeSystems : public SystemBlocks {
 public:
  std::map<std::string, std::vector<SystemLine>> blocks;
  // The pointer leads into the map, so it holds only while that entry stays unchanged. Names are
  // compared exactly, case included.
  const std::vector<SystemLine>* find_system_block(std::string_view name) const override {
    auto it = blocks.find(std::string(name));
    return it == blocks.end() ? nullptr : &it->second;
  }
};

SystemLine line(FtnAddress a, std::string domain, std::vector<std::uint16_t> zones) {
  SystemLine l{std::move(a), std::move(domain), {}};
  // Zones beyond the capacity of the list are dropped. Places not filled stay 0, which is where
  // line_score stops reading.
  for (std::size_t i = 0; i < zones.size() && i < l.zones.size(); ++i) l.zones[i] = zones[i];
  return l;
}

class AddressMatchAka : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    // The fallback address uses net 5000, which no SYSTEM line below has, so a result shows at
    // once whether the fallback was taken.
    main_address(run()) = A(2, 5000, 1, 0, "fidonet");
    std::vector<std::uint16_t> twenty(20, 7);
    // Index 19 is the 20th and last place. This list has no 0 to end it, so the search must run to
    // its full length to reach zone 9.
    twenty[19] = 9;
    // The first line's address carries the domain "ignored" to prove that match_aka replaces it
    // with the line's own domain word.
    systems_.blocks["MYSYS"] = {
        line(A(2, 5020, 1, 0, "ignored"), "fidonet", {2}),
        line(A(2, 5020, 2), "fidonet", {2}),
        line(A(2, 5030, 7), "fido", {1, 2, 3}),
        line(A(21, 1, 100), "fsxnet", {21}),
        line(A(4, 4, 4), "zeroend", {0, 4}),  // the list ends at its first 0
        line(A(9, 9, 9), "last", twenty),     // the 20th zone still counts
    };
    // A block without lines still counts as found, although the address then comes from the
    // fallback.
    systems_.blocks["EMPTY"] = {};
    set_system_blocks(run(), &systems_);
  }
  void TearDown() override { reset_run_state(); }

  FakeSystems systems_;
};

TEST_F(AddressMatchAka, ChoosesTheClosestLineOfTheZone) {
  struct Case {
    const char* system;
    FtnAddress target;
    std::string expected;  // address@domain
    bool found;
  };
  // Towards 2:5020/2 the zone 2 lines score 2, 4 and 1, so the second wins. Towards 2:5020/99 they
  // score 2, 2 and 1, and since only a higher score replaces the best, the first stays. A target
  // in zone 0 matches nothing, because a 0 in the zone list ends it before any comparison.
  const std::vector<Case> cases = {
      {"", A(2, 5020, 2), "2:5000/1@fidonet", false},
      {"NOSUCH", A(2, 5020, 2), "2:5000/1@fidonet", false},
      {"MYSYS", A(5, 1, 1), "2:5000/1@fidonet", true},  // no line serves zone 5
      {"MYSYS", A(0, 1, 1), "2:5000/1@fidonet", true},
      {"EMPTY", A(2, 1, 1), "2:5000/1@fidonet", true},
      {"MYSYS", A(2, 5020, 2), "2:5020/2@fidonet", true},   // node beats the earlier line
      {"MYSYS", A(2, 5020, 99), "2:5020/1@fidonet", true},  // tie: the earlier line
      {"MYSYS", A(2, 9999, 1), "2:5020/1@fidonet", true},
      {"MYSYS", A(2, 5030, 7, 3), "2:5030/7@fido", true},
      {"MYSYS", A(3, 5030, 1), "2:5030/7@fido", true},  // served by its third zone
      {"MYSYS", A(21, 2, 2), "21:1/100@fsxnet", true},
      {"MYSYS", A(4, 4, 4), "2:5000/1@fidonet", true},
      {"MYSYS", A(9, 1, 1), "9:9/9@last", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " towards " + format_addr(c.target));
    AkaMatch m = match_aka(run(), c.system, c.target);
    // format_addr omits the domain, so it is appended here to be checked as well.
    EXPECT_EQ(format_addr(m.address) + "@" + m.address.domain, c.expected);
    EXPECT_EQ(m.found, c.found);
  }
}

TEST_F(AddressMatchAka, WithoutBlocksFallsBackToMainAddress) {
  SystemBlocks none;
  // Replaces the fake installed by SetUp with the base class, which finds no block for the name.
  set_system_blocks(run(), &none);
  AkaMatch m = match_aka(run(), "MYSYS", A(2, 5020, 2));
  EXPECT_FALSE(m.found);
  EXPECT_TRUE(addr_equal(m.address, A(2, 5000, 1)));
}

TEST_F(AddressMatchAka, LogsEachStep) {
  // The first line serves zone 2 with its second entry, so the trail shows two comparisons there
  // and none for zone 3. Towards zone 4 all its entries are read, and the 0 that ends the list is
  // not logged.
  systems_.blocks["SMALL"] = {line(A(2, 5020, 1), "fidonet", {1, 2, 3}),
                              line(A(2, 5030, 7), "fido", {3})};
  os::testing::TestDir dir;
  run().log.file = dir / "tovel.log";
  run().log.debug = 5;
  match_aka(run(), "SMALL", A(2, 5020, 2));
  match_aka(run(), "SMALL", A(4, 1, 1));
  match_aka(run(), "NOSUCH", A(2, 1, 1));
  match_aka(run(), "", A(2, 1, 1));
  std::string log = os::testing::TestDir::read(dir / "tovel.log");
  std::string trail;
  for (std::size_t pos = 0; pos < log.size();) {
    std::size_t end = log.find('\n', pos);
    // The length includes the newline. For a line starting at 100 with its newline at 140, the
    // copy starts at 110 and takes 31 characters: 30 of text and the newline.
    trail += log.substr(pos + 10, end - pos - 10 + 1);  // without "HH:MM:SS  "
    pos = end + 1;
  }
  // Compared as a whole, so an extra, missing or reordered message fails too. Line numbers start
  // again at 1 in the second call, because match_aka counts afresh each time.
  EXPECT_EQ(trail,
            "match_aka: data system `SMALL' found ok\n"
            "match_aka: seeking match for line 1 (address: `2:5020/1', domain:`fidonet')\n"
            "match_aka: next system zone: 1, compare to address zone: 2\n"
            "match_aka: next system zone: 2, compare to address zone: 2\n"
            "match_aka: zones match ok (zone:2, domain:`fidonet')\n"
            "match_aka: seeking match for line 2 (address: `2:5030/7', domain:`fido')\n"
            "match_aka: next system zone: 3, compare to address zone: 2\n"
            "match_aka: data system `SMALL' found ok\n"
            "match_aka: seeking match for line 1 (address: `2:5020/1', domain:`fidonet')\n"
            "match_aka: next system zone: 1, compare to address zone: 4\n"
            "match_aka: next system zone: 2, compare to address zone: 4\n"
            "match_aka: next system zone: 3, compare to address zone: 4\n"
            "match_aka: seeking match for line 2 (address: `2:5030/7', domain:`fido')\n"
            "match_aka: next system zone: 3, compare to address zone: 4\n"
            "match_aka: no matching found for zone 4, using MainAddress\n"
            "match_aka: data system `NOSUCH' not found, using MainAddress\n"
            "Data System not defined for this area, using MainAddress\n");
}

}  // namespace
}  // namespace tovel::message
