#include "velmoran/sort/fill_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmoran {
namespace {

// Counts out `total` bytes 0, 1, 2, ... (mod 251), in pieces of 1 to 7
// bytes that never straddle two buffers, as a gather of records does.
class Counting {
 public:
  explicit Counting(size_t total) : total_(total) {}
  size_t operator()(uint8_t* buffer, size_t capacity, bool* last) {
    size_t used = 0;
    for (;;) {
      if (next_ == total_) {
        *last = true;
        return used;
      }
      size_t piece = std::min<size_t>(1 + next_ % 7, total_ - next_);
      if (used + piece > capacity) return used;
      for (size_t i = 0; i < piece; ++i) {
        buffer[used++] = static_cast<uint8_t>(next_++ % 251);
      }
    }
  }

 private:
  size_t total_;
  size_t next_ = 0;
};

// The buffers a thread filling them itself would take, each as a string,
// until `stop_at` (0: all) were taken.
std::vector<std::string> Direct(size_t total, size_t capacity, size_t stop_at) {
  Counting fill(total);
  std::vector<uint8_t> a(capacity);
  std::vector<std::string> taken;
  for (bool last = false; !last;) {
    size_t size = fill(a.data(), capacity, &last);
    taken.emplace_back(reinterpret_cast<const char*>(a.data()), size);
    if (taken.size() == stop_at) break;
  }
  return taken;
}

// The buffers FillAhead hands over, until `stop_at` (0: all) were taken.
std::vector<std::string> Ahead(size_t total, size_t capacity, size_t stop_at,
                               bool* result) {
  Counting fill(total);
  std::vector<uint8_t> a(capacity), b(capacity);
  FillAhead<Counting> filler(&fill, a.data(), b.data(), capacity);
  std::vector<std::string> taken;
  *result = filler.Run([&](const uint8_t* data, size_t size) {
    taken.emplace_back(reinterpret_cast<const char*>(data), size);
    return taken.size() != stop_at;
  });
  return taken;
}

TEST(FillAheadTest, TakesTheBuffersInTheOrderFilled) {
  struct Case {
    size_t total, capacity, stop_at;
  };
  const Case kCases[] = {
      {0, 16, 0},       {5, 16, 0},       {16, 16, 0},      {1000, 16, 0},
      {100000, 300, 0}, {100000, 300, 7}, {100000, 300, 1},
  };
  for (const Case& c : kCases) {
    bool result = false;
    std::vector<std::string> ahead =
        Ahead(c.total, c.capacity, c.stop_at, &result);
    EXPECT_EQ(result, c.stop_at == 0) << c.total;
    ASSERT_EQ(ahead, Direct(c.total, c.capacity, c.stop_at)) << c.total;
    std::string all;
    for (const std::string& t : ahead) all += t;
    if (c.stop_at == 0) {
      ASSERT_EQ(all.size(), c.total);
      for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(static_cast<uint8_t>(all[i]), i % 251) << i;
      }
    }
  }
}

}  // namespace
}  // namespace velmoran
