// An array of plain values (copied as bytes) whose memory comes from the
// sort's BlockMemory, so that large arrays are cut from huge pages and a
// request that cannot be met is a failure value, never an exception.
#ifndef VELMORAN_SORT_LARGE_ARRAY_H_
#define VELMORAN_SORT_LARGE_ARRAY_H_

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "velmoran/sort/sort.h"

namespace velmoran {

template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // `memory` is not owned and must outlive the array.
  explicit LargeArray(BlockMemory* memory) : memory_(memory) {}
  ~LargeArray() { Free(); }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  // Room for at least `n` values. False, with nothing changed, when there
  // is no memory for it.
  bool Reserve(size_t n) {
    if (n <= capacity_) return true;
    T* bigger = static_cast<T*>(memory_->Get(n * sizeof(T)));
    if (bigger == nullptr) return false;
    if (size_ != 0) std::memcpy(bigger, data_, size_ * sizeof(T));
    if (data_ != nullptr) memory_->Put(data_);
    data_ = bigger;
    capacity_ = n;
    return true;
  }
  // Room for one value more. The capacity doubles from a small start, so a
  // small array takes little memory; once that reaches a 16th of `whole`,
  // the array takes room for `whole` values at once, so a large one is not
  // copied again and again. False, with nothing changed, without memory.
  bool Grow(size_t whole = 0) {
    if (size_ < capacity_) return true;
    size_t want = capacity_ < 8 ? 8 : capacity_ * 2;
    if (whole > want && want >= whole / 16) want = whole;
    return Reserve(want);
  }
  // Requires size() < capacity().
  void PushBack(T v) { data_[size_++] = v; }
  // Sets the size to `n` <= capacity(); new values are left as they are.
  void SetSize(size_t n) { size_ = n; }
  void Clear() { size_ = 0; }
  // Gives back the memory; the array is empty with no capacity.
  void Free() {
    if (data_ != nullptr) memory_->Put(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  BlockMemory* memory_;
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_LARGE_ARRAY_H_
