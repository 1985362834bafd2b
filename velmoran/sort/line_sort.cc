#include "velmoran/sort/line_sort.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/interrupt.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "platform/worker_threads.h"
#include "velmoran/sort/chunk_faulter.h"
#include "velmoran/sort/huge_pages.h"

namespace velmoran {
namespace {

using platform::Status;

// A line as the sort holds it: its first bytes (all of them for a short
// line), and for a line longer than kHeldLineBytes its length and where it
// lies whole in the long-line file.
struct HeldLine {
  const uint8_t* head = nullptr;
  size_t head_len = 0;
  bool is_long = false;
  uint64_t length = 0;  // the whole line's
  uint64_t at = 0;      // in the long-line file
};

// What precedes the head of a long line where the sort keeps it.
struct LongInfo {
  uint64_t length;
  uint64_t at;
};

constexpr uint16_t kLongFlag = 0x8000;
constexpr size_t kCopyBytes = size_t{64} << 10;
constexpr size_t kCompareBytes = size_t{8} << 10;

Status WorkFileFailure() { return Status::ProgramError(kLineSortWorkFile); }
Status NoMemory() { return Status::ProgramError(kLineSortNoMemory); }

// Memory had with malloc, given back at the end of its scope.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

template <typename T>
T* Allocate(size_t n) {
  return static_cast<T*>(std::malloc(n * sizeof(T) + (n == 0)));
}

// The bytes of the C locale's fold: a-z as A-Z.
struct FoldTable {
  uint8_t map[256];
  constexpr FoldTable() : map() {
    for (int i = 0; i < 256; ++i) {
      map[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    }
  }
};
constexpr FoldTable kFold;

int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n, bool fold) {
  if (!fold) return n == 0 ? 0 : std::memcmp(a, b, n);
  for (size_t i = 0; i < n; ++i) {
    const int x = kFold.map[a[i]], y = kFold.map[b[i]];
    if (x != y) return x - y;
  }
  return 0;
}

// The file that holds every long line whole, made at the first one.
class LongLines {
 public:
  LongLines(platform::FileSystem* fs, std::string dir)
      : fs_(fs), dir_(std::move(dir)) {}
  ~LongLines() {
    // An unnamed work file: nothing is lost with it.
    if (fd_ >= 0) platform::IgnoreError(fs_->Close(fd_));
  }
  // Appends `bytes` to the file; the first byte's place into *at when
  // given.
  Status Append(const uint8_t* bytes, size_t n, uint64_t* at) {
    if (fd_ < 0) {
      platform::Result<int> made = fs_->OpenTmpFile(dir_);
      if (!made.ok()) return WorkFileFailure();
      fd_ = *made;
    }
    if (at != nullptr) *at = end_;
    if (!platform::PWriteAll(fs_, fd_, bytes, n, static_cast<off_t>(end_))
             .ok()) {
      return WorkFileFailure();
    }
    end_ += n;
    return {};
  }
  // Reads exactly `n` bytes from `at`; false on any failure.
  bool ReadAt(uint64_t at, uint8_t* to, size_t n) const {
    while (n > 0) {
      platform::Result<size_t> got =
          fs_->PRead(fd_, to, n, static_cast<off_t>(at));
      if (!got.ok() || *got == 0) return false;
      to += *got;
      at += *got;
      n -= *got;
    }
    return true;
  }

 private:
  platform::FileSystem* fs_;
  std::string dir_;
  int fd_ = -1;
  uint64_t end_ = 0;
};

// The order of held lines. One per thread: it compares long lines through
// buffers of its own.
class LineCompare {
 public:
  LineCompare(const LineOrder& order, const LongLines* longs)
      : order_(order), longs_(longs) {}

  // The first 8 bytes of the key as a big-endian number (past the line's
  // end: zeros, or spaces when padded): prefixes order as the keys'
  // starts.
  uint64_t Prefix(const uint8_t* p, size_t n, size_t from = 0) const {
    uint8_t buf[8];
    std::memset(buf, order_.padded ? ' ' : 0, 8);
    n = n > from ? n - from : 0;
    if (n > 0) std::memcpy(buf, p + from, n < 8 ? n : 8);
    if (order_.fold) {
      for (uint8_t& b : buf) b = kFold.map[b];
    }
    uint64_t v;
    std::memcpy(&v, buf, 8);
    return __builtin_bswap64(v);
  }

  // <0, 0, >0 as a's key is below, equal to or above b's, ascending; the
  // first `from` bytes of both (at most the shorter head) known equal.
  int Keys(const HeldLine& a, const HeldLine& b, size_t from = 0) const {
    const size_t n = std::min(a.head_len, b.head_len);
    if (from > n) from = n;
    int c = CompareBytes(a.head + from, b.head + from, n - from, order_.fold);
    if (c != 0) return c;
    if (a.is_long && b.is_long) return Tails(a, b);
    if (a.is_long != b.is_long) {
      // The long one goes on where the other's head ends.
      if (!order_.padded) return a.is_long ? 1 : -1;
    }
    if (a.head_len == b.head_len && a.is_long == b.is_long) return 0;
    if (!order_.padded) return a.head_len < b.head_len ? -1 : 1;
    // As if the shorter went on with spaces.
    const HeldLine& longer = a.head_len > b.head_len ? a : b;
    const int sign = a.head_len > b.head_len ? 1 : -1;
    for (size_t i = n; i < longer.head_len; ++i) {
      if (longer.head[i] != ' ') return longer.head[i] < ' ' ? -sign : sign;
    }
    return 0;
  }
  // Keys() for the order asked, descending turned round.
  int Ordered(const HeldLine& a, const HeldLine& b, size_t from = 0) const {
    const int c = Keys(a, b, from);
    return order_.descending ? -c : c;
  }
  bool failed() const { return failed_; }

 private:
  // Two long lines with equal heads: the rest from the long-line file.
  int Tails(const HeldLine& a, const HeldLine& b) const {
    uint8_t x[kCompareBytes], y[kCompareBytes];
    const uint64_t common = std::min(a.length, b.length);
    for (uint64_t done = a.head_len; done < common;) {
      const size_t k =
          static_cast<size_t>(std::min<uint64_t>(kCompareBytes, common - done));
      if (!longs_->ReadAt(a.at + done, x, k) ||
          !longs_->ReadAt(b.at + done, y, k)) {
        failed_ = true;
        return 0;
      }
      const int c = CompareBytes(x, y, k, order_.fold);
      if (c != 0) return c;
      done += k;
    }
    if (a.length == b.length) return 0;
    return a.length < b.length ? -1 : 1;
  }

  LineOrder order_;
  const LongLines* longs_;
  mutable bool failed_ = false;
};

// One line of a generation: the first 16 bytes of its key as two
// prefixes, and where its head lies with its length (and kLongFlag),
// packed: the address in the low 48 bits.
struct Entry {
  uint64_t prefix;
  uint64_t second;
  uint64_t packed;
};

HeldLine FromPacked(uint64_t packed) {
  HeldLine line;
  const auto len = static_cast<uint16_t>(packed >> 48);
  auto* p =
      reinterpret_cast<const uint8_t*>(packed & ((uint64_t{1} << 48) - 1));
  line.is_long = (len & kLongFlag) != 0;
  line.head_len = len & ~kLongFlag;
  if (line.is_long) {
    LongInfo info;
    std::memcpy(&info, p, sizeof info);
    line.length = info.length;
    line.at = info.at;
    p += sizeof info;
  } else {
    line.length = line.head_len;
  }
  line.head = p;
  return line;
}

// Whether `a` goes before `b` in the order asked (false for equal keys:
// merges and the sort keep their input order).
struct EntryLess {
  const LineCompare* cmp;
  bool descending;
  bool operator()(const Entry& a, const Entry& b) const {
    if (a.prefix != b.prefix) return (a.prefix < b.prefix) != descending;
    if (a.second != b.second) return (a.second < b.second) != descending;
    const HeldLine x = FromPacked(a.packed), y = FromPacked(b.packed);
    return cmp->Ordered(x, y, 16) < 0;
  }
};

// A stable merge of a[0..n) and a[n..m) into `to`.
void MergeInto(const Entry* a, size_t n, size_t m, Entry* to,
               const EntryLess& less) {
  size_t i = 0, j = n, k = 0;
  while (i < n && j < m) {
    if (less(a[j], a[i])) {
      to[k++] = a[j++];
    } else {
      to[k++] = a[i++];
    }
  }
  while (i < n) to[k++] = a[i++];
  while (j < m) to[k++] = a[j++];
}

// A stable sort of a[0..n) through `tmp` (n entries); the result in `a`.
void StableSort(Entry* a, Entry* tmp, size_t n, const EntryLess& less) {
  constexpr size_t kRun = 16;
  for (size_t s = 0; s < n; s += kRun) {
    const size_t e = std::min(n, s + kRun);
    for (size_t i = s + 1; i < e; ++i) {
      Entry v = a[i];
      size_t j = i;
      while (j > s && less(v, a[j - 1])) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = v;
    }
  }
  Entry* src = a;
  Entry* dst = tmp;
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t s = 0; s < n; s += 2 * width) {
      const size_t mid = std::min(n, s + width);
      const size_t end = std::min(n, s + 2 * width);
      MergeInto(src + s, mid - s, end - s, dst + s, less);
    }
    std::swap(src, dst);
  }
  if (src != a) std::memcpy(a, src, n * sizeof(Entry));
}

// Key byte k (0..15) of an entry's 16 key bytes, turned round for a
// descending order so that every order below is ascending in it.
inline uint32_t ByteOf(const Entry& e, int k, bool descending) {
  const uint64_t word = k < 8 ? e.prefix : e.second;
  const auto v = static_cast<uint32_t>(word >> (56 - 8 * (k & 7))) & 0xFF;
  return descending ? 0xFF - v : v;
}

// The first two key bytes as one digit, likewise.
inline uint32_t TopDigitOf(const Entry& e, bool descending) {
  const auto v = static_cast<uint32_t>(e.prefix >> 48);
  return descending ? 0xFFFF - v : v;
}

constexpr uint32_t kTopDigits = 1u << 16;
// Groups this small are put in order by comparing their entries.
constexpr size_t kSmallGroup = 64;
// Generations smaller than this are ordered a byte at a time from the
// first; larger ones by their first two bytes at once.
constexpr size_t kTopDigitEntries = size_t{1} << 16;

// The order of entries by their key bytes, most significant first, each
// move keeping input order among equal bytes; a group equal in all 16
// bytes, or small, is put in order by the stable sort of whole keys.
class RadixOrder {
 public:
  RadixOrder(const EntryLess& less, bool descending)
      : less_(less), descending_(descending) {}

  // Puts data[0..n), equal in their key bytes before k, in order, with
  // scratch[0..n) to work in.
  void InPlace(Entry* data, Entry* scratch, size_t n, int k) const {
    size_t h[256];
    for (;; ++k) {
      if (k >= 16 || n <= kSmallGroup) {
        StableSort(data, scratch, n, less_);
        return;
      }
      if (Count(data, n, k, h)) break;
    }
    Distribute(data, scratch, n, k, h);
    for (size_t v = 0, start = 0; v < 256; start = h[v++]) {
      if (h[v] > start)
        Into(scratch + start, data + start, h[v] - start, k + 1);
    }
  }

  // Puts from[0..n), equal in their key bytes before k, in order into
  // to[0..n); `from` is scratch then.
  void Into(Entry* from, Entry* to, size_t n, int k) const {
    size_t h[256];
    for (;; ++k) {
      if (k >= 16 || n <= kSmallGroup) {
        StableSort(from, to, n, less_);
        std::memcpy(to, from, n * sizeof(Entry));
        return;
      }
      if (Count(from, n, k, h)) break;
    }
    Distribute(from, to, n, k, h);
    for (size_t v = 0, start = 0; v < 256; start = h[v++]) {
      if (h[v] - start > 1) {
        InPlace(to + start, from + start, h[v] - start, k + 1);
      }
    }
  }

 private:
  // Counts a[0..n) by key byte k into h; false when all share it.
  bool Count(const Entry* a, size_t n, int k, size_t* h) const {
    std::fill(h, h + 256, 0);
    for (size_t i = 0; i < n; ++i) ++h[ByteOf(a[i], k, descending_)];
    return h[ByteOf(a[0], k, descending_)] != n;
  }
  // Moves from[0..n) into `to` by key byte k; h from Count, on return the
  // end of each byte's group.
  void Distribute(const Entry* from, Entry* to, size_t n, int k,
                  size_t* h) const {
    size_t sum = 0;
    for (size_t v = 0; v < 256; ++v) {
      const size_t c = h[v];
      h[v] = sum;
      sum += c;
    }
    for (size_t i = 0; i < n; ++i)
      to[h[ByteOf(from[i], k, descending_)]++] = from[i];
  }

  EntryLess less_;
  bool descending_;
};

// The tasks 0 to count - 1 of `self`, a Work with the members next,
// count and task, taken in turn from its counter by each thread that runs
// this.
template <typename Work>
void TakeTasks(void* self) {
  auto* w = static_cast<Work*>(self);
  for (;;) {
    const size_t i = w->next.fetch_add(1);
    if (i >= w->count) return;
    w->task(w, i);
  }
}

// Runs `task` for 0 to `count` - 1 of `w` on up to `threads` threads, this
// one among them.
template <typename Work>
void RunTasks(Work* w, void (*task)(Work*, size_t), size_t count, int threads) {
  w->next = 0;
  w->count = count;
  w->task = task;
  platform::WorkerThreads helpers;
  const int extra = static_cast<int>(
      std::min<size_t>(count, static_cast<size_t>(std::max(threads, 1))) - 1);
  if (extra > 0) helpers.Start(extra, &TakeTasks<Work>, w);
  TakeTasks<Work>(w);
  helpers.Join();
}

// The first pass of a large generation: the entries counted and moved by
// their first two key bytes, in slices, one per thread; then the groups of
// equal first bytes put in order, a range of groups a task.
struct TopDigitWork {
  std::atomic<size_t> next{0};
  size_t count = 0;
  void (*task)(TopDigitWork*, size_t) = nullptr;
  Entry* a = nullptr;
  Entry* tmp = nullptr;
  size_t n = 0;
  size_t slices = 0;
  uint32_t* counts = nullptr;      // kTopDigits per slice
  size_t* group_bounds = nullptr;  // the first digit of each task, and the end
  size_t* starts = nullptr;        // kTopDigits + 1: each group's start
  const LineOrder* order = nullptr;
  const LongLines* longs = nullptr;
  std::atomic<bool> failed{false};

  size_t SliceStart(size_t s) const { return n * s / slices; }
};

void CountSliceTask(TopDigitWork* w, size_t s) {
  uint32_t* h = w->counts + s * kTopDigits;
  std::fill(h, h + kTopDigits, 0);
  const bool d = w->order->descending;
  for (size_t i = w->SliceStart(s), e = w->SliceStart(s + 1); i < e; ++i) {
    ++h[TopDigitOf(w->a[i], d)];
  }
}

void MoveSliceTask(TopDigitWork* w, size_t s) {
  uint32_t* place = w->counts + s * kTopDigits;  // offsets by now
  const bool d = w->order->descending;
  for (size_t i = w->SliceStart(s), e = w->SliceStart(s + 1); i < e; ++i) {
    w->tmp[place[TopDigitOf(w->a[i], d)]++] = w->a[i];
  }
}

void OrderGroupsTask(TopDigitWork* w, size_t t) {
  LineCompare cmp(*w->order, w->longs);
  const RadixOrder radix(EntryLess{&cmp, w->order->descending},
                         w->order->descending);
  for (size_t v = w->group_bounds[t]; v < w->group_bounds[t + 1]; ++v) {
    const size_t s = w->starts[v], e = w->starts[v + 1];
    if (e > s) radix.Into(w->tmp + s, w->a + s, e - s, 2);
  }
  if (cmp.failed()) w->failed = true;
}

// Sorts a[0..n) (n below 2^32) by the top digit first; false when a long
// line could not be read, or (with *done false) when the memory for the
// counts could not be had.
bool SortByTopDigit(Entry* a, Entry* tmp, size_t n, const LineOrder& order,
                    const LongLines* longs, int threads, bool* done) {
  *done = false;
  TopDigitWork w;
  w.a = a;
  w.tmp = tmp;
  w.n = n;
  w.order = &order;
  w.longs = longs;
  // A slice per thread, the counts at most a quarter of the entries' room.
  w.slices = std::clamp<size_t>(
      std::min<size_t>(static_cast<size_t>(std::max(threads, 1)),
                       n * sizeof(Entry) / 4 / (kTopDigits * sizeof(uint32_t))),
      1, 64);
  Owned<uint32_t> counts(Allocate<uint32_t>(w.slices * kTopDigits));
  const size_t tasks = std::max<size_t>(1, static_cast<size_t>(threads) * 8);
  Owned<size_t> starts(Allocate<size_t>(kTopDigits + 1));
  Owned<size_t> group_bounds(Allocate<size_t>(tasks + 2));
  if (!counts || !starts || !group_bounds) return true;
  w.counts = counts.get();
  w.starts = starts.get();
  w.group_bounds = group_bounds.get();
  RunTasks(&w, &CountSliceTask, w.slices, threads);
  size_t sum = 0, largest = 0;
  for (size_t v = 0; v < kTopDigits; ++v) {
    w.starts[v] = sum;
    const size_t before = sum;
    for (size_t s = 0; s < w.slices; ++s) {
      uint32_t& c = w.counts[s * kTopDigits + v];
      const uint32_t k = c;
      c = static_cast<uint32_t>(sum);
      sum += k;
    }
    largest = std::max(largest, sum - before);
  }
  w.starts[kTopDigits] = sum;
  // Most entries in one group: the threads would wait for the one that
  // has it.
  if (threads > 1 && largest > n / 2) return true;
  RunTasks(&w, &MoveSliceTask, w.slices, threads);
  // Tasks of about equal entries; a group is never cut.
  size_t bounds = 0;
  w.group_bounds[bounds++] = 0;
  for (size_t v = 0; v < kTopDigits; ++v) {
    if (v + 1 == kTopDigits ||
        (bounds < tasks && w.starts[v + 1] * tasks >= n * bounds)) {
      w.group_bounds[bounds++] = v + 1;
    }
  }
  *done = true;
  RunTasks(&w, &OrderGroupsTask, bounds - 1, threads);
  return !w.failed;
}

// The work of the helper threads: tasks taken in turn from a counter.
struct ParallelWork {
  std::atomic<size_t> next{0};
  size_t count = 0;
  void (*task)(ParallelWork*, size_t) = nullptr;
  // What the tasks work on.
  Entry* a = nullptr;
  Entry* tmp = nullptr;
  std::vector<size_t>* bounds = nullptr;
  const LineOrder* order = nullptr;
  const LongLines* longs = nullptr;
  std::atomic<bool> failed{false};
  size_t width = 0;  // blocks merged per task: 2 * width blocks
};

void SortBlockTask(ParallelWork* w, size_t i) {
  LineCompare cmp(*w->order, w->longs);
  const EntryLess less{&cmp, w->order->descending};
  const size_t s = (*w->bounds)[i], e = (*w->bounds)[i + 1];
  RadixOrder(less, w->order->descending)
      .InPlace(w->a + s, w->tmp + s, e - s, 0);
  if (cmp.failed()) w->failed = true;
}

void MergeBlocksTask(ParallelWork* w, size_t i) {
  LineCompare cmp(*w->order, w->longs);
  const EntryLess less{&cmp, w->order->descending};
  const std::vector<size_t>& b = *w->bounds;
  const size_t last = b.size() - 1;
  const size_t s = b[std::min(last, i * 2 * w->width)];
  const size_t mid = b[std::min(last, i * 2 * w->width + w->width)];
  const size_t e = b[std::min(last, (i + 1) * 2 * w->width)];
  MergeInto(w->a + s, mid - s, e - s, w->tmp + s, less);
  if (cmp.failed()) w->failed = true;
}

// Merges the blocks between `bounds` (each in order) of a[0..n) with
// tmp; the result in `a`. False when a long line could not be read.
bool MergeBlocks(Entry* a, Entry* tmp, std::vector<size_t>* bounds,
                 const LineOrder& order, const LongLines* longs, int threads) {
  ParallelWork w;
  w.a = a;
  w.tmp = tmp;
  w.bounds = bounds;
  w.order = &order;
  w.longs = longs;
  const size_t blocks = bounds->size() - 1;
  for (w.width = 1; w.width < blocks; w.width *= 2) {
    RunTasks(&w, &MergeBlocksTask, (blocks + 2 * w.width - 1) / (2 * w.width),
             threads);
    std::swap(w.a, w.tmp);
  }
  const size_t n = bounds->back();
  if (w.a != a) std::memcpy(a, w.a, n * sizeof(Entry));
  return !w.failed;
}

// Sorts a[0..n) stably with up to `threads` threads; false when a long
// line could not be read.
bool SortEntries(Entry* a, Entry* tmp, size_t n, const LineOrder& order,
                 const LongLines* longs, int threads) {
  if (n >= kTopDigitEntries && n < (size_t{1} << 32)) {
    bool done = false;
    const bool ok = SortByTopDigit(a, tmp, n, order, longs, threads, &done);
    if (done) return ok;
  }
  constexpr size_t kLeastPerThread = 16384;
  const size_t blocks = std::max<size_t>(
      1, std::min<size_t>(static_cast<size_t>(std::max(threads, 1)),
                          n / kLeastPerThread));
  std::vector<size_t> bounds;
  for (size_t i = 0; i <= blocks; ++i) bounds.push_back(n * i / blocks);
  ParallelWork w;
  w.a = a;
  w.tmp = tmp;
  w.bounds = &bounds;
  w.order = &order;
  w.longs = longs;
  RunTasks(&w, &SortBlockTask, blocks, threads);
  if (w.failed) return false;
  if (blocks == 1) return true;
  return MergeBlocks(a, tmp, &bounds, order, longs, threads);
}

// Reads the lines of one source as held lines, copying a long one into
// the long-line file.
class LineReader {
 public:
  LineReader() = default;
  LineReader(LineSource* source, LongLines* longs)
      : source_(source), longs_(longs) {}
  // The next line into *line (valid until the next call), or *at_end.
  Status Next(HeldLine* line, bool* at_end) {
    std::string_view piece;
    bool line_end = false;
    Status s = source_->Next(&piece, &line_end, at_end);
    if (!s.ok() || *at_end) return s;
    ++lines_;
    if (line_end && piece.size() <= kHeldLineBytes) [[likely]] {
      line->head = reinterpret_cast<const uint8_t*>(piece.data());
      line->head_len = line->length = piece.size();
      line->is_long = false;
      return {};
    }
    return Gather(piece, line_end, line);
  }
  uint64_t lines() const { return lines_; }

 private:
  Status Gather(std::string_view piece, bool line_end, HeldLine* line) {
    size_t held = 0;
    uint64_t length = 0;
    bool is_long = false;
    uint64_t at = 0;
    for (;;) {
      const auto* p = reinterpret_cast<const uint8_t*>(piece.data());
      size_t n = piece.size();
      if (!is_long && held + n <= kHeldLineBytes) {
        if (n > 0) std::memcpy(head_ + held, p, n);
        held += n;
      } else {
        if (!is_long) {
          is_long = true;
          Status s = longs_->Append(head_, held, &at);
          if (!s.ok()) return s;
          const size_t k = kHeldLineBytes - held;
          std::memcpy(head_ + held, p, k);
          held += k;
        }
        Status s = longs_->Append(p, n, nullptr);
        if (!s.ok()) return s;
      }
      length += n;
      if (line_end) break;
      bool at_end = false;
      Status s = source_->Next(&piece, &line_end, &at_end);
      if (!s.ok()) return s;
      if (at_end) break;
    }
    line->head = head_;
    line->head_len = held;
    line->is_long = is_long;
    line->length = length;
    line->at = at;
    return {};
  }

  LineSource* source_ = nullptr;
  LongLines* longs_ = nullptr;
  uint64_t lines_ = 0;
  uint8_t head_[kHeldLineBytes];
};

// The bytes a line takes where the sort keeps it, and its copy there.
size_t KeptBytes(const HeldLine& line) {
  return line.head_len + (line.is_long ? sizeof(LongInfo) : 0);
}
uint16_t KeptLength(const HeldLine& line) {
  return static_cast<uint16_t>(line.head_len | (line.is_long ? kLongFlag : 0));
}
void Keep(const HeldLine& line, uint8_t* to) {
  if (line.is_long) {
    const LongInfo info{line.length, line.at};
    std::memcpy(to, &info, sizeof info);
    to += sizeof info;
  }
  // An empty line may have no bytes to point at.
  if (line.head_len > 0) std::memcpy(to, line.head, line.head_len);
}

// A copy of one held line that outlives the buffers it came from.
class LineCopy {
 public:
  void Set(const HeldLine& line) {
    if (line.head_len > 0) std::memcpy(bytes_, line.head, line.head_len);
    line_ = line;
    line_.head = bytes_;
    has_ = true;
  }
  bool has() const { return has_; }
  void Reset() { has_ = false; }
  const HeldLine& line() const { return line_; }

 private:
  uint8_t bytes_[kHeldLineBytes];
  HeldLine line_;
  bool has_ = false;
};

// Run files: each line as its kept length (2 bytes) and its kept bytes.
class RunOut {
 public:
  RunOut(platform::FileSystem* fs, int fd, uint8_t* buffer, size_t capacity)
      : fs_(fs), fd_(fd), buffer_(buffer), capacity_(capacity) {}
  bool Add(const HeldLine& line) {
    const size_t need = 2 + KeptBytes(line);
    if (used_ + need > capacity_ && !Flush()) return false;
    const uint16_t len = KeptLength(line);
    std::memcpy(buffer_ + used_, &len, 2);
    Keep(line, buffer_ + used_ + 2);
    used_ += need;
    return true;
  }
  bool Flush() {
    if (used_ > 0 && !platform::WriteAll(fs_, fd_, buffer_, used_).ok()) {
      return false;
    }
    used_ = 0;
    return true;
  }

 private:
  platform::FileSystem* fs_;
  int fd_;
  uint8_t* buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

class RunIn {
 public:
  RunIn(platform::FileSystem* fs, int fd, uint8_t* buffer, size_t capacity)
      : fs_(fs), fd_(fd), buffer_(buffer), capacity_(capacity) {}
  // The next line into line(), or done(); false when a read failed.
  bool Advance() {
    if (!Fill(2)) return false;
    if (fill_ - pos_ < 2) {
      done_ = true;
      return fill_ == pos_;
    }
    uint16_t len;
    std::memcpy(&len, buffer_ + pos_, 2);
    const size_t kept =
        (len & ~kLongFlag) + ((len & kLongFlag) ? sizeof(LongInfo) : 0);
    if (!Fill(2 + kept) || fill_ - pos_ < 2 + kept) return false;
    const auto address = reinterpret_cast<uint64_t>(buffer_ + pos_ + 2);
    line_ = FromPacked(address | uint64_t{len} << 48);
    pos_ += 2 + kept;
    return true;
  }
  bool done() const { return done_; }
  const HeldLine& line() const { return line_; }

 private:
  bool Fill(size_t need) {
    if (fill_ - pos_ >= need || eof_) return true;
    std::memmove(buffer_, buffer_ + pos_, fill_ - pos_);
    fill_ -= pos_;
    pos_ = 0;
    while (fill_ < need && !eof_) {
      platform::Result<size_t> got = fs_->PRead(
          fd_, buffer_ + fill_, capacity_ - fill_, static_cast<off_t>(offset_));
      if (!got.ok()) return false;
      if (*got == 0) eof_ = true;
      fill_ += *got;
      offset_ += *got;
    }
    return true;
  }

  platform::FileSystem* fs_;
  int fd_;
  uint8_t* buffer_;
  size_t capacity_;
  size_t pos_ = 0, fill_ = 0;
  uint64_t offset_ = 0;
  bool eof_ = false, done_ = false;
  HeldLine line_;
};

// The output of an ordered generation put together by helper threads
// while the thread that writes it writes: the entries in stretches of
// `per_task`, each stretch's lines copied, each with its LF, into one of a
// ring of `slots` buffers, which are written in order and then free for
// the stretch `slots` on. A stretch's lines that do not fit in its buffer
// (from `stop` on) are left to the writer.
struct GatherWork {
  const Entry* entries = nullptr;
  size_t n = 0;
  size_t per_task = 0;
  size_t tasks = 0;
  uint8_t* room = nullptr;  // slots * slot_bytes
  size_t slots = 0;
  size_t slot_bytes = 0;
  bool unique = false;
  const LineOrder* order = nullptr;
  const LongLines* longs = nullptr;

  struct Slot {
    size_t task = SIZE_MAX;  // the stretch it holds, once put together
    size_t bytes = 0;
    uint64_t lines = 0;
    size_t stop = 0;  // the first entry of the stretch left to the writer
  };
  std::unique_ptr<Slot[]> slot;  // what it points to: guarded by mu
  std::atomic<size_t> next{0};
  platform::Mutex mu;
  platform::CondVar cv{&mu};
  size_t written GUARDED_BY(mu) = 0;    // stretches written
  bool abandon GUARDED_BY(mu) = false;  // the writer has stopped

  size_t First(size_t t) const { return t * per_task; }
  size_t End(size_t t) const { return std::min(n, (t + 1) * per_task); }
  uint8_t* Buffer(size_t t) { return room + (t % slots) * slot_bytes; }

  static void Run(void* self) {
    auto* w = static_cast<GatherWork*>(self);
    LineCompare cmp(*w->order, w->longs);
    for (;;) {
      const size_t t = w->next.fetch_add(1);
      if (t >= w->tasks) return;
      {
        platform::MutexLock lock(&w->mu);
        while (!w->abandon && w->written + w->slots <= t) w->cv.Wait();
        if (w->abandon) return;
      }
      Slot got = w->Gather(t, &cmp);
      platform::MutexLock lock(&w->mu);
      w->slot[t % w->slots] = got;
      w->cv.SignalAll();
    }
  }

  // Whether the line at `i` is written: with `unique`, not after one of
  // equal key.
  static bool Keeps(const Entry* e, size_t i, bool unique,
                    const LineCompare& cmp) {
    if (!unique || i == 0) return true;
    const Entry& a = e[i - 1];
    const Entry& b = e[i];
    if (a.prefix != b.prefix || a.second != b.second) return true;
    return cmp.Keys(FromPacked(a.packed), FromPacked(b.packed), 16) != 0;
  }

  Slot Gather(size_t t, const LineCompare* cmp) {
    Slot got;
    got.task = t;
    uint8_t* to = Buffer(t);
    constexpr size_t kAhead = 16;
    size_t i = First(t);
    const size_t end = End(t);
    for (; i < end; ++i) {
      if (i + kAhead < n) {
        __builtin_prefetch(reinterpret_cast<const void*>(
            entries[i + kAhead].packed & ((uint64_t{1} << 48) - 1)));
      }
      // A long line that cannot be read is left to the writer, which
      // meets the failure itself.
      const bool keeps = Keeps(entries, i, unique, *cmp);
      if (cmp->failed()) break;
      if (!keeps) continue;
      const HeldLine line = FromPacked(entries[i].packed);
      if (line.length >= slot_bytes - got.bytes) break;
      if (!line.is_long) {
        if (line.head_len > 0)
          std::memcpy(to + got.bytes, line.head, line.head_len);
      } else if (!longs->ReadAt(line.at, to + got.bytes, line.length)) {
        break;
      }
      got.bytes += line.length;
      to[got.bytes++] = '\n';
      ++got.lines;
    }
    got.stop = i;
    return got;
  }
};

class LineSorter {
 public:
  LineSorter(const LineSortRequest& request, const LineSortEnvironment& env)
      : request_(request),
        env_(env),
        longs_(env.fs, env.work_dir),
        cmp_(request.order, &longs_) {
    const size_t budget = std::max<size_t>(env.budget, size_t{1} << 20);
    io_ = std::clamp<size_t>(budget / 32, size_t{64} << 10, size_t{1} << 20);
    fan_in_ = std::clamp<size_t>(budget / 2 / io_, 2, 64);
    generation_ = budget - std::min(budget / 2, 3 * io_);
    chunk_ =
        std::clamp<size_t>(generation_ / 8, size_t{64} << 10, size_t{64} << 20);
    // A chunk of huge pages is whole pages: no room is mapped unused.
    constexpr size_t kPage = size_t{2} << 20;
    if (chunk_ >= kPage) chunk_ -= chunk_ % kPage;
  }
  ~LineSorter() {
    FreeGeneration();
    // Unnamed work files: nothing is lost with them.
    for (int fd : runs_) platform::IgnoreError(env_.fs->Close(fd));
  }

  LineSortResult Run() {
    Status s = request_.mode == LineMode::kCheck   ? Check()
               : request_.mode == LineMode::kMerge ? MergeSources()
                                                   : SortAll();
    if (interrupted_) {
      CloseAll();
      result_.end = SortEnd::kInterrupted;
    } else if (!s.ok() || result_.disorder) {
      CloseAll();
      result_.end = SortEnd::kFailed;
      result_.error_number = s.number() != 0 ? s.number() : kLineSortWorkFile;
    }
    return result_;
  }

 private:
  bool Interrupted() {
    if (platform::InterruptPending()) interrupted_ = true;
    return interrupted_;
  }
  Status Interrupt() { return Status::ProgramError(kLineSortWorkFile); }

  // After the failure that is reported: what a close then says is not.
  void CloseAll() {
    for (LineSource* source : request_.sources) {
      platform::IgnoreError(source->CloseAfterFailure());
    }
    if (request_.sink != nullptr) {
      platform::IgnoreError(request_.sink->CloseAfterFailure());
    }
  }

  // A source out of order: its line `line`, which is `held`.
  Status Disorder(size_t source, uint64_t line, const HeldLine& held) {
    result_.disorder = true;
    result_.source = source;
    result_.line = line;
    if (!held.is_long) {
      result_.text.assign(reinterpret_cast<const char*>(held.head),
                          held.head_len);
      return {};
    }
    result_.text.resize(held.length);
    if (!longs_.ReadAt(held.at, reinterpret_cast<uint8_t*>(&result_.text[0]),
                       held.length)) {
      return WorkFileFailure();
    }
    return {};
  }

  // Whether `line` may follow `before` in an input in order.
  bool InOrder(const HeldLine& before, const HeldLine& line, bool strict) {
    const int c = cmp_.Ordered(before, line);
    return strict ? c < 0 : c <= 0;
  }

  Status Check() {
    LineSource* source = request_.sources[0];
    Status s = source->Open(env_.work_dir);
    if (!s.ok()) return s;
    LineReader reader(source, &longs_);
    LineCopy before;
    for (;;) {
      HeldLine line;
      bool at_end = false;
      s = reader.Next(&line, &at_end);
      if (!s.ok()) return s;
      if (at_end) break;
      if (before.has() && !InOrder(before.line(), line, request_.unique)) {
        s = Disorder(0, reader.lines(), line);
        return s.ok() ? WorkFileFailure() : s;
      }
      if (cmp_.failed()) return WorkFileFailure();
      before.Set(line);
      if ((reader.lines() & 4095) == 0 && Interrupted()) return Interrupt();
    }
    return source->Close();
  }

  // One input of a merge: its line at hand, and the one before it, which
  // the next must not go before.
  struct MergeInput {
    LineReader reader;
    HeldLine line;
    LineCopy before;
    bool done = false;
  };

  // Takes the next line of `in` (source `i`), checking its order.
  Status Advance(MergeInput* in, size_t i) {
    if (in->reader.lines() > 0) in->before.Set(in->line);
    Status s = in->reader.Next(&in->line, &in->done);
    if (!s.ok() || in->done) return s;
    if (in->before.has() && !InOrder(in->before.line(), in->line, false)) {
      s = Disorder(i, in->reader.lines(), in->line);
      return s.ok() ? WorkFileFailure() : s;
    }
    return {};
  }

  // Merges the sources, each in order, as they are read: the least of the
  // lines at hand is written and its source's next taken in its place. The
  // memory is a line of each source and the sink's; the order of each is
  // checked as it goes, and a source found out of order fails the merge
  // with the sink closed after failure.
  Status MergeSources() {
    const size_t k = request_.sources.size();
    std::unique_ptr<MergeInput[]> ins(new (std::nothrow) MergeInput[k]);
    std::unique_ptr<size_t[]> heap(new (std::nothrow) size_t[k]);
    if (!ins || !heap) return NoMemory();
    for (size_t i = 0; i < k; ++i) {
      Status s = request_.sources[i]->Open(env_.work_dir);
      if (!s.ok()) return s;
      ins[i].reader = LineReader(request_.sources[i], &longs_);
    }
    Status s = OpenSink();
    if (!s.ok()) return s;
    size_t live = 0;
    for (size_t i = 0; i < k; ++i) {
      s = Advance(&ins[i], i);
      if (!s.ok()) return s;
      if (!ins[i].done) heap[live++] = i;
    }
    // A heap of the sources not done, the least line on top; of equal
    // lines the earlier source's first.
    auto after = [&](size_t a, size_t b) {
      const int c = cmp_.Ordered(ins[a].line, ins[b].line);
      return c != 0 ? c > 0 : a > b;
    };
    std::make_heap(heap.get(), heap.get() + live, after);
    LineCopy& last = before_;
    last.Reset();
    for (uint64_t n = 1; live > 0; ++n) {
      std::pop_heap(heap.get(), heap.get() + live, after);
      const size_t i = heap[live - 1];
      MergeInput& in = ins[i];
      if (!request_.unique || !last.has() ||
          cmp_.Keys(last.line(), in.line) != 0) {
        if (request_.unique) last.Set(in.line);
        s = PutLine(in.line);
        if (!s.ok()) return s;
      }
      s = Advance(&in, i);
      if (!s.ok()) return s;
      if (in.done) {
        --live;
        s = request_.sources[i]->Close();
        if (!s.ok()) return s;
      } else {
        std::push_heap(heap.get(), heap.get() + live, after);
      }
      if ((n & 65535) == 0 && Interrupted()) return Interrupt();
    }
    if (cmp_.failed()) return WorkFileFailure();
    return Wrote(request_.sink->Close());
  }

  // Reads every source into generations (the last kept in memory, the
  // others written as runs), then writes them out in order.
  Status SortAll() {
    for (size_t i = 0; i < request_.sources.size(); ++i) {
      LineSource* source = request_.sources[i];
      Status s = source->Open(env_.work_dir);
      if (!s.ok()) return s;
      LineReader reader(source, &longs_);
      for (;;) {
        HeldLine line;
        bool at_end = false;
        s = reader.Next(&line, &at_end);
        if (!s.ok()) return s;
        if (at_end) break;
        s = AddLine(line);
        if (!s.ok()) return s;
        if ((reader.lines() & 4095) == 0 && Interrupted()) return Interrupt();
      }
      s = source->Close();
      if (!s.ok()) return s;
    }
    if (cmp_.failed()) return WorkFileFailure();
    Status s = OrderGeneration();
    if (!s.ok()) return s;
    if (Interrupted()) return Interrupt();
    if (runs_.empty()) return WriteGeneration();
    s = WriteRun();
    if (!s.ok()) return s;
    FreeGeneration();
    return MergeRuns();
  }

  // Holds `line` in the generation, writing the generation as a run first
  // when the line would take it past its memory.
  Status AddLine(const HeldLine& line) {
    const size_t kept = KeptBytes(line);
    if (chunk_left_ < kept || entries_used_ == entries_room_) {
      Status s = Grow(kept);
      if (!s.ok()) return s;
    }
    Keep(line, chunk_at_);
    const uint64_t address = reinterpret_cast<uint64_t>(chunk_at_);
    entries_[entries_used_++] =
        Entry{cmp_.Prefix(line.head, line.head_len),
              cmp_.Prefix(line.head, line.head_len, 8),
              address | uint64_t{KeptLength(line)} << 48};
    chunk_at_ += kept;
    chunk_left_ -= kept;
    held_bytes_ += kept;
    return {};
  }

  // The memory of `room` entries as they are ordered: theirs, their
  // scratch's, and the most the order's counts take (a quarter of the
  // entries' room, and the groups' starts).
  static size_t EntriesBytes(size_t room) {
    if (room == 0) return 0;
    return 2 * LargeBytes(room * sizeof(Entry)) + room * sizeof(Entry) / 4 +
           (kTopDigits + 1) * sizeof(size_t);
  }

  size_t GenerationBytes() const {
    return chunks_.size() * LargeBytes(chunk_) + EntriesBytes(entries_room_);
  }

  // Room for a line of `kept` bytes and its entry.
  Status Grow(size_t kept) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (chunk_left_ < kept && !NewChunk()) {
        if (entries_used_ == 0) return NoMemory();
        Status s = Spill();
        if (!s.ok()) return s;
        continue;
      }
      if (entries_used_ == entries_room_ && !MoreEntries()) {
        if (entries_used_ == 0) return NoMemory();
        Status s = Spill();
        if (!s.ok()) return s;
        continue;
      }
      return {};
    }
    return NoMemory();
  }

  bool NewChunk() {
    if (free_chunk_ < chunks_.size()) {
      // A chunk kept from an earlier generation.
      chunk_at_ = chunks_[free_chunk_++];
    } else {
      if (GenerationBytes() + chunk_ > generation_ && !chunks_.empty()) {
        return false;
      }
      auto* c = static_cast<uint8_t*>(AllocateLarge(chunk_));
      if (c == nullptr) return false;
      if (env_.threads > 1) faulter_.Ask(c, chunk_);
      chunks_.push_back(c);
      free_chunk_ = chunks_.size();
      chunk_at_ = c;
    }
    chunk_left_ = chunk_;
    return true;
  }

  bool MoreEntries() {
    const size_t room = std::max<size_t>(entries_room_ * 2, 4096);
    // While they grow the old entries are held beside the new.
    const size_t held =
        std::max(3 * LargeBytes(room * sizeof(Entry)), EntriesBytes(room));
    if (chunks_.size() * LargeBytes(chunk_) + held > generation_ &&
        entries_room_ > 0) {
      return false;
    }
    auto* grown = static_cast<Entry*>(
        entries_ == nullptr
            ? AllocateLarge(room * sizeof(Entry))
            : GrowLarge(entries_, entries_room_ * sizeof(Entry),
                        entries_used_ * sizeof(Entry), room * sizeof(Entry)));
    if (grown == nullptr) return false;
    if (scratch_ != nullptr) FreeLarge(scratch_, entries_room_ * sizeof(Entry));
    scratch_ = nullptr;
    entries_ = grown;
    entries_room_ = room;
    return true;
  }

  // Puts the generation in order.
  Status OrderGeneration() {
    faulter_.Stop();  // its thread is the sort's now
    if (entries_used_ == 0) return {};
    if (scratch_ == nullptr) {
      scratch_ =
          static_cast<Entry*>(AllocateLarge(entries_room_ * sizeof(Entry)));
      if (scratch_ == nullptr) return NoMemory();
    }
    return SortEntries(entries_, scratch_, entries_used_, request_.order,
                       &longs_, env_.threads)
               ? Status()
               : WorkFileFailure();
  }

  // The generation as a run; the memory stays for the next one.
  Status Spill() {
    Status s = OrderGeneration();
    if (!s.ok()) return s;
    s = WriteRun();
    if (!s.ok()) return s;
    entries_used_ = 0;
    held_bytes_ = 0;
    free_chunk_ = 0;
    chunk_left_ = 0;
    return Interrupted() ? Interrupt() : Status();
  }

  // Whether the line at `i` of the ordered generation is written: with
  // `unique`, not after one of equal key.
  bool Keeps(size_t i) const {
    if (!request_.unique || i == 0) return true;
    const Entry& a = entries_[i - 1];
    const Entry& b = entries_[i];
    if (a.prefix != b.prefix || a.second != b.second) return true;
    return cmp_.Keys(FromPacked(a.packed), FromPacked(b.packed), 16) != 0;
  }

  // The lines are written in their order, from all over memory: the one
  // kAhead entries on is asked for early.
  static constexpr size_t kAhead = 16;
  void Prefetch(size_t i) const {
    if (i < entries_used_) {
      __builtin_prefetch(reinterpret_cast<const void*>(
          entries_[i].packed & ((uint64_t{1} << 48) - 1)));
    }
  }

  // What a write of the output (or its open or close) gave, the interrupt
  // looked at after it, as after every one.
  Status Wrote(Status s) {
    if (s.ok() && Interrupted()) return Interrupt();
    return s;
  }

  void Begin(SortPhase phase) const {
    if (env_.phase) env_.phase(phase);
  }

  Status WriteRun() {
    Begin(SortPhase::kWritingRun);
    platform::Result<int> made = env_.fs->OpenTmpFile(env_.work_dir);
    if (!made.ok()) return WorkFileFailure();
    runs_.push_back(*made);
    Owned<uint8_t> buffer(Allocate<uint8_t>(io_));
    if (!buffer) return NoMemory();
    RunOut out(env_.fs, *made, buffer.get(), io_);
    for (size_t i = 0; i < entries_used_; ++i) {
      Prefetch(i + kAhead);
      if (!Keeps(i)) continue;
      if (!out.Add(FromPacked(entries_[i].packed))) {
        return WorkFileFailure();
      }
    }
    if (!out.Flush() || cmp_.failed()) return WorkFileFailure();
    return {};
  }

  Status PutLine(const HeldLine& line) {
    if (!line.is_long) {
      return Wrote(request_.sink->Put(
          {reinterpret_cast<const char*>(line.head), line.head_len}, true));
    }
    for (uint64_t done = 0; done < line.length;) {
      const size_t k = static_cast<size_t>(
          std::min<uint64_t>(kCopyBytes, line.length - done));
      if (!longs_.ReadAt(line.at + done, copy_.get(), k)) {
        return WorkFileFailure();
      }
      done += k;
      Status s = Wrote(
          request_.sink->Put({reinterpret_cast<const char*>(copy_.get()), k},
                             done == line.length));
      if (!s.ok()) return s;
    }
    return {};
  }

  Status OpenSink() {
    if (request_.mode != LineMode::kMerge) Begin(SortPhase::kWritingOutput);
    copy_.reset(Allocate<uint8_t>(kCopyBytes));
    if (!copy_) return NoMemory();
    return Wrote(request_.sink->Open(env_.work_dir));
  }

  Status WriteGeneration() {
    Status s = OpenSink();
    if (!s.ok()) return s;
    s = Gathers() ? WriteGathered() : WriteEntries(0, entries_used_);
    if (!s.ok()) return s;
    if (cmp_.failed()) return WorkFileFailure();
    return Wrote(request_.sink->Close());
  }

  // Puts the lines of entries [first, end) one at a time.
  Status WriteEntries(size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      Prefetch(i + kAhead);
      if (!Keeps(i)) continue;
      Status s = PutLine(FromPacked(entries_[i].packed));
      if (!s.ok()) return s;
      if ((i & 65535) == 65535 && Interrupted()) return Interrupt();
    }
    return {};
  }

  // The output is put together by helpers when there are some, the sink
  // takes many lines at once, and the scratch of the order (free now, in
  // the generation's memory) holds a buffer for each of two stretches a
  // helper.
  static constexpr size_t kLeastGatherBytes = size_t{4} << 10;
  static constexpr size_t kMostGatherBytes = size_t{4} << 20;
  size_t GatherSlots() const {
    return 2 * static_cast<size_t>(std::max(env_.threads - 1, 0));
  }
  bool Gathers() const {
    return env_.threads > 1 && request_.sink->TakesLfLines() &&
           scratch_ != nullptr && entries_used_ > 0 &&
           entries_room_ * sizeof(Entry) / GatherSlots() >= kLeastGatherBytes;
  }

  Status WriteGathered() {
    GatherWork w;
    w.entries = entries_;
    w.n = entries_used_;
    w.slots = GatherSlots();
    w.slot_bytes =
        std::min(kMostGatherBytes, entries_room_ * sizeof(Entry) / w.slots);
    w.room = reinterpret_cast<uint8_t*>(scratch_);
    // Stretches that fill about three quarters of a buffer.
    const size_t per_line = held_bytes_ / entries_used_ + 2;
    w.per_task = std::max<size_t>(1, w.slot_bytes / per_line * 3 / 4);
    w.tasks = (w.n + w.per_task - 1) / w.per_task;
    w.unique = request_.unique;
    w.order = &request_.order;
    w.longs = &longs_;
    w.slot.reset(new (std::nothrow) GatherWork::Slot[w.slots]);
    if (!w.slot) return WriteEntries(0, entries_used_);
    platform::WorkerThreads helpers;
    if (helpers.Start(env_.threads - 1, &GatherWork::Run, &w) == 0) {
      return WriteEntries(0, entries_used_);
    }
    Status s;
    for (size_t t = 0; t < w.tasks && s.ok(); ++t) {
      GatherWork::Slot got;
      {
        platform::MutexLock lock(&w.mu);
        while (w.slot[t % w.slots].task != t) w.cv.Wait();
        got = w.slot[t % w.slots];
      }
      if (got.lines > 0) {
        s = Wrote(request_.sink->PutLines(
            {reinterpret_cast<const char*>(w.Buffer(t)), got.bytes},
            got.lines));
      }
      if (s.ok()) s = WriteEntries(got.stop, w.End(t));
      if (s.ok() && Interrupted()) s = Interrupt();
      platform::MutexLock lock(&w.mu);
      ++w.written;
      if (!s.ok()) w.abandon = true;
      w.cv.SignalAll();
    }
    helpers.Join();
    return s;
  }

  // The entries and their scratch go (room is kept for the count).
  void FreeEntries() {
    const size_t bytes = entries_room_ * sizeof(Entry);
    if (entries_ != nullptr) FreeLarge(entries_, bytes);
    if (scratch_ != nullptr) FreeLarge(scratch_, bytes);
    entries_ = scratch_ = nullptr;
  }

  void FreeGeneration() {
    faulter_.Stop();
    for (uint8_t* c : chunks_) FreeLarge(c, chunk_);
    chunks_.clear();
    FreeEntries();
    entries_room_ = entries_used_ = 0;
    held_bytes_ = 0;
    chunk_left_ = 0;
    free_chunk_ = 0;
  }

  // Merges runs_[first, first + count) to `out` (a run, or the sink when
  // null).
  Status MergeGroup(size_t first, size_t count, RunOut* out) {
    Owned<uint8_t> buffers(Allocate<uint8_t>(count * io_));
    if (!buffers) return NoMemory();
    std::vector<RunIn> ins;
    ins.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      ins.emplace_back(env_.fs, runs_[first + i], buffers.get() + i * io_, io_);
      if (!ins.back().Advance()) {
        return WorkFileFailure();
      }
    }
    // A heap of the runs not done, the least line on top; runs of equal
    // lines in their order.
    std::vector<size_t> heap;
    for (size_t i = 0; i < count; ++i) {
      if (!ins[i].done()) heap.push_back(i);
    }
    auto after = [&](size_t a, size_t b) {
      const int c = cmp_.Ordered(ins[a].line(), ins[b].line());
      return c != 0 ? c > 0 : a > b;
    };
    std::make_heap(heap.begin(), heap.end(), after);
    LineCopy& last = before_;
    last.Reset();
    uint64_t n = 0;
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), after);
      const size_t i = heap.back();
      const HeldLine& line = ins[i].line();
      if (!request_.unique || !last.has() ||
          cmp_.Keys(last.line(), line) != 0) {
        if (request_.unique) last.Set(line);
        if (out != nullptr) {
          if (!out->Add(line)) return WorkFileFailure();
        } else {
          Status s = PutLine(line);
          if (!s.ok()) return s;
        }
      }
      if (!ins[i].Advance()) return WorkFileFailure();
      if (ins[i].done()) {
        heap.pop_back();
      } else {
        std::push_heap(heap.begin(), heap.end(), after);
      }
      if ((++n & 65535) == 0 && Interrupted()) return Interrupt();
    }
    if (cmp_.failed()) return WorkFileFailure();
    return {};
  }

  Status MergeRuns() {
    Begin(SortPhase::kMerging);
    while (runs_.size() > fan_in_) {
      platform::Result<int> made = env_.fs->OpenTmpFile(env_.work_dir);
      if (!made.ok()) return WorkFileFailure();
      Owned<uint8_t> buffer(Allocate<uint8_t>(io_));
      if (!buffer) {
        platform::IgnoreError(env_.fs->Close(*made));  // unnamed, unused
        return NoMemory();
      }
      RunOut out(env_.fs, *made, buffer.get(), io_);
      Status s = MergeGroup(0, fan_in_, &out);
      if (s.ok() && !out.Flush()) s = WorkFileFailure();
      // Unnamed runs read to their end: nothing is lost with them.
      for (size_t i = 0; i < fan_in_; ++i) {
        platform::IgnoreError(env_.fs->Close(runs_[i]));
      }
      runs_.erase(runs_.begin(), runs_.begin() + fan_in_);
      runs_.insert(runs_.begin(), *made);
      if (!s.ok()) return s;
    }
    Status s = OpenSink();
    if (!s.ok()) return s;
    s = MergeGroup(0, runs_.size(), nullptr);
    if (!s.ok()) return s;
    return Wrote(request_.sink->Close());
  }

  const LineSortRequest& request_;
  const LineSortEnvironment& env_;
  LongLines longs_;
  LineCompare cmp_;
  LineSortResult result_;
  bool interrupted_ = false;

  size_t io_, fan_in_, generation_, chunk_;
  std::vector<uint8_t*> chunks_;
  size_t free_chunk_ = 0;  // chunks before it are in use
  uint8_t* chunk_at_ = nullptr;
  size_t chunk_left_ = 0;
  Entry* entries_ =
      nullptr;  // entries_room_ of them, in AllocateLarge's memory
  Entry* scratch_ = nullptr;  // as many, to order them in; had at first use
  size_t entries_room_ = 0, entries_used_ = 0;
  size_t held_bytes_ = 0;  // the generation's lines' kept bytes
  ChunkFaulter faulter_;
  LineCopy before_;
  std::vector<int> runs_;
  Owned<uint8_t> copy_;
};

}  // namespace

platform::Status LineSink::PutLines(std::string_view bytes, uint64_t lines) {
  for (; lines > 0; --lines) {
    const size_t end = bytes.find('\n');
    platform::Status s = Put(bytes.substr(0, end), true);
    if (!s.ok()) return s;
    bytes.remove_prefix(end + 1);
  }
  return {};
}

LineSortResult SortLines(const LineSortRequest& request,
                         const LineSortEnvironment& env) {
  auto sorter =
      std::unique_ptr<LineSorter>(new (std::nothrow) LineSorter(request, env));
  if (!sorter) {
    LineSortResult r;
    r.end = SortEnd::kFailed;
    r.error_number = kLineSortNoMemory;
    return r;
  }
  return sorter->Run();
}

}  // namespace velmoran
