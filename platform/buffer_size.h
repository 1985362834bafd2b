// A size as the standard sort reads its -S (--buffer-size) argument: a
// number alone is KiB; a suffix b is bytes, K, M, G, T, P, E 1024 to that
// power (upper or lower case); N% is N percent of physical memory.
#ifndef PLATFORM_BUFFER_SIZE_H_
#define PLATFORM_BUFFER_SIZE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct BufferSize {
  uint64_t value = 0;    // bytes, or the percentage
  bool percent = false;  // `value` is a percentage of physical memory

  // In bytes, with `physical` the machine's memory; sizes past 64 bits are
  // the most there is.
  uint64_t Bytes(uint64_t physical) const;
};

// Nullopt when `text` is no size.
std::optional<BufferSize> ParseBufferSize(std::string_view text);

}  // namespace platform

#endif  // PLATFORM_BUFFER_SIZE_H_
