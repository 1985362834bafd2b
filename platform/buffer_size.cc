/*
 * Reads a size argument into a number with a percent flag, and later turns that into bytes. Plain
 * sizes are scaled while parsing; a percentage waits for Bytes(), which is told the memory size.
 * Parsing refuses a number past 64 bits, whereas Bytes() caps a percentage that grows past them.
 */
#include "platform/buffer_size.h"

#include <string_view>

namespace platform {
namespace {

constexpr uint64_t kMost = ~uint64_t{0};

}  // namespace

uint64_t BufferSize::Bytes(uint64_t physical) const {
  if (!percent) return value;
  // The product can pass 64 bits before the division brings it back, hence the wider type.
  const unsigned __int128 bytes =
      static_cast<unsigned __int128>(physical) * value / 100;
  return bytes > kMost ? kMost : static_cast<uint64_t>(bytes);
}

std::optional<BufferSize> ParseBufferSize(std::string_view text) {
  // Blanks before the number are skipped, as strtoumax skips them.
  size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos) return std::nullopt;
  const size_t digits = i;
  uint64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t d = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying, since the unsigned product would wrap unnoticed.
    if (n > (kMost - d) / 10) return std::nullopt;  // too large
    n = n * 10 + d;
  }
  if (i == digits) return std::nullopt;
  const std::string_view suffix = text.substr(i);
  BufferSize size;
  if (suffix.empty()) {
    if (n > kMost / 1024) return std::nullopt;
    size.value = n * 1024;
    return size;
  }
  if (suffix.size() != 1) return std::nullopt;
  if (suffix[0] == '%') {
    size.value = n;
    size.percent = true;
    return size;
  }
  if (suffix[0] == 'b') {
    size.value = n;
    return size;
  }
  constexpr std::string_view kPowers = "KMGTPE";
  const char upper = suffix[0] >= 'a' && suffix[0] <= 'z'
                         ? static_cast<char>(suffix[0] - 'a' + 'A')
                         : suffix[0];
  const size_t power = kPowers.find(upper);
  if (power == std::string_view::npos) return std::nullopt;
  size.value = n;
  // K multiplies once, M twice: 3M is 3 * 1024 * 1024. Checking at each step catches 16777216T,
  // which reaches 2^64 only at the last.
  for (size_t p = 0; p <= power; ++p) {
    if (size.value > kMost / 1024) return std::nullopt;  // too large
    size.value *= 1024;
  }
  return size;
}

}  // namespace platform
