#include "velmoran/sort/chunk_faulter.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "velmoran/sort/huge_pages.h"

namespace velmoran {
namespace {

// The helper faults chunks in while they are written: every byte written
// stays as written, before the helper is stopped and after, also for
// chunks asked for again after a stop.
TEST(ChunkFaulterTest, LeavesTheBytesWrittenMeanwhile) {
  constexpr size_t kChunk = 8 * ChunkFaulter::kStep + 4096;
  ChunkFaulter faulter;
  for (int round = 0; round < 2; ++round) {
    uint8_t* chunks[3];
    for (uint8_t*& c : chunks) {
      c = static_cast<uint8_t*>(AllocateLarge(kChunk));
      ASSERT_NE(c, nullptr);
      faulter.Ask(c, kChunk);
      for (size_t i = 0; i < kChunk; i += 4093) c[i] = static_cast<uint8_t>(i);
    }
    faulter.Stop();
    size_t wrong = 0;
    for (uint8_t* c : chunks) {
      for (size_t i = 0; i < kChunk; ++i) {
        wrong += c[i] != (i % 4093 == 0 ? static_cast<uint8_t>(i) : 0);
      }
      FreeLarge(c, kChunk);
    }
    EXPECT_EQ(wrong, 0u) << round;
  }
}

}  // namespace
}  // namespace velmoran
