#include "velmoran/sort/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace velmoran {
namespace {

// Growing keeps the bytes in use, from the heap's memory and from pages of
// their own, to either.
TEST(HugePagesTest, GrowLargeKeepsTheBytesInUse) {
  constexpr size_t kMb = size_t{1} << 20;
  const struct {
    size_t from, to;
  } cases[] = {{4096, kMb}, {kMb, 3 * kMb}, {3 * kMb, 8 * kMb},
               {4 * kMb, 9 * kMb}};
  for (const auto& c : cases) {
    auto* p = static_cast<uint8_t*>(AllocateLarge(c.from));
    ASSERT_NE(p, nullptr);
    const size_t used = c.from - 100;
    for (size_t i = 0; i < used; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
    auto* q = static_cast<uint8_t*>(GrowLarge(p, c.from, used, c.to));
    ASSERT_NE(q, nullptr);
    size_t wrong = 0;
    for (size_t i = 0; i < used; ++i) {
      wrong += q[i] != static_cast<uint8_t>(i * 7 + 1);
    }
    EXPECT_EQ(wrong, 0u) << c.from << " " << c.to;
    std::memset(q, 0, c.to);  // all of it is there to use
    FreeLarge(q, c.to);
  }
}

}  // namespace
}  // namespace velmoran
