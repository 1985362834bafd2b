#include "platform/buffer_size.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(BufferSizeTest, ReadsSizesAsTheStandardSortDoes) {
  constexpr uint64_t kMost = ~uint64_t{0};
  const struct {
    const char* text;
    uint64_t bytes;  // with 8 GiB of physical memory
  } cases[] = {
      {"1", 1024},
      {"0", 0},
      {"10b", 10},
      {"3K", 3072},
      {"3k", 3072},
      {"1M", 1 << 20},
      {"2m", 2 << 20},
      {"1G", uint64_t{1} << 30},
      {"1T", uint64_t{1} << 40},
      {"50%", uint64_t{4} << 30},
      {"200%", uint64_t{16} << 30},
      {" 5M", 5 << 20},  // blanks before the number, as strtoumax skips
      {"16777215T", (uint64_t{16777215}) << 40},
      {"18446744073709551615b", kMost},
  };
  for (const auto& c : cases) {
    std::optional<BufferSize> size = ParseBufferSize(c.text);
    ASSERT_TRUE(size) << c.text;
    EXPECT_EQ(size->Bytes(uint64_t{8} << 30), c.bytes) << c.text;
  }
}

TEST(BufferSizeTest, RefusesWhatIsNoSize) {
  // Past 64 bits is too large, as the standard sort refuses it.
  for (const char* text :
       {"", " ", "M", "-1", "1MB", "1.5M", "1X", "1 M", "1 ", "%", "1B",
        "99999999999999999999999", "18446744073709551616b",
        "18014398509481984K", "16777216T", "20000000000000000E"}) {
    EXPECT_FALSE(ParseBufferSize(text)) << text;
  }
}

}  // namespace
}  // namespace platform
