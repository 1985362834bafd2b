// The process's block memory: pieces cut from shared pages stay apart and
// whole, whatever the order they are given back in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "velmoran/sort/sort.h"

namespace velmoran {
namespace {

struct Piece {
  uint8_t* p;
  size_t n;
  uint8_t fill;
};

void Fill(const Piece& piece) { std::memset(piece.p, piece.fill, piece.n); }

bool Intact(const Piece& piece) {
  for (size_t i = 0; i < piece.n; i += 4093) {
    if (piece.p[i] != piece.fill) return false;
  }
  return piece.p[piece.n - 1] == piece.fill;
}

TEST(BlockMemoryTest, PiecesOfEverySizeStayApartAndWhole) {
  BlockMemory* memory = RealBlockMemory();
  const size_t sizes[] = {64 << 10, 256 << 10, 300 << 10, 512 << 10,
                          1 << 20,  3 << 19,   2 << 20,   5 << 20};
  std::vector<Piece> pieces;
  uint8_t fill = 1;
  for (int round = 0; round < 3; ++round) {
    for (size_t n : sizes) {
      auto* p = static_cast<uint8_t*>(memory->Get(n));
      ASSERT_NE(p, nullptr);
      pieces.push_back({p, n, fill++});
      Fill(pieces.back());
    }
  }
  for (const Piece& piece : pieces) EXPECT_TRUE(Intact(piece));
  // Every other piece back, then as many again: the new ones may take the
  // freed places but never overlap a piece still in use.
  std::vector<Piece> kept;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i % 2 == 0) {
      memory->Put(pieces[i].p);
    } else {
      kept.push_back(pieces[i]);
    }
  }
  for (size_t n : sizes) {
    auto* p = static_cast<uint8_t*>(memory->Get(n));
    ASSERT_NE(p, nullptr);
    kept.push_back({p, n, fill++});
    Fill(kept.back());
  }
  for (const Piece& piece : kept) EXPECT_TRUE(Intact(piece));
  for (size_t i = kept.size(); i-- > 0;) memory->Put(kept[i].p);
}

// Memory given back between generations is taken again by the next ones
// without the kernel faulting in fresh pages: a piece whose page was given
// back whole is cut from that page again, and still holds what was written.
TEST(BlockMemoryTest, APageGivenBackIsReusedByTheNextRequest) {
  BlockMemory* memory = RealBlockMemory();
  const size_t n = 1 << 20;
  auto* first = static_cast<uint8_t*>(memory->Get(n));
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x5a, n);
  memory->Put(first);
  auto* again = static_cast<uint8_t*>(memory->Get(n));
  EXPECT_EQ(again, first);
  EXPECT_TRUE(Intact({again, n, 0x5a}));
  memory->Put(again);
}

}  // namespace
}  // namespace velmoran
