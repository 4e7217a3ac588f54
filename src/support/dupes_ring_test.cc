#include "support/dupes_ring.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace tovel::support {
namespace {

DupeRecord rec(int n) {
  // Header checksums repeat every 7, so equal checksums with different texts occur.
  return DupeRecord::make(static_cast<std::uint32_t>(n % 7), 0x55, "id " + std::to_string(n));
}

bool model_has(const std::deque<DupeRecord>& model, const DupeRecord& r) {
  return std::find(model.begin(), model.end(), r) != model.end();
}

// Adds records drawn from a small set (so some are already held, as records read from a
// file can be) and compares every answer and the order with a plain list that drops its
// oldest record. Small seeds and sizes make the probe runs wrap around the table and the
// backward shifts cross its end.
TEST(DupeRing, AgreesWithAPlainListThatDropsTheOldest) {
  for (std::size_t max : {1u, 2u, 5u, 37u, 300u}) {
    for (std::uint64_t seed : {0ull, 1ull, 0x9e3779b97f4a7c15ull}) {
      std::mt19937 rng(static_cast<unsigned>(max * 31 + seed));
      std::deque<DupeRecord> model;
      std::vector<DupeRecord> start;
      for (int i = 0; i < static_cast<int>(max / 2); ++i) start.push_back(rec(i % 4));
      model.assign(start.begin(), start.end());
      DupeRing ring(start, seed);
      const int universe = static_cast<int>(max * 3 + 4);
      for (int step = 0; step < 2000; ++step) {
        DupeRecord r = rec(static_cast<int>(rng() % universe));
        ASSERT_EQ(ring.contains(r), model_has(model, r)) << "max " << max << " step " << step;
        ring.add(r, max);
        if (model.size() >= max) model.pop_front();
        model.push_back(r);
        ASSERT_TRUE(ring.contains(r));
      }
      EXPECT_EQ(ring.in_order(), std::vector<DupeRecord>(model.begin(), model.end()));
      for (int n = 0; n < universe; ++n) {
        ASSERT_EQ(ring.contains(rec(n)), model_has(model, rec(n))) << "max " << max;
      }
    }
  }
}

// A base read from a file that holds more than the limit (DUPESMAXMSG lowered since) keeps
// its newest records: the next add drops the oldest beyond the limit, then the oldest.
TEST(DupeRing, LargerThanTheLimitKeepsTheNewest) {
  DupeRing ring({rec(1), rec(2), rec(3), rec(4)}, 7);
  ring.add(rec(5), 2);
  EXPECT_EQ(ring.in_order(), (std::vector<DupeRecord>{rec(4), rec(5)}));
  for (int n : {1, 2, 3}) EXPECT_FALSE(ring.contains(rec(n))) << n;
  ring.add(rec(6), 2);
  EXPECT_EQ(ring.in_order(), (std::vector<DupeRecord>{rec(5), rec(6)}));
  // A ring that has turned is cut in its order too.
  DupeRing turned({rec(1), rec(2), rec(3)}, 7);
  turned.add(rec(4), 3);
  EXPECT_TRUE(turned.keep_newest(2));
  EXPECT_FALSE(turned.keep_newest(2));
  EXPECT_EQ(turned.in_order(), (std::vector<DupeRecord>{rec(3), rec(4)}));
  EXPECT_FALSE(turned.contains(rec(2)));
  EXPECT_TRUE(turned.contains(rec(3)));
  DupeRing empty({}, 7);
  EXPECT_FALSE(empty.contains(rec(1)));
  empty.add(rec(1), 1);
  empty.add(rec(2), 1);
  EXPECT_EQ(empty.in_order(), std::vector<DupeRecord>{rec(2)});
}

}  // namespace
}  // namespace tovel::support
