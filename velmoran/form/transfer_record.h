// The 26 characters the program and its entry form hand each other: the
// input and output file names and the two order marks, space-filled.
#ifndef VELMORAN_FORM_TRANSFER_RECORD_H_
#define VELMORAN_FORM_TRANSFER_RECORD_H_

#include <cstring>

namespace velmoran {

inline constexpr int kTransferLength = 26;
inline constexpr int kFilenameLength = 12;

// FILENAME-IN (12), FILENAME-OUT (12), ASCENDING-ORDER (1),
// DESCENDING-ORDER (1), in this order. The bytes are code page 437; the
// caller fills them with spaces before first use (see Blank()).
struct TransferRecord {
  char bytes[kTransferLength];

  static TransferRecord Blank() {
    TransferRecord record;
    std::memset(record.bytes, ' ', kTransferLength);
    return record;
  }

  char* filename_in() { return bytes; }
  const char* filename_in() const { return bytes; }
  char* filename_out() { return bytes + kFilenameLength; }
  const char* filename_out() const { return bytes + kFilenameLength; }
  char& ascending_order() { return bytes[2 * kFilenameLength]; }
  char ascending_order() const { return bytes[2 * kFilenameLength]; }
  char& descending_order() { return bytes[2 * kFilenameLength + 1]; }
  char descending_order() const { return bytes[2 * kFilenameLength + 1]; }
};

}  // namespace velmoran

#endif  // VELMORAN_FORM_TRANSFER_RECORD_H_
