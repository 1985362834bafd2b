// The order of records: increasing normalised key. The normalised key is
// the key's bytes of the record padded with spaces to 80 bytes, each
// complemented for a descending key, compared as unsigned bytes.
#ifndef VELMORAN_SORT_SORT_KEY_H_
#define VELMORAN_SORT_SORT_KEY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "velmoran/sort/sort.h"

namespace velmoran {

class KeyOrder {
 public:
  explicit KeyOrder(const KeyDefinition& key);

  // The first 8 bytes of the normalised key as a big-endian number (zero
  // bytes past a shorter key): prefixes compare as the keys' first 8 bytes.
  // `rec` holds `len` (<= 80) bytes; the rest of the record is spaces.
  uint64_t Prefix(const uint8_t* rec, size_t len) const {
    if (!plain_) return GeneralPrefix(rec, len);
    uint64_t v;
    if (len >= 8) {
      std::memcpy(&v, rec, 8);
    } else {
      uint8_t buf[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
      std::memcpy(buf, rec, len);
      std::memcpy(&v, buf, 8);
    }
    v = __builtin_bswap64(v);
    return descending_ ? ~v : v;
  }
  // The normalised key's bytes from `from` on, 8 of them as a big-endian
  // number; the bytes past the key's end count as the same for every
  // record. With `from` 0 it orders as Prefix.
  uint64_t BytesAt(const uint8_t* rec, size_t len, size_t from) const {
    if (!plain_) return GeneralBytesAt(rec, len, from);
    uint64_t v;
    if (from + 8 <= len) {
      std::memcpy(&v, rec + from, 8);
    } else {
      uint8_t buf[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
      if (from < len) std::memcpy(buf, rec + from, len - from);
      std::memcpy(&v, buf, 8);
    }
    v = __builtin_bswap64(v);
    return descending_ ? ~v : v;
  }
  // The key's length in bytes.
  size_t length() const { return length_; }
  // <0, 0 or >0 as a's normalised key is below, equal to or above b's.
  int Compare(const uint8_t* a, size_t alen, const uint8_t* b,
              size_t blen) const;
  // As Compare, for two records whose prefixes are equal.
  int CompareAfterPrefix(const uint8_t* a, size_t alen, const uint8_t* b,
                         size_t blen) const;
  // As Compare, for two records whose normalised keys are equal in their
  // first `from` bytes.
  int CompareFrom(size_t from, const uint8_t* a, size_t alen, const uint8_t* b,
                  size_t blen) const;

 private:
  uint64_t GeneralPrefix(const uint8_t* rec, size_t len) const;
  uint64_t GeneralBytesAt(const uint8_t* rec, size_t len, size_t from) const;
  // Writes the normalised key; returns its length.
  size_t Normalise(const uint8_t* rec, size_t len, uint8_t* out) const;

  bool plain_;  // the whole record: the records' bytes are the key
  bool descending_;
  size_t offset_;
  size_t length_;
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_SORT_KEY_H_
