/*
 * Compares records by one of two routes. A key that covers the whole record is compared directly
 * on the record's bytes, with the padding worked out as it goes, while a partial key is first
 * written out by Normalise to a stack buffer. Compare and CompareAfterPrefix both end in
 * CompareFrom, starting at bytes 0 and 8.
 */
#include "velmoran/sort/sort_key.h"

#include <algorithm>
#include <cstring>

namespace velmoran {
namespace {

uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Compares a[from..] with b[from..], both padded with spaces to any length.
int ComparePadded(size_t from, const uint8_t* a, size_t alen, const uint8_t* b,
                  size_t blen) {
  size_t common = std::min(alen, blen);
  if (from < common) {
    int c = std::memcmp(a + from, b + from, common - from);
    if (c != 0) return c;
  }
  // start is never below the shorter length, so at most one loop runs, weighing the longer tail
  // against spaces: "AB" with "ABC" meets 'C' in b and gives -1.
  size_t start = std::max(from, common);
  for (size_t i = start; i < alen; ++i) {
    if (a[i] != ' ') return a[i] < ' ' ? -1 : 1;
  }
  for (size_t i = start; i < blen; ++i) {
    if (b[i] != ' ') return b[i] < ' ' ? 1 : -1;
  }
  return 0;
}

}  // namespace

// offset_ is declared before length_, so it is clamped first: offset 78 with length 5 leaves 2
// bytes.
KeyOrder::KeyOrder(const KeyDefinition& key)
    : descending_(key.descending()),
      offset_(std::min<size_t>(key.offset, kSortRecordSize)),
      length_(std::min<size_t>(key.length, kSortRecordSize - offset_)) {
  plain_ = offset_ == 0 && length_ == kSortRecordSize;
}

size_t KeyOrder::Normalise(const uint8_t* rec, size_t len, uint8_t* out) const {
  const uint8_t flip = descending_ ? 0xFF : 0x00;
  for (size_t j = 0; j < length_; ++j) {
    size_t i = offset_ + j;
    const uint8_t b = i < len ? rec[i] : ' ';
    out[j] = b ^ flip;
  }
  return length_;
}

uint64_t KeyOrder::GeneralPrefix(const uint8_t* rec, size_t len) const {
  uint8_t buf[kSortRecordSize];
  size_t n = Normalise(rec, len, buf);
  // Filled after the complementing, so these bytes are zero in both directions.
  if (n < 8) std::memset(buf + n, 0, 8 - n);
  return LoadBigEndian(buf);
}

uint64_t KeyOrder::GeneralBytesAt(const uint8_t* rec, size_t len,
                                  size_t from) const {
  // The 8 spare zero bytes keep a load that starts at the key's last byte inside the buffer.
  uint8_t buf[kSortRecordSize + 8] = {};
  Normalise(rec, len, buf);
  return from < length_ ? LoadBigEndian(buf + from) : 0;
}

int KeyOrder::CompareFrom(size_t from, const uint8_t* a, size_t alen,
                          const uint8_t* b, size_t blen) const {
  if (plain_) {
    int c = ComparePadded(from, a, alen, b, blen);
    return descending_ ? -c : c;
  }
  uint8_t ka[kSortRecordSize], kb[kSortRecordSize];
  size_t n = Normalise(a, alen, ka);
  Normalise(b, blen, kb);
  // The guard keeps the unsigned n - from from wrapping when the key ends at or before from.
  return n > from ? std::memcmp(ka + from, kb + from, n - from) : 0;
}

int KeyOrder::Compare(const uint8_t* a, size_t alen, const uint8_t* b,
                      size_t blen) const {
  return CompareFrom(0, a, alen, b, blen);
}

int KeyOrder::CompareAfterPrefix(const uint8_t* a, size_t alen,
                                 const uint8_t* b, size_t blen) const {
  return CompareFrom(8, a, alen, b, blen);
}

}  // namespace velmoran
