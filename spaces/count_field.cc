/*
 * Turns a record count into the text of the counter line, inserting the commas first so that the
 * width test sees the grouped length.
 */
#include "spaces/count_field.h"

namespace spaces {
namespace {

constexpr size_t kFieldWidth = 7;

}  // namespace

std::string CountField(uint64_t count) {
  std::string digits = std::to_string(count);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // 1234 gets its comma at i = 1, where 3 digits remain.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  if (grouped.size() > kFieldWidth) return "%" + grouped;
  return std::string(kFieldWidth - grouped.size(), ' ') + grouped;
}

std::string CounterLine(uint64_t count) {
  return "RECORD NUMBER: " + CountField(count) + " ";
}

}  // namespace spaces
