/*
 * Drives the growth helpers into failure at a chosen point, using a vector whose allocator draws
 * on a counter owned by the test, and checks what is reported and what the container still holds.
 * A second test runs them with ordinary memory.
 */
#include "platform/try_grow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace platform {
namespace {

// Hands out memory while `*room` allows, then throws as an exhausted heap.
template <typename T>
struct RationedAllocator {
  using value_type = T;
  explicit RationedAllocator(size_t* room) : room(room) {}
  // Copies for other element types share the same counter.
  template <typename U>
  RationedAllocator(const RationedAllocator<U>& other)  // NOLINT: rebind
      : room(other.room) {}
  T* allocate(size_t n) {
    // Room is counted in elements, not bytes, and deallocate gives none back.
    if (n > *room) throw std::bad_alloc();
    *room -= n;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
  friend bool operator==(const RationedAllocator&, const RationedAllocator&) {
    return true;
  }
  size_t* room;
};

using Rationed = std::vector<int, RationedAllocator<int>>;

TEST(TryGrowTest, GrowthWithoutMemoryIsENOMEMAndLeavesTheContainer) {
  size_t room = 4;
  Rationed v{RationedAllocator<int>(&room)};
  ASSERT_TRUE(TryReserve(&v, 4).ok());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(TryPushBack(&v, i).ok());
  // The reserve used up all 4, and the four pushes fitted in it; the fifth needs a new block,
  // finds room 0 and throws inside TryGrow.
  const Status s = TryPushBack(&v, 4);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.error(), ENOMEM);
  EXPECT_EQ(s.op(), FsOp::kNone);
  EXPECT_EQ(std::vector<int>(v.begin(), v.end()),
            (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(TryReserve(&v, 100).ok());
  EXPECT_EQ(v.capacity(), 4u);
  // Only the failure is checked, as a failed assign may lose the contents.
  EXPECT_FALSE(TryAssign(&v, size_t{100}, 7).ok());
}

TEST(TryGrowTest, WhatRunsIsDoneWhenTheMemoryIsThere) {
  std::string text = "ab";
  ASSERT_TRUE(TryGrow([&] { text.append(1000, 'c'); }).ok());
  EXPECT_EQ(text.size(), 1002u);
  std::vector<std::string> names;
  ASSERT_TRUE(TryAssign(&names, size_t{3}, std::string("x")).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"x", "x", "x"}));
}

}  // namespace
}  // namespace platform
