#include "functions.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace tovel {
namespace {

TEST(FunctionTable, SeventyEightNamesInOrderWithOneSharedEntry) {
  const RexxTable table = function_table();
  ASSERT_EQ(table.size(), 78u);
  EXPECT_STREQ(table.front().rexx_name, "Scan");
  EXPECT_STREQ(table[16].rexx_name, "SetFlavor");
  EXPECT_STREQ(table[17].rexx_name, "SetFlavour");
  EXPECT_STREQ(table[17].export_name, "SetFlavor");
  EXPECT_EQ(table[17].entry, table[16].entry);
  EXPECT_STREQ(table[64].rexx_name, "DeInitTovel");
  EXPECT_STREQ(table.back().rexx_name, "SetPktHdr");
  // Every other name is exported under its own name, by an entry of its own.
  std::set<RexxEntry*> entries;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i == 17) continue;
    EXPECT_EQ(std::string_view(table[i].export_name), table[i].rexx_name);
    EXPECT_TRUE(entries.insert(table[i].entry).second) << table[i].rexx_name;
  }
}

// The wiring puts the table where registration and the clean-up find it.
TEST(FunctionTable, WiredIntoTheRunState) {
  reset_run_state();
  EXPECT_EQ(run().functions.data(), function_table().data());
  EXPECT_EQ(run().functions.size(), function_table().size());
}

}  // namespace
}  // namespace tovel
