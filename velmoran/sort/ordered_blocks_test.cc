#include "velmoran/sort/ordered_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "velmoran/sort/record_store.h"
#include "velmoran/sort/sort_key.h"
#include "velmoran/sort/sort_testutil.h"

namespace velmoran {
namespace {

using testing::FakeBlockMemory;
using testing::ScopedTempDir;

const uint8_t* U(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// Records that tie on their first bytes in the ways text does and further:
// shared openings shorter and longer than what an item holds of the key,
// repeated records, records equal but for trailing spaces, and bytes just
// below and above the space and at the top of the range.
std::vector<std::string> Records(int n, unsigned seed) {
  const std::string openings[] = {
      "",
      "T",
      "The ",
      "The quick b",
      "The quick bro",
      "The quick brown",
      "The quick brown fox jumps",
      std::string(70, 'x'),
  };
  const char bytes[] = {' ', '!', 'a', 'b', '\x1F', '\x7F', '\x80', '\xFF'};
  std::mt19937 rng(seed);
  std::vector<std::string> records;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && rng() % 8 == 0) {
      records.push_back(records[rng() % records.size()]);
      continue;
    }
    std::string r = openings[rng() % std::size(openings)];
    const size_t tail = rng() % (kSortRecordSize - r.size() + 1) % 12;
    for (size_t k = 0; k < tail; ++k) r += bytes[rng() % std::size(bytes)];
    if (rng() % 4 == 0) r += "  ";
    records.push_back(r.substr(0, kSortRecordSize));
  }
  return records;
}

KeyDefinition Key(uint16_t offset, uint16_t length, bool descending) {
  KeyDefinition key;
  key.offset = offset;
  key.length = length;
  if (descending) key.direction = kDescendingFlag;
  return key;
}

struct OrderCase {
  const char* what;
  KeyDefinition key;
  int threads;
  bool in_file = false;  // every record moved to the store's file
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class OrderedBlocksTest : public ::testing::TestWithParam<OrderCase> {
 protected:
  ScopedTempDir dir_;
  FakeBlockMemory memory_;
};

// A generation large enough to be ordered on threads when there are some;
// the order must be that of a stable sort by the whole key.
TEST_P(OrderedBlocksTest, KeyOrderThenStoringOrder) {
  const OrderCase& c = GetParam();
  const std::vector<std::string> records = Records(40000, 99);
  const KeyOrder order(c.key);
  RecordStore store(platform::RealFileSystem(), &memory_, "", size_t{8} << 20);
  ASSERT_TRUE(store.Init());
  {
    OrderedBlocks blocks(&memory_, 65536, 4, &store, &order);
    blocks.set_threads(c.threads);
    for (const std::string& r : records) {
      ASSERT_EQ(blocks.Reserve(), OrderedBlocks::Slot::kOk);
      ASSERT_TRUE(store.Add(U(r), r.size()).ok());
      blocks.Append(U(r), r.size());
    }
    if (c.in_file) {
      ASSERT_TRUE(store.GiveUpSpace().ok());
      ASSERT_TRUE(store.has_file());
    }
    ASSERT_TRUE(blocks.OrderAll().ok());

    std::vector<uint32_t> want(records.size());
    std::iota(want.begin(), want.end(), 0);
    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
      const std::string &x = records[a], &y = records[b];
      return order.Compare(U(x), x.size(), U(y), y.size()) < 0;
    });
    for (uint32_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(blocks.sorted_index(i), want[i]) << "at " << i;
    }
    blocks.ReleaseAll();
  }
  EXPECT_TRUE(store.Release().ok());
  EXPECT_EQ(memory_.outstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OrderedBlocksTest,
    ::testing::Values(
        OrderCase{"AscendingOneThread", Key(0, 80, false), 1},
        OrderCase{"AscendingFourThreads", Key(0, 80, false), 4},
        OrderCase{"DescendingFourThreads", Key(0, 80, true), 4},
        OrderCase{"FromTheStoresFileFourThreads", Key(0, 80, false), 4, true},
        OrderCase{"FromTheStoresFileOneThread", Key(0, 80, true), 1, true},
        OrderCase{"PartOfTheRecord", Key(4, 30, false), 3},
        OrderCase{"PartDescending", Key(2, 11, true), 1},
        OrderCase{"ShortKey", Key(0, 5, false), 4},
        OrderCase{"KeyAsLongAsAnItemHolds", Key(0, 13, false), 2},
        OrderCase{"KeyAsLongAsAnItemHoldsOneThread", Key(0, 13, true), 1},
        OrderCase{"KeyOfOneWordOneThread", Key(0, 8, false), 1},
        OrderCase{"KeyShorterThanAWordOneThread", Key(1, 7, false), 1},
        OrderCase{"KeyPastTheRecordsEnd", Key(60, 20, false), 4}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace velmoran
