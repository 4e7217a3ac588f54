#include "message/vocab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovel::message {
namespace {

TEST(MsgVocab, NamesAndTextFormsOfTheFlagWords) {
  struct Case {
    std::span<const FlagName> table;
    std::uint32_t bits;
    std::string text;  // table order, upper case
  };
  const std::vector<Case> cases = {
      {attr_names(), kAttrLocal | kAttrCrash, "CRASH LOCAL"},
      {attr_names(), kAttrUpdate | kAttrAudit | kAttrPrivate, "AUDIT PRIVATE UPDATE"},
      {attr_names(), 0, ""},
      {flags_kludge_words(), kFlagImm | kFlagDir, "DIR IMM"},
      {flags_kludge_words(), kFlagNpd | kFlagCfm | kFlagKs, "CFM K/S NPD"},
      {int_flag_names(), kIntEchomail | kIntChanged, "CHANGED ECHOMAIL"},
      // The unnamed summary bit has no text.
      {int_flag_names(), kIntZaLoop | kIntSummaryLogged, "ZALOOP"},
      {flavour_names(), kFlavourNormal | kFlavourHold, "HOLD NORMAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(flags_text(c.table, c.bits), c.text);
    EXPECT_EQ(flags_from_words(c.table, c.text), c.bits & ~kIntSummaryLogged);
  }
}

TEST(MsgVocab, LookUpsIgnoreCaseAndGiveMinusOneForUnknownNames) {
  EXPECT_EQ(attr_bit("killsent"), kAttrKillSent);
  EXPECT_EQ(flags_kludge_bit("k/s"), kFlagKs);
  EXPECT_EQ(flavour_bit("Crash"), kFlavourCrash);
  EXPECT_EQ(int_flag_bit("INTL"), kIntIntl);
  EXPECT_EQ(int_flag_bit("zaloop"), kIntZaLoop);
  EXPECT_EQ(attr_bit("CRAS"), -1);
  EXPECT_EQ(int_flag_bit(""), -1);
  EXPECT_EQ(kludge_by_name("seen-by")->id, KludgeId::kSeenBy);
  EXPECT_EQ(kludge_by_name("VIA")->kind, kKludgeMultiple);
  EXPECT_EQ(kludge_by_name("TZUTC"), nullptr);
}

TEST(MsgVocab, FlagsValueReadsKnownWordsSeparatedByBlanksAndTabs) {
  EXPECT_EQ(read_flags_value("DIR\timm  XYZ cfm"), kFlagDir | kFlagImm | kFlagCfm);
  EXPECT_EQ(read_flags_value("   "), 0);
  EXPECT_EQ(read_flags_value("DIRIMM"), 0);
}

TEST(MsgVocab, FlavourFromAttributesAndFlags) {
  struct Case {
    std::uint16_t attr, flags, flavour;
  };
  const std::vector<Case> cases = {
      {0, 0, kFlavourNormal},
      {kAttrPrivate | kAttrLocal, kFlagCfm, kFlavourNormal},
      {kAttrCrash, kFlagDir | kFlagImm, 0x0E},
      {kAttrHold, 0, kFlavourHold},
      {kAttrHold | kAttrCrash, kFlagImm, kFlavourHold | kFlavourCrash | kFlavourImm},
  };
  for (const Case& c : cases) EXPECT_EQ(flavour_of(c.attr, c.flags), c.flavour);
}

}  // namespace
}  // namespace tovel::message
