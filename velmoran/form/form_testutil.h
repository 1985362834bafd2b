// Helpers for the entry form's tests: key sequences and records.
#ifndef VELMORAN_FORM_FORM_TESTUTIL_H_
#define VELMORAN_FORM_FORM_TESTUTIL_H_

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "velmoran/form/transfer_record.h"

namespace velmoran {

// A key sequence built from keys and runs of typed bytes:
// Keys("abc", terminal::kTab, "x") is a, b, c, Tab, x.
struct KeyPart {
  KeyPart(int key) : keys{key} {}  // NOLINT: implicit on purpose
  KeyPart(const char* text) {      // NOLINT: implicit on purpose
    for (unsigned char c : std::string_view(text)) keys.push_back(c);
  }
  std::vector<int> keys;
};

inline std::vector<int> Keys(std::initializer_list<KeyPart> parts) {
  std::vector<int> keys;
  for (const KeyPart& part : parts) {
    keys.insert(keys.end(), part.keys.begin(), part.keys.end());
  }
  return keys;
}

// A transfer record from its four values, each padded with spaces.
inline TransferRecord Record(std::string_view in, std::string_view out = "",
                             std::string_view ascending = "",
                             std::string_view descending = "") {
  TransferRecord record = TransferRecord::Blank();
  std::memcpy(record.filename_in(), in.data(), in.size());
  std::memcpy(record.filename_out(), out.data(), out.size());
  if (!ascending.empty()) record.ascending_order() = ascending[0];
  if (!descending.empty()) record.descending_order() = descending[0];
  return record;
}

inline std::string Bytes(const TransferRecord& record) {
  return std::string(record.bytes, kTransferLength);
}

}  // namespace velmoran

#endif  // VELMORAN_FORM_FORM_TESTUTIL_H_
