/*
 * Checks the names and busy flags against real files below a temporary home directory. The
 * fixture's area() reads a small configuration and returns its BINK area, which the tests pass to
 * base_name in both Dirs modes. The flag test then follows one flag file through taking, dropping,
 * ignoring and the release at the end of a run. The last test needs no configuration, as it checks
 * pure functions from flavour bits and letters to names.
 */
#include "bases/outbound/busy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_test_util.h"
#include "core/run_state.h"
#include "message/vocab.h"

namespace tovel::bases::outbound {
namespace {

namespace fs = std::filesystem;

class BusyTest : public config::testing::ConfigFixture {
 protected:
  // The main address is in zone 2, so that zone gets no suffix by default. OWN supplies the
  // domains for zones 3 and 4, the latter with a slash in it to provoke a refusal.
  const config::AreaDef& area(const std::string& options) {
    reset_run_state();
    run().home = dir_.path();
    run().log.file = dir_ / "t.log";
    fs::create_directories(dir_ / "out");
    auto o = read(
        "MAINADDRESS 2:5020/9999 fidonet\n"
        "DATA SYSTEM OWN\n3:100/1 othernet 3\n4:1/1 ../up 4\n#END#\n"
        "BINKAREA " +
        dir_.path() + "out OUT OWN " + options + "\n");
    EXPECT_FALSE(o.fatal) << o.err;
    return *config::find_area(run(), AreaKind::kBink, "OUT");
  }
};

// The names are hexadecimal with leading zeros: net 345 is 0x159 and node 67 is 0x43, hence
// "01590043".
TEST_F(BusyTest, NamesAsTheMailerLooksForThem) {
  struct Case {
    const char* options;
    message::FtnAddress a;
    const char* base;  // below the home; "" when refused
  } cases[] = {
      {"", {2, 345, 67, 0, ""}, "out/01590043"},
      {"", {2, 0xabc, 0xdef, 0x1f, ""}, "out/0abc0def.pnt/0000001f"},
      {"", {3, 1, 2, 0, ""}, "out.003/00010002"},
      {"NoMainZone", {2, 1, 2, 0, ""}, "out.002/00010002"},
      {"MultiDomain", {2, 1, 2, 0, ""}, "out/fidonet/00010002"},
      {"MultiDomain", {3, 1, 2, 0, ""}, "out/othernet.003/00010002"},
      {"MultiDomain", {4, 1, 2, 0, ""}, ""},  // "../up" would leave the outbound
      {"BrakeOutbound", {3, 1, 2, 5, ""}, "out/othernet.3.1.2.5"},
      {"BrakeOutbound", {4, 1, 2, 0, ""}, ""},
      {"", {2, 1, message::kAddrAny, 0, ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + message::format_addr(c.a));
    const config::AreaDef& def = area(c.options);
    // Looking comes first, while the directories may still be absent, to show that the path does
    // not depend on their being made.
    auto looked = base_name(run(), c.a, def, Dirs::kLookOnly);
    auto made = base_name(run(), c.a, def, Dirs::kMake);
    if (*c.base == '\0') {
      EXPECT_FALSE(looked || made);
      continue;
    }
    ASSERT_TRUE(looked && made);
    EXPECT_EQ(*looked, dir_ / c.base);
    EXPECT_EQ(*made, *looked);
    EXPECT_TRUE(fs::is_directory(fs::path(*made).parent_path()));
  }
  // Joined to "out", the domain "../up" would have led to this directory beside it.
  EXPECT_FALSE(fs::exists(dir_ / "up"));
}

TEST_F(BusyTest, LookingMakesNothingAndFlagsExcludeEachOther) {
  const config::AreaDef& def = area("");
  auto base = base_name(run(), {3, 1, 2, 7, ""}, def, Dirs::kLookOnly);
  ASSERT_TRUE(base);
  const std::string flag = busy_flag_name(Layout::kBinkley, *base);
  EXPECT_EQ(flag, dir_ / "out.003/00010002.pnt/00000007.bsy");
  EXPECT_FALSE(busy_flag_exists(flag));
  // Working out the name for zone 3 with kLookOnly must not leave its zone directory behind.
  EXPECT_FALSE(fs::exists(dir_ / "out.003"));

  base = base_name(run(), {2, 1, 2, 0, ""}, def, Dirs::kMake);
  const std::string f2 = busy_flag_name(Layout::kBinkley, *base);
  EXPECT_EQ(take_busy_flag(run(), f2), Take::kTaken);
  // The exclusive creation fails on any existing file, so even the holder of the flag gets kBusy
  // on a second take.
  EXPECT_EQ(take_busy_flag(run(), f2), Take::kBusy);  // binkd's flag, or another run's
  drop_busy_flag(run(), f2);
  EXPECT_FALSE(busy_flag_exists(f2));
  // A flag someone else made is never removed by us.
  dir_.write("out/00010002.bsy", "");
  // This is the same path as f2, but the earlier drop already took it off the held list, so the
  // file now counts as foreign.
  drop_busy_flag(run(), f2);
  EXPECT_TRUE(busy_flag_exists(f2));
  // Ignored flags are neither made nor removed; the end of the run removes those we hold.
  run().ignore_bsy = true;
  EXPECT_EQ(take_busy_flag(run(), f2), Take::kTaken);
  // The ignored take recorded nothing, so this drop has no entry to act on even though the file
  // exists.
  drop_busy_flag(run(), f2);
  EXPECT_TRUE(busy_flag_exists(f2));
  run().ignore_bsy = false;
  // The foreign flag has to go first, or the take below would answer kBusy and the release would
  // have nothing to remove.
  fs::remove(f2);
  EXPECT_EQ(take_busy_flag(run(), f2), Take::kTaken);
  run().hooks.run_release(run());
  EXPECT_FALSE(busy_flag_exists(f2));
}

// Combined bits check the precedence: Hold beats Crash, and Imm beats Crash.
TEST(MailerNames, FlavoursAndLayouts) {
  EXPECT_EQ(packet_letter(0), 'o');
  EXPECT_EQ(attach_letter(0), 'f');
  EXPECT_EQ(packet_letter(message::kFlavourCrash | message::kFlavourHold), 'h');
  EXPECT_EQ(packet_letter(message::kFlavourImm | message::kFlavourCrash), 'i');
  EXPECT_EQ(attach_letter(message::kFlavourDir), 'd');
  EXPECT_EQ(packet_name(Layout::kBinkley, "b", 'C'), "b.cut");
  EXPECT_EQ(flow_name(Layout::kBinkley, "b", 'f'), "b.flo");
  EXPECT_EQ(request_name(Layout::kBinkley, "b"), "b.req");
  EXPECT_EQ(packet_name(Layout::kBrake, "b", 'i'), "b.Immediate.Mail");
  EXPECT_EQ(flow_name(Layout::kBrake, "b", 'f'), "b.Normal.List");
  EXPECT_EQ(request_name(Layout::kBrake, "b"), "b.Request");
  EXPECT_EQ(busy_flag_name(Layout::kBrake, "b"), "b.Busy");
}

}  // namespace
}  // namespace tovel::bases::outbound
